// The handle table, the two namespaces of named objects, and the state changes of events
// and timers that every waiter must see.
#include "sim/world/KernelObjects.h"

#include <algorithm>

#include "sim/world/WorldImpl.h"

namespace sim {

std::string FullObjectName(const char* name) {
  if (name == nullptr || *name == '\0') return {};
  std::string n(name);
  // With the position fixed at 0, rfind can only match at the start, so this is a case-sensitive
  // prefix test: "Global\X" stays as it is, while "X" and "A\Global\X" both get "Local\" in front.
  if (n.rfind("Global\\", 0) == 0 || n.rfind("Local\\", 0) == 0) return n;
  return "Local\\" + n;
}

// ---------------------------------------------------------------------------------------
// Handles

std::uintptr_t World::Impl::NewHandleValue() {
  // Fresh values rise in steps of 4, but a closed value is reused first, the latest closed before
  // the others. An old copy of a handle can therefore come to name a new object.
  if (freeHandles.empty()) {
    std::uintptr_t value = nextHandle;
    nextHandle += 4;
    return value;
  }
  std::uintptr_t value = freeHandles.back();
  freeHandles.pop_back();
  // Once reused, the value is valid again, so StaleHandle must no longer take it for a closed one.
  closedHandles.erase(value);
  return value;
}

// Call this once per close: a value listed twice in freeHandles would be given to two objects.
// RemoveHandle ensures it by finding the table entry first.
void World::Impl::FreeHandleValue(std::uintptr_t value) {
  freeHandles.push_back(value);
  closedHandles.insert(value);
}

// Reports only values that were handed out, closed and not reused since. A value that was never a
// handle passes without a report.
void World::Impl::StaleHandle(const void* handle) {
  if (closedHandles.count(reinterpret_cast<std::uintptr_t>(handle)) == 0) return;
  ThreadRec* me = Known();
  const std::string call = me != nullptr && *me->call != '\0' ? me->call : "a call";
  VerifierLocked(call + " on handle " + HandleText(handle) + ", which was closed");
}

// A thread id becomes free for reuse only when the thread has ended and its last handle is closed,
// in either order; tidFreed keeps it from being listed twice.
void World::Impl::MaybeFreeTid(ThreadObject& thread) {
  if (!thread.ended || thread.tidFreed || openCount.count(&thread) != 0) return;
  thread.tidFreed = true;
  freeTids.push_back(thread.tid);
}

void* World::Impl::AddHandle(std::shared_ptr<KernelObject> object, plat::DWORD access) {
  std::uintptr_t value = NewHandleValue();
  // Count before the next line moves the pointer away, since the count is keyed by the object's
  // address.
  ++openCount[object.get()];
  handles[value] = HandleEntry{std::move(object), access};
  return reinterpret_cast<void*>(value);  // NOLINT(performance-no-int-to-ptr): handles are small numbers
}

// The result points into the table, so it is good only until that handle is removed. The
// pseudo-handles for the current thread and process have no entry, so callers test for them first.
HandleEntry* World::Impl::Entry(void* handle) {
  auto it = handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it != handles.end()) return &it->second;
  StaleHandle(handle);
  return nullptr;
}

// Gives a copy of the entry, whose shared pointer keeps the object alive even if the handle is
// closed meanwhile.
std::optional<HandleEntry> World::Impl::Resolve(ThreadRec& me, void* handle) {
  if (handle == kCurrentThreadHandle) return HandleEntry{me.object, kAllAccess};
  if (handle == kCurrentProcessHandle) return HandleEntry{process, kAllAccess};
  HandleEntry* entry = Entry(handle);
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

std::shared_ptr<KernelObject> World::Impl::RemoveHandle(void* handle) {
  auto it = handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == handles.end()) return nullptr;
  // Taken out before the erase, so that the object outlives its table entry for the steps below
  // and for the caller.
  std::shared_ptr<KernelObject> object = std::move(it->second.object);
  handles.erase(it);
  FreeHandleValue(reinterpret_cast<std::uintptr_t>(handle));
  auto count = openCount.find(object.get());
  // With two handles open, the first close takes the count from 2 to 1 and stops here; the second
  // reaches 0 and drops the entry. Mere presence in openCount thus means "has an open handle",
  // which FindNamed and MaybeFreeTid rely on.
  if (count != openCount.end() && --count->second == 0) {
    openCount.erase(count);
    // A timer nobody holds a handle to any more is gone, and so is its schedule.
    if (auto* timer = dynamic_cast<TimerObject*>(object.get())) DisarmTimer(*timer);
    // Must follow the erase from openCount, or MaybeFreeTid would still see an open handle and
    // return.
    if (auto* thread = dynamic_cast<ThreadObject*>(object.get())) MaybeFreeTid(*thread);
  }
  return object;
}

