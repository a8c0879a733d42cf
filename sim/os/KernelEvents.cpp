// Events and waitable timers, named in the "Global\" and "Local\" namespaces.
#include <cstring>

#include "sim/world/Sessions.h"
#include "sim/world/WorldImpl.h"

namespace plat {

using sim::EventObject;
using sim::Fail;
using sim::KernelCall;
using sim::TimerObject;

namespace {

constexpr DWORD TIMER_MODIFY_STATE = 0x0002u;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::size_t kMaxNameLength = 260;

// Looks like a security descriptor in SDDL: one of its components first.
bool LooksLikeSddl(const char* sddl) {
  return std::strncmp(sddl, "O:", 2) == 0 || std::strncmp(sddl, "G:", 2) == 0 || std::strncmp(sddl, "D:", 2) == 0 ||
         std::strncmp(sddl, "S:", 2) == 0;
}

// Who the calling thread is: the user it impersonates, else the service. Asked before the
// call takes the world's lock.
sim::Identity Caller() {
  if (auto as = sim::W().Sess().ImpersonationOf(sim::W().CurrentThreadId()))
    return sim::InteractiveIdentity(as->user, as->sid, as->session);
  return sim::ServiceIdentity();
}

// Create or open by name. An existing name of the same kind is opened (ERROR_ALREADY_EXISTS)
// if its access list grants the caller access; a name held by another kind of object fails
// with ERROR_INVALID_HANDLE.
template <typename T, typename Make>
HANDLE CreateNamed(KernelCall& k, const sim::Identity& who, const char* sddl, const char* name, DWORD access,
                   Make make) {
  if (sddl != nullptr && !LooksLikeSddl(sddl)) return Fail(ERROR_INVALID_PARAMETER, HANDLE{nullptr});
  if (name != nullptr && std::strlen(name) > kMaxNameLength) return Fail(ERROR_FILENAME_EXCED_RANGE, HANDLE{nullptr});
  std::string full = sim::FullObjectName(name);
  if (auto existing = k.w.FindNamed(full)) {
    if (std::dynamic_pointer_cast<T>(existing) == nullptr) return Fail(ERROR_INVALID_HANDLE, HANDLE{nullptr});
    if (!sim::AccessAllowed(existing->AccessList(), who, access)) return Fail(ERROR_ACCESS_DENIED, HANDLE{nullptr});
    HANDLE handle = k.w.AddHandle(existing, access);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  std::shared_ptr<T> object = make();
  object->name = full;
  object->sddl = sddl != nullptr ? sddl : "";
  object->defaultAcl = sim::DefaultAccessList(who);
  if (!full.empty()) {
    k.w.named[full] = object;
    // The host shows and checks each named object the module creates, with its access list.
    k.w.NoteLocked("object", std::string("create ") + object->Type() + " " + full +
                                 (object->sddl.empty() ? "" : " access " + object->sddl));
  }
  HANDLE handle = k.w.AddHandle(object, access);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

// The object of the handle if it is a T and the handle carries the right.
template <typename T>
std::shared_ptr<T> ObjectFor(KernelCall& k, HANDLE handle, DWORD right, DWORD& error) {
  sim::HandleEntry* entry = k.w.Entry(handle);
  std::shared_ptr<T> object = entry ? std::dynamic_pointer_cast<T>(entry->object) : nullptr;
  if (!object) {
    error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if ((entry->access & right) == 0) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  return object;
}

// SetEvent, ResetEvent, PulseEvent: faults may name the event ("SetEvent:Global\NAME").
template <typename Op>
BOOL ChangeEvent(const char* function, HANDLE handle, Op op) {
  KernelCall k(nullptr);
  k.me.call = function;
  k.fault = k.w.CheckFaultLocked(k.lk, k.me, function, k.w.FaultNameOf(handle));
  if (k.fault) return Fail(*k.fault, FALSE);
  DWORD error = 0;
  std::shared_ptr<EventObject> event = ObjectFor<EventObject>(k, handle, EVENT_MODIFY_STATE, error);
  if (!event) return Fail(error, FALSE);
  op(k, *event);
  return TRUE;
}

}  // namespace

HANDLE CreateEventA(const char* sddl, BOOL manualReset, BOOL initialState, const char* name) {
  const sim::Identity who = Caller();
  KernelCall k("CreateEventA", sim::FullObjectName(name));
  if (k.fault) return Fail(*k.fault, HANDLE{nullptr});
  return CreateNamed<EventObject>(k, who, sddl, name, EVENT_ALL_ACCESS, [&] {
    return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
  });
}

HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, const char* name) {
  const sim::Identity who = Caller();
  KernelCall k("OpenEventA", sim::FullObjectName(name));
  if (k.fault) return Fail(*k.fault, HANDLE{nullptr});
  if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER, HANDLE{nullptr});
  // An empty name names the namespace itself, an object of another kind, as on Windows.
  if (*name == '\0') return Fail(ERROR_INVALID_HANDLE, HANDLE{nullptr});
  std::shared_ptr<sim::NamedObject> object = k.w.FindNamed(sim::FullObjectName(name));
  if (!object) return Fail(ERROR_FILE_NOT_FOUND, HANDLE{nullptr});
  if (std::dynamic_pointer_cast<EventObject>(object) == nullptr) return Fail(ERROR_INVALID_HANDLE, HANDLE{nullptr});
  if (!sim::AccessAllowed(object->AccessList(), who, desiredAccess)) return Fail(ERROR_ACCESS_DENIED, HANDLE{nullptr});
  return k.w.AddHandle(object, desiredAccess);
}

BOOL SetEvent(HANDLE event) {
  return ChangeEvent("SetEvent", event, [](KernelCall& k, EventObject& e) { k.w.SetEventLocked(k.lk, e); });
}

BOOL ResetEvent(HANDLE event) {
  return ChangeEvent("ResetEvent", event, [](KernelCall& k, EventObject& e) { k.w.ResetEventLocked(e); });
}

BOOL PulseEvent(HANDLE event) {
  return ChangeEvent("PulseEvent", event, [](KernelCall& k, EventObject& e) { k.w.PulseEventLocked(k.lk, e); });
}

HANDLE CreateWaitableTimerA(const char* sddl, BOOL manualReset, const char* name) {
  const sim::Identity who = Caller();
  KernelCall k("CreateWaitableTimerA", sim::FullObjectName(name));
  if (k.fault) return Fail(*k.fault, HANDLE{nullptr});
  HANDLE handle = CreateNamed<TimerObject>(k, who, sddl, name, TIMER_ALL_ACCESS, [&] {
    auto timer = std::make_shared<TimerObject>(manualReset != FALSE);
    if (sim::FullObjectName(name).empty()) k.w.unnamedTimers.push_back(timer);
    return timer;
  });
  return handle;
}

BOOL SetWaitableTimer(HANDLE timer, const LONGLONG* dueTime, LONG period, void* completionRoutine, void* completionArg,
                      BOOL resume) {
  KernelCall k("SetWaitableTimer");
  if (k.fault) return Fail(*k.fault, FALSE);
  // Completion routines run as APCs of the caller, which this world does not deliver.
  if (dueTime == nullptr || period < 0 || completionRoutine != nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  DWORD error = 0;
  std::shared_ptr<TimerObject> object = ObjectFor<TimerObject>(k, timer, TIMER_MODIFY_STATE, error);
  if (!object) return Fail(error, FALSE);
  sim::Ms now = k.w.NowLocked();
  sim::Ms dueAt = now;
  if (*dueTime < 0) {
    std::uint64_t relative = 0 - static_cast<std::uint64_t>(*dueTime);  // 100 ns units
    dueAt = now + (relative + 9999) / 10000;
  } else {
    std::uint64_t nowFileTime = k.w.epochFileTime + now * 10000;
    auto absolute = static_cast<std::uint64_t>(*dueTime);
    if (absolute > nowFileTime) dueAt = now + (absolute - nowFileTime + 9999) / 10000;  // else: at once
  }
  sim::SyncRelease(object.get());  // the arming thread's work happens before a waiter's
  k.w.ArmTimer(object, dueAt, static_cast<sim::Ms>(period));
  k.w.Settle(k.lk);
  return TRUE;
}

BOOL CancelWaitableTimer(HANDLE timer) {
  KernelCall k("CancelWaitableTimer");
  if (k.fault) return Fail(*k.fault, FALSE);
  DWORD error = 0;
  std::shared_ptr<TimerObject> object = ObjectFor<TimerObject>(k, timer, TIMER_MODIFY_STATE, error);
  if (!object) return Fail(error, FALSE);
  k.w.DisarmTimer(*object);
  return TRUE;
}

}  // namespace plat
