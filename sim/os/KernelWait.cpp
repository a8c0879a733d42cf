// Waiting for one, any or all of a set of objects, with time-out and the Win32 results.
#include <algorithm>
#include <functional>

#include "sim/world/WorldImpl.h"

namespace plat {

using sim::Fail;
using sim::KernelCall;

namespace {

std::string Describe(const sim::KernelObject& object, HANDLE handle) {
  std::string text = object.Type();
  if (auto* named = dynamic_cast<const sim::NamedObject*>(&object); named && !named->name.empty())
    return text + " \"" + named->name + "\"";
  if (auto* thread = dynamic_cast<const sim::ThreadObject*>(&object)) return text + " " + std::to_string(thread->tid);
  return text + " " + sim::HandleText(handle);
}

// message, when given, also ends the wait (result WAIT_OBJECT_0 + count) once it holds.
DWORD WaitFor(const char* function, DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
              const std::function<bool(const sim::ThreadRec&)>& message = nullptr) {
  KernelCall k(nullptr);
  k.me.call = function;
  // A plan may name one of the objects waited for ("WaitForSingleObject:Global\NAME", or a
  // thread's name).
  std::vector<std::string> names;
  for (DWORD i = 0; handles != nullptr && i < count && i < MAXIMUM_WAIT_OBJECTS; ++i)
    names.push_back(k.w.FaultNameOf(handles[i]));
  k.fault = k.w.CheckFaultLocked(k.lk, k.me, function, names);
  if (k.fault) return Fail(*k.fault, WAIT_FAILED);
  const bool noHandles = count == 0 && message;
  if ((count == 0 && !noHandles) || count > MAXIMUM_WAIT_OBJECTS || (handles == nullptr && !noHandles))
    return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  std::vector<std::shared_ptr<sim::KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    std::optional<sim::HandleEntry> entry = k.w.Resolve(k.me, handles[i]);
    if (!entry || !entry->object->Waitable()) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    if ((entry->access & SYNCHRONIZE) == 0) return Fail(ERROR_ACCESS_DENIED, WAIT_FAILED);
    if (waitAll && std::find(objects.begin(), objects.end(), entry->object) != objects.end())
      return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    objects.push_back(entry->object);
  }

  DWORD result = WAIT_FAILED;
  sim::Wait wait;
  sim::ThreadRec& me = k.me;
  wait.ready = [&objects, &result, waitAll, &message, &me, count] {
    if (message && message(me)) {
      result = WAIT_OBJECT_0 + count;
      return true;
    }
    if (objects.empty()) return false;
    if (waitAll) {
      for (const auto& o : objects)
        if (!o->Signalled()) return false;
      for (const auto& o : objects) o->Acquire();
      result = WAIT_OBJECT_0;
      return true;
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->Signalled()) {
        objects[i]->Acquire();
        result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
        return true;
      }
    }
    return false;
  };
  // What signalled the objects happens before what the waiter does next.
  auto acquired = [&objects, &result, waitAll] {
    for (std::size_t i = 0; i < objects.size(); ++i)
      if (waitAll || i == result - WAIT_OBJECT_0) sim::SyncAcquire(objects[i].get());
    return result;
  };
  if (wait.ready()) return acquired();
  if (milliseconds == 0) return WAIT_TIMEOUT;
  if (milliseconds != INFINITE) wait.deadline = k.w.NowLocked() + milliseconds;
  wait.what = std::string(function) + "(";
  for (DWORD i = 0; i < count; ++i) wait.what += (i ? ", " : "") + Describe(*objects[i], handles[i]);
  wait.what += count > 1 ? (waitAll ? "; all" : "; any") : "";
  if (message) wait.what += count > 0 ? "; or a message" : "a message";
  wait.what += milliseconds == INFINITE ? "; INFINITE)" : "; " + std::to_string(milliseconds) + " ms)";
  // Only that thread's end ends a wait for one thread.
  if (auto* thread = count == 1 ? dynamic_cast<const sim::ThreadObject*>(objects[0].get()) : nullptr; thread != nullptr)
    wait.blocker = [tid = thread->tid] { return tid; };
  sim::Wait::Outcome outcome = k.w.Block(k.lk, k.me, wait);
  return outcome == sim::Wait::Outcome::Ready ? acquired() : WAIT_TIMEOUT;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitFor("WaitForSingleObject", 1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
  return WaitFor("WaitForMultipleObjects", count, objects, waitAll, milliseconds);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags) {
  // Every message of this world is a posted thread message.
  if ((wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) == 0) {
    return WaitFor("MsgWaitForMultipleObjectsEx", count, handles, (flags & MWMO_WAITALL) != 0, milliseconds);
  }
  // Only the form that looks at what is queued: which messages Windows counts as new
  // without MWMO_INPUTAVAILABLE is not modelled here.
  if ((flags & MWMO_INPUTAVAILABLE) == 0) {
    KernelCall k("MsgWaitForMultipleObjectsEx");
    return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  }
  return WaitFor("MsgWaitForMultipleObjectsEx", count, handles, (flags & MWMO_WAITALL) != 0, milliseconds,
                 [](const sim::ThreadRec& me) { return !me.queue.empty(); });
}

}  // namespace plat
