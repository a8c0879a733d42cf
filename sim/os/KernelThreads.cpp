// Threads and their message queues.
#include <algorithm>
#include <iterator>
#include <system_error>

#include "sim/world/WorldImpl.h"

namespace plat {

using sim::Fail;
using sim::KernelCall;

namespace {

constexpr DWORD THREAD_ALL_ACCESS = 0x001FFFFFu;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000u;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr std::size_t kQueueLimit = 10000;  // the posted-message quota of a Windows thread

// Null both for an unknown handle and for a handle to another kind of object; the callers answer
// ERROR_INVALID_HANDLE to either.
std::shared_ptr<sim::ThreadObject> ThreadOf(KernelCall& k, HANDLE handle) {
  std::optional<sim::HandleEntry> entry = k.w.Resolve(k.me, handle);
  return entry ? std::dynamic_pointer_cast<sim::ThreadObject>(entry->object) : nullptr;
}

// Both ends are inclusive. A filter of 0 and 0 means no filter, so it lets every message through
// and not just message 0.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

std::string Hex(std::uint64_t value) {
  // The longest text is "0x", 16 digits and the terminator, 19 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// A pointer differs from run to run: the journal says only that it is one, so the same
// schedule gives the same journal.
std::string Readable(std::uint64_t value) { return value > 0xFFFFFFFFull ? std::string("(address)") : Hex(value); }

// Takes (or copies) the first queued message inside the filter.
bool TakeMessage(std::deque<MSG>& queue, MSG* msg, UINT filterMin, UINT filterMax, bool remove) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    // Messages outside the filter stay queued in their order for a later call.
    if (!InRange(it->message, filterMin, filterMax)) continue;
    *msg = *it;
    // The erase invalidates the iterator, so the loop must end here.
    if (remove) queue.erase(it);
    return true;
  }
  return false;
}

// The names the timeline and fault plans know the module's threads by. A thread that the
// caller of an export runs on (one CreateThread did not start) starts the module's main
// thread. The main thread starts each of its workers with a procedure of its own, in a
// fixed order (auto-apply, profile monitor, registry monitor), and later the Zozozuv
// Erivoru worker, again and again with one procedure. Any other thread is "thread".
std::string NameOfNewThread(sim::ThreadRec& creator, LPTHREAD_START_ROUTINE start) {
  if (!creator.created) return "main";
  if (creator.name != "main") return "thread";
  static const char* const kWorkers[] = {"autoapply", "profmon", "regmon", "icworker"};
  auto& seen = creator.startedRoutines;
  auto it = std::find(seen.begin(), seen.end(), start);
  std::size_t index = static_cast<std::size_t>(it - seen.begin());
  if (it == seen.end()) seen.push_back(start);
  return index < std::size(kWorkers) ? kWorkers[index] : "thread";
}

// For the thread's own body, which runs outside any KernelCall and so has to take the lock itself.
// A thread whose generation is no longer the world's leaves the loader alone.
void PassLoader(sim::World::Impl& w, sim::ThreadRec& me) {
  sim::Lock lk(w.mu);
  if (me.generation == w.generation) w.PassLoaderLocked(lk, me);
}

}  // namespace

HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId) {
  KernelCall k("CreateThread");
  // Named before the fault: a worker that could not be started still has its place.
  const std::string name = NameOfNewThread(k.me, start);
  if (k.fault) return Fail(*k.fault, HANDLE{nullptr});
  // Threads start at once here; suspended creation is not offered.
  if (start == nullptr || (creationFlags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0)
    return Fail(ERROR_INVALID_PARAMETER, HANDLE{nullptr});
  std::shared_ptr<sim::ThreadRec> rec = k.w.NewThreadRec(name, false);
  rec->created = true;
  HANDLE handle = k.w.AddHandle(rec->object, THREAD_ALL_ACCESS);
  try {
    // A thread's start and end take the loader lock, as Windows' do (the libraries' thread
    // hooks run under it).
    sim::World::Impl* w = &k.w;
    sim::SyncRelease(rec->object.get());  // the creator's work happens before the thread's
    k.w.StartThread(rec, [w, rec, start, parameter] {
      sim::SyncAcquire(rec->object.get());
      PassLoader(*w, *rec);
      const DWORD code = start(parameter);
      PassLoader(*w, *rec);
      return code;
    });
  } catch (const std::system_error&) {
    k.w.Forget(*rec);
    k.w.RemoveHandle(handle);
    return Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE{nullptr});
  }
  if (threadId != nullptr) *threadId = rec->tid;
  return handle;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  KernelCall k("SetThreadPriority");
  if (k.fault) return Fail(*k.fault, FALSE);
  std::shared_ptr<sim::ThreadObject> object = ThreadOf(k, thread);
  if (!object) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // Takes -2 to 2 and the two extremes -15 and 15; 3, for example, is refused. The value is only
  // stored on the thread object here.
  bool valid = (priority >= -2 && priority <= 2) || priority == -15 || priority == 15;
  if (!valid) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  object->priority = priority;
  return TRUE;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
  KernelCall k("TerminateThread");
  if (k.fault) return Fail(*k.fault, FALSE);
  std::shared_ptr<sim::ThreadObject> object = ThreadOf(k, thread);
  if (!object) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // A thread that has already ended keeps its exit code; the new one is dropped.
  if (object->ended) return TRUE;
  k.w.NoteLocked("thread", "terminate " + std::to_string(object->tid) + " with exit code " + std::to_string(exitCode));
  sim::ThreadRec* target = k.w.Find(object->tid);
  // With no record left there is nothing to stop, so the object is marked as ended directly.
  if (target == nullptr) {
    object->ended = true;
    object->exitCode = exitCode;
    return TRUE;
  }
  k.w.Terminate(k.lk, *target, exitCode);
  // A thread that terminates itself goes into Park rather than straight back to its caller.
  if (target == &k.me) k.w.Park(k.lk, k.me);
  return TRUE;  // the target may still be running: wait for its handle to know it has ended
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  KernelCall k("GetExitCodeThread");
  if (k.fault) return Fail(*k.fault, FALSE);
  if (exitCode == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::shared_ptr<sim::ThreadObject> object = ThreadOf(k, thread);
  // Until the object is marked as ended the answer is STILL_ACTIVE, even after TerminateThread was
  // called. A thread that ends with that same value cannot be told from a running one.
  if (!object) return Fail(ERROR_INVALID_HANDLE, FALSE);
  *exitCode = object->ended ? object->exitCode : STILL_ACTIVE;
  return TRUE;
}

// ---------------------------------------------------------------------------------------

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  KernelCall k("PostThreadMessageA");
  // Built before any check, with delivered false, so that failed posts are recorded as well as
  // successful ones.
  sim::PostedMessage posted{k.w.NowLocked(), k.me.tid, threadId, message, wParam, lParam, false};
  std::string text = "post " + Hex(message) + " (" + Readable(wParam) + ", " +
                     Readable(static_cast<std::uint64_t>(lParam)) + ") to " + std::to_string(threadId);
  sim::ThreadRec* target = k.w.Find(threadId);
  // A planned fault does not return at once as in the other calls: it goes through the common
  // failure path, which records the post. The fault wins over a missing target, and that over a
  // full queue; a queue of 9999 still takes one more message.
  DWORD error = ERROR_SUCCESS;
  if (k.fault)
    error = *k.fault;
  else if (target == nullptr || target->terminated)
    error = ERROR_INVALID_THREAD_ID;
  else if (target->queue.size() >= kQueueLimit)
    error = ERROR_NOT_ENOUGH_QUOTA;
  if (error != ERROR_SUCCESS) {
    k.w.posted.push_back(posted);
    k.w.NoteLocked("message", text + " failed with " + std::to_string(error));
    return Fail(error, FALSE);
  }
  // Message times have 32 bits and wrap: a base of 0xFFFFFFF0 plus 0x20 gives 0x10.
  DWORD tick = static_cast<DWORD>(k.w.tickBase + posted.t);
  // Pairs with the SyncAcquire on the same thread record in GetMessageA and PeekMessageA, and
  // comes before the message can be seen in the queue.
  sim::SyncRelease(target);  // the sender's work happens before the receiver's
  target->queue.push_back(MSG{nullptr, message, wParam, lParam, tick, POINT{0, 0}});
  posted.delivered = true;
  k.w.posted.push_back(posted);
  k.w.NoteLocked("message", text);
  // Comes after the push, so that a receiver blocked in GetMessageA finds the message when its
  // test is run again.
  k.w.Settle(k.lk);
  return TRUE;
}

// Returns -1 on failure, 0 for WM_QUIT and 1 for any other message, so a caller that only tests
// for nonzero would take a failure for a message.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  KernelCall k("GetMessageA");
  if (k.fault) return Fail(*k.fault, BOOL{-1});
  if (msg == nullptr) return Fail(ERROR_INVALID_PARAMETER, BOOL{-1});
  if (window != nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE, BOOL{-1});  // this world has no windows
  sim::ThreadRec& me = k.me;
  sim::Wait wait;
  // The test removes the message and fills msg as it succeeds. It must not be run again after
  // returning true, or a second message would overwrite the first.
  wait.ready = [&me, msg, filterMin, filterMax] { return TakeMessage(me.queue, msg, filterMin, filterMax, true); };
  if (!wait.ready()) {
    wait.what = "GetMessageA(" + Hex(filterMin) + ".." + Hex(filterMax) + ")";
    k.w.Block(k.lk, k.me, wait);
  }
  sim::SyncAcquire(&me);
  return msg->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
  KernelCall k("PeekMessageA");
  if (k.fault) return Fail(*k.fault, FALSE);
  if (msg == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (window != nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // Never waits: an empty queue, or one with no match, gives FALSE without touching the last
  // error. Without PM_REMOVE the message stays queued, and the next call with the same filter
  // finds it again.
  if (!TakeMessage(k.me.queue, msg, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0)) return FALSE;
  sim::SyncAcquire(&k.me);
  return TRUE;
}

}  // namespace plat