std::shared_ptr<NamedObject> World::Impl::FindNamed(const std::string& fullName) const {
  if (fullName.empty()) return nullptr;
  auto it = named.find(fullName);
  if (it == named.end()) return nullptr;
  std::shared_ptr<NamedObject> object = it->second.lock();
  // Alive only while a handle is open: waiters alone do not keep a name.
  if (object && openCount.count(object.get()) == 0) return nullptr;
  return object;
}

// ---------------------------------------------------------------------------------------
// Events and timers

void World::Impl::SetEventLocked(Lock& lk, EventObject& event) {
  // Comes before the state change and Settle, so that the setter's earlier work is ordered before
  // what a released waiter does.
  SyncRelease(&event);
  event.signalled = true;
  NamedEventOp(event, "set");
  Settle(lk);
}

// Clearing a signal can end no wait, so unlike set and pulse this needs no Settle.
void World::Impl::ResetEventLocked(EventObject& event) {
  event.signalled = false;
  NamedEventOp(event, "reset");
}

void World::Impl::PulseEventLocked(Lock& lk, EventObject& event) {
  // Only the threads waiting at this moment see it: all of them for a manual-reset event,
  // the first one for an auto-reset event (whose release clears it).
  SyncRelease(&event);
  event.signalled = true;
  Evaluate(false);
  // Nothing of a pulse remains: with no waiter it is lost, and a manual-reset event that was
  // already set ends up reset.
  event.signalled = false;
  NamedEventOp(event, "pulse");
  Settle(lk);
}

// Arming again replaces the old schedule, drops an unconsumed signal and takes a new sequence
// number.
void World::Impl::ArmTimer(const std::shared_ptr<TimerObject>& timer, Ms dueAt, Ms period) {
  timer->signalled = false;
  timer->armed = true;
  timer->dueAt = dueAt;
  timer->periodMs = period;
  timer->seq = ++seq;
  if (std::find(armedTimers.begin(), armedTimers.end(), timer) == armedTimers.end()) armedTimers.push_back(timer);
}

// Leaves signalled alone, so an expiry that already happened can still be waited on. The list
// holds shared pointers, so the caller must keep its own reference if the timer is to outlive this
// call.
void World::Impl::DisarmTimer(TimerObject& timer) {
  timer.armed = false;
  armedTimers.erase(std::remove_if(armedTimers.begin(), armedTimers.end(),
                                   [&](const std::shared_ptr<TimerObject>& t) { return t.get() == &timer; }),
                    armedTimers.end());
}

// ---------------------------------------------------------------------------------------
// The world's side of handles and named objects

void* World::NewHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  Lock lk(impl_->mu);
  return impl_->AddHandle(std::move(object), kAllAccess);
}

std::shared_ptr<KernelObject> World::ObjectOf(void* handle) const {
  Lock lk(impl_->mu);
  if (handle == kCurrentProcessHandle) return impl_->process;
  if (handle == kCurrentThreadHandle) {
    ThreadRec* me = impl_->Known();
    return me ? me->object : nullptr;
  }
  HandleEntry* entry = impl_->Entry(handle);
  return entry ? entry->object : nullptr;
}

void World::ChangeObjects(const std::function<void()>& change) {
  {
    Lock lk(impl_->mu);
    // Runs with the world lock held, so the callback must not call World methods that take the
    // lock themselves.
    change();
    impl_->Settle(lk);
  }
  // Called after the inner block has ended, and so with the lock released; the named-event calls
  // below keep the same order.
  impl_->FlushObserver();
}

namespace {
// Gives null for a null object and also for a named timer, so callers treat both as "no such
// event".
std::shared_ptr<EventObject> AsEvent(const std::shared_ptr<NamedObject>& object) {
  return std::dynamic_pointer_cast<EventObject>(object);
}
}  // namespace

bool World::SetNamedEvent(const std::string& name) {
  bool found = false;
  {
    Lock lk(impl_->mu);
    if (auto event = AsEvent(impl_->FindNamed(FullObjectName(name.c_str())))) {
      impl_->SetEventLocked(lk, *event);
      found = true;
    }
  }
  impl_->FlushObserver();
  return found;
}

bool World::PulseNamedEvent(const std::string& name) {
  bool found = false;
  {
    Lock lk(impl_->mu);
    if (auto event = AsEvent(impl_->FindNamed(FullObjectName(name.c_str())))) {
      impl_->PulseEventLocked(lk, *event);
      found = true;
    }
  }
  impl_->FlushObserver();
  return found;
}

bool World::ResetNamedEvent(const std::string& name) {
  bool found = false;
  {
    Lock lk(impl_->mu);
    if (auto event = AsEvent(impl_->FindNamed(FullObjectName(name.c_str())))) {
      impl_->ResetEventLocked(*event);
      found = true;
    }
  }
  impl_->FlushObserver();
  return found;
}

// Returns 0 or an error code. Unlike SetNamedEvent and its siblings, it checks the caller's
// session and rights, and existence comes before access.
std::uint32_t World::ChangeNamedEventAs(const std::string& name, const Identity& who, EventChange change) {
  constexpr std::uint32_t kModifyState = 0x0002, kFileNotFound = 2, kAccessDenied = 5;
  const std::string full = FullObjectName(name.c_str());
  std::uint32_t result = 0;
  {
    Lock lk(impl_->mu);
    std::shared_ptr<EventObject> event = AsEvent(impl_->FindNamed(full));
    // Only session 0 reaches Local names here: for "X", which becomes "Local\X", a caller in
    // session 1 gets 2, while "Global\X" is found from either session.
    if (!event || (who.session != 0 && full.rfind("Local\\", 0) == 0)) {
      result = kFileNotFound;
    } else if (!AccessAllowed(event->AccessList(), who, kModifyState)) {
      result = kAccessDenied;
    } else if (change == EventChange::Set) {
      impl_->SetEventLocked(lk, *event);
    } else if (change == EventChange::Pulse) {
      impl_->PulseEventLocked(lk, *event);
    } else {
      impl_->ResetEventLocked(*event);
    }
  }
  impl_->FlushObserver();
  return result;
}

// An empty result means no such event, which differs from false. Looking does not consume an
// auto-reset signal, as Acquire is not called.
std::optional<bool> World::NamedEventSignalled(const std::string& name) const {
  Lock lk(impl_->mu);
  if (auto event = AsEvent(impl_->FindNamed(FullObjectName(name.c_str())))) return event->signalled;
  return std::nullopt;
}

std::optional<std::string> World::NamedObjectSddl(const std::string& name) const {
  Lock lk(impl_->mu);
  if (auto object = impl_->FindNamed(FullObjectName(name.c_str()))) return object->sddl;
  return std::nullopt;
}

bool World::NamedObjectExists(const std::string& name) const {
  Lock lk(impl_->mu);
  return impl_->FindNamed(FullObjectName(name.c_str())) != nullptr;
}

std::vector<World::TimerState> World::Timers() const {
  Lock lk(impl_->mu);
  std::vector<TimerState> out;
  for (const auto& timer : impl_->unnamedTimers)
    out.push_back(TimerState{timer->armed, timer->dueAt, timer->periodMs, timer->expiries});
  return out;
}

// Counts handles, not objects: two handles to one event count as 2.
std::size_t World::OpenHandleCount() const {
  Lock lk(impl_->mu);
  return impl_->handles.size();
}

}  // namespace sim
