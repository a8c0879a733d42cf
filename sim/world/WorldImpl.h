// The world's inside, shared by the units of the world and the platform implemented on it.
// Everything here is guarded by one mutex, Impl::mu; a thread that must wait blocks on its
// own condition variable with a completion test that others evaluate under that mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Kernel.h"
#include "sim/world/FreeRunning.h"
#include "sim/world/KernelObjects.h"
#include "sim/world/LogWindow.h"
#include "sim/world/World.h"

namespace sim {

using Lock = std::unique_lock<WorldMutex>;

constexpr std::size_t kTlsSlotCount = 1088;

// What a blocked thread waits for.
struct Wait {
  std::function<bool()> ready;  // under the lock: true completes the wait (and takes what it needs)
  std::optional<Ms> deadline;   // virtual time at which the wait times out
  std::uint64_t deadlineSeq = 0;
  std::string what;   // for the deadlock dump and Threads()
  bool idle = false;  // a driver waiting for idleness: tested after every other wait, holds the clock
  // The one thread that alone can end this wait (a critical section's owner, a thread
  // waited for, the loader lock's holder); 0 for none. Without a deadline, a ring of such
  // waits is a deadlock the verifier reports.
  std::function<std::uint32_t()> blocker;
  // The world may give this wait up to break such a ring (outcome TimedOut, brokenRing set),
  // as the verifier does so that the test goes on after the report.
  bool mayGiveUp = false;
  bool brokenRing = false;
  enum class Outcome { Pending, Ready, TimedOut, Quit };
  Outcome outcome = Outcome::Pending;
};

// One known thread runs at a time: the one that has the turn. A woken thread is Ready and
// waits for its turn, which passes in the order the threads were woken whenever the
// running thread blocks or ends. This keeps every run in one fixed order.
struct ThreadRec {
  enum class State { Ready, Running, Blocked, Parked, Ended };
  std::uint32_t tid = 0;
  std::string name;
  bool driver = false;
  bool service = false;        // a worker of the world itself: told to quit on Reset
  bool lendsIdentity = false;  // a wait thread given the registrar's impersonation: it may keep it
  std::uint64_t generation = 0;
  State state = State::Ready;
  bool terminated = false;  // TerminateThread: ends at its next world call (or now, if it waits)
  bool quit = false;
  std::condition_variable_any cv;
  Wait* wait = nullptr;  // while blocked
  std::deque<plat::MSG> queue;
  std::vector<void*> tls;
  int comInits = 0;
  std::shared_ptr<ThreadObject> object;
  const char* call = "";  // the world call in progress, for the verifier's reports
  plat::DWORD terminateCode = 0;
  std::uintptr_t stackTop = 0;  // of a thread the world started; 0 for a driver
  int loaderDepth = 0;          // how often it entered the loader (holding the lock, or let past it)
  bool created = false;         // started by CreateThread
  std::vector<plat::LPTHREAD_START_ROUTINE> startedRoutines;  // the distinct ones it started threads with, in order
};

struct FaultPlan {
  FaultSpec fault;
  std::uint32_t calls = 0;
  bool spent = false;
  FaultScope scope;
};

struct ScheduledItem {
  Ms t;
  std::uint64_t seq;
  std::function<void()> fn;
};
struct ScheduleWorker {
  std::shared_ptr<ThreadRec> rec;
  std::deque<ScheduledItem> items;  // sorted by (t, seq)
  Wait* idleWait = nullptr;         // its wait for the next action, while it is in it
  bool busy = false;                // running an action (not waiting for the next)
};

struct HandleEntry {
  std::shared_ptr<KernelObject> object;
  plat::DWORD access = 0;
};

// A registered wait (RegisterWaitForSingleObject).
struct WaitRegistration {
  std::shared_ptr<KernelObject> object;
  plat::WAITORTIMERCALLBACK callback = nullptr;
  void* context = nullptr;
  plat::ULONG timeoutMs = 0;
  plat::ULONG flags = 0;
  std::uint32_t tid = 0;    // its wait thread (the shared one with WT_EXECUTEINWAITTHREAD)
  std::optional<Ms> dueAt;  // on the shared wait thread: when the wait times out
  bool armed = false;       // set up completely: the wait thread may begin
  bool ending = false;
  bool inCallback = false;
  bool finished = false;
  std::shared_ptr<KernelObject> completionEvent;  // signalled when finished
};

struct World::Impl {
  Impl();
  ~Impl();

  mutable WorldMutex mu;
  std::uint64_t generation = 1;

  // ---- clock ----
  std::atomic<Ms> virtualNow{0};
  std::atomic<bool> realTime{false};
  std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
  std::uint64_t epochFileTime = World::kDefaultEpochFileTime;
  std::uint64_t tickBase = World::kDefaultTickBase;
  std::uint64_t seq = 0;  // orders deadlines and timer expiries
  std::condition_variable_any timekeeperCv;
  bool timekeeperRunning = false;
  Ms NowLocked() const;

  // ---- threads ----
  std::uint32_t nextTid = 1000;
  std::map<std::uint32_t, std::shared_ptr<ThreadRec>> live;  // running or blocked, by id
  std::vector<ThreadRec*> blocked;                           // in the order they blocked
  std::deque<ThreadRec*> ready;                              // waiting for their turn, in wake order
  ThreadRec* runner = nullptr;                               // the thread that has the turn
  std::map<std::uint32_t, std::string> names;                // every thread since Reset
  std::map<std::string, std::shared_ptr<ScheduleWorker>> workers;
  // Seeded preemption: with a seed, every world call may hand the turn to another ready
  // thread and the next runner is drawn from the ready ones; without, wake order.
  std::optional<std::uint64_t> scheduleSeed;
  std::atomic<int> loaderDepth{0};  // dlopen/dlclose in progress: no voluntary preemption
  // The loader lock, held around library loading and the load and unload hooks.
  std::uint32_t loaderOwner = 0;
  void EnterLoaderLocked(Lock& lk, ThreadRec& me);
  void LeaveLoaderLocked(Lock& lk, ThreadRec& me);
  // A call that takes the loader lock for a moment (a thread's start and end, module lookups).
  void PassLoaderLocked(Lock& lk, ThreadRec& me);
  // A ring of waits that each only one other thread can end: reported, and one wait of it
  // that may be given up is ended.
  void CheckRing(ThreadRec& me);
  std::uint64_t rngState = 0;
  std::uint64_t NextRandom();
  bool poisonStacks = true;
  void Preempt(Lock& lk, ThreadRec& me);  // at a world call of the thread that has the turn

  // A new known thread, Ready: it runs when its turn comes.
  std::shared_ptr<ThreadRec> NewThreadRec(const std::string& name, bool driver);
  void Dispatch();                             // gives the turn to the next ready thread if nobody has it
  bool HasTurn(const ThreadRec& rec) const;    // free-running: every running thread has it
  bool WaitForTurn(Lock& lk, ThreadRec& rec);  // false: told to quit
  void Forget(ThreadRec& rec);                 // takes rec out of the turn, the queues and the live set
  // The calling thread's record; registers a driver when the thread is unknown, parks a
  // terminated thread (never returns then).
  ThreadRec& Me(Lock& lk);
  ThreadRec* Known();  // the calling thread's record if it is known now, else null
  // The calling thread is past the end of its thread-locals: each world call it still
  // makes joins as a driver and leaves again (EndExitCall, at the end of the call).
  static bool EndingThread();
  void EndExitCall(Lock& lk, ThreadRec& me);
  ThreadRec* Find(std::uint32_t tid);
  // Runs body on a new detached thread as the world thread rec; its result ends the thread.
  void StartThread(const std::shared_ptr<ThreadRec>& rec, std::function<plat::DWORD()> body);
  void ThreadEnded(Lock& lk, ThreadRec& rec, plat::DWORD exitCode);
  [[noreturn]] void Park(Lock& lk, ThreadRec& rec);
  void Terminate(Lock& lk, ThreadRec& target, plat::DWORD exitCode);
  static void PoisonStack(const ThreadRec& rec, const void* frame);

  // Blocks the calling thread until w.ready() or w.deadline. Returns the outcome.
  Wait::Outcome Block(Lock& lk, ThreadRec& me, Wait& w);
  // After every change of state: fire what is due, release waiters, move the clock.
  void Settle(Lock& lk);
  void FireDue();
  void Evaluate(bool idleWaitsToo = true);
  void Complete(ThreadRec& rec, Wait::Outcome outcome);
  bool AllBlocked() const;
  bool OthersBlocked(const ThreadRec& me) const;
  std::optional<Ms> NextDeadline() const;
  [[noreturn]] void Deadlock();
  void StartTimekeeper();
  void Timekeeper();
  std::uint32_t SpawnLocked(const std::string& name, std::function<void()> body, bool service);
  // A worker thread of that name that runs worker's actions in order of time.
  void StartWorkerLocked(const std::string& threadName, const std::shared_ptr<ScheduleWorker>& worker);

  // ---- the service process's end ----
  std::function<void()> powerCutObserver;
  std::set<std::string> outsideService;  // worker names a cut never stops
  std::optional<World::PowerCutAim> powerCutAim;
  std::uint64_t aimedWrites = 0;  // writes the aim counted
  std::uint64_t writes = 0;       // every write since Reset
  std::string cutWrite;           // the write the aimed cut fell before
  // Ends the service process under the lock (caller: the thread that cut the power, which
  // is stopped too when callerEnds); gives back what the caller lets go of outside it.
  std::vector<std::shared_ptr<void>> EndProcessLocked(Lock& lk, ThreadRec* caller, bool callerEnds);

  // ---- kernel objects ----
  // Handle values and thread ids come back as Windows gives them back: the value freed
  // last is the next one handed out, so a stale handle or id soon reaches another object.
  std::uintptr_t nextHandle = 4;
  std::vector<std::uintptr_t> freeHandles;
  std::set<std::uintptr_t> closedHandles;  // freed and not handed out again: the verifier knows them
  std::vector<std::uint32_t> freeTids;
  std::uintptr_t NewHandleValue();
  void FreeHandleValue(std::uintptr_t value);
  // A thread's id is free again once it has ended and no handle to it is open.
  void MaybeFreeTid(ThreadObject& thread);
  std::map<std::uintptr_t, HandleEntry> handles;
  std::unordered_map<const KernelObject*, int> openCount;
  std::map<std::string, std::weak_ptr<NamedObject>> named;  // by full name "Local\x"
  std::vector<std::shared_ptr<TimerObject>> armedTimers;
  // In creation order, the latest ones as far as the log window goes: a module started and
  // stopped again and again makes new timers each time.
  BoundedLog<std::shared_ptr<TimerObject>> unnamedTimers;
  std::shared_ptr<ProcessObject> process = std::make_shared<ProcessObject>();

  void* AddHandle(std::shared_ptr<KernelObject> object, plat::DWORD access);
  // The object behind a handle, resolving the pseudo handles for the calling thread.
  HandleEntry* Entry(void* handle);
  std::optional<HandleEntry> Resolve(ThreadRec& me, void* handle);
  // What faults call a handle's object by: a named object's full name, a thread's world
  // name; "" otherwise. No verifier report: the call itself looks the handle up again.
  std::string FaultNameOf(void* handle);
  // Takes the handle out of the table; the caller lets go of the object outside the lock.
  std::shared_ptr<KernelObject> RemoveHandle(void* handle);
  std::shared_ptr<NamedObject> FindNamed(const std::string& fullName) const;
  void ArmTimer(const std::shared_ptr<TimerObject>& timer, Ms dueAt, Ms period);
  void DisarmTimer(TimerObject& timer);
  void SetEventLocked(Lock& lk, EventObject& event);
  void ResetEventLocked(EventObject& event);
  void PulseEventLocked(Lock& lk, EventObject& event);

  // ---- registered waits ----
  std::map<std::uintptr_t, std::shared_ptr<WaitRegistration>> registrations;
  // The wait thread that calls the WT_EXECUTEINWAITTHREAD callbacks, one after another.
  struct SharedWaitThread {
    std::uint32_t tid = 0;
    std::vector<std::shared_ptr<WaitRegistration>> served;
    Wait* idleWait = nullptr;  // its wait for the next callback, while it is in it
  };
  std::shared_ptr<SharedWaitThread> sharedWaitThread;
  World::ImpersonationTransfer impersonationTransfer;
  World::IdentityHooks identityHooks;
  std::string Impersonating(std::uint32_t tid) const;

  // ---- the application verifier ----
  std::vector<JournalEntry> verifierReports;
  std::map<const void*, std::uint32_t> heldSections;  // critical section -> owner
  void VerifierLocked(const std::string& text);
  // A handle value that is not in the table: a report when it was closed.
  void StaleHandle(const void* handle);
  std::string HeldBy(std::uint32_t tid) const;  // the sections tid holds, "" for none

  // ---- faults ----
  std::vector<std::pair<std::string, FaultPlan>> faults;  // in the order planned
  std::atomic<bool> allocationFaults{false};              // a plan for "operator new" is made
  std::optional<std::uint32_t> CheckFaultLocked(Lock& lk, ThreadRec& me, const std::string& call,
                                                const std::vector<std::string>& details);
  std::optional<std::uint32_t> CheckFaultLocked(Lock& lk, ThreadRec& me, const std::string& call,
                                                const std::string& detail);

  // ---- TLS ----
  std::vector<bool> tlsSlots;

  // ---- sub-worlds, made on first use ----
  std::once_flag registryOnce, sessionsOnce, wirelessOnce;
  std::unique_ptr<Registry> registry;
  std::unique_ptr<Sessions> sessions;
  std::unique_ptr<Wireless> wireless;
  std::once_flag certificatesOnce;
  std::unique_ptr<Certificates> certificates;

  // ---- logs, each kept in a bounded window ----
  BoundedLog<JournalEntry> journal;
  BoundedLog<std::shared_ptr<const Call>> calls;
  BoundedLog<World::EventOp> eventHistory;
  BoundedLog<PostedMessage> posted;
  World::JournalObserver observer;
  std::atomic<bool> hasObserver{false};
  std::vector<JournalEntry> undelivered;  // made since the observer last ran
  std::mutex observerMu;
  void NoteLocked(const std::string& kind, const std::string& text);
  void NamedEventOp(const NamedObject& object, const char* op);
  void FlushObserver();
};

// Sets every thread-local of the world back to its value on a new thread: an OS thread
// that ran one world thread runs the next one started. A new thread-local of the world
// gets its reset here.
void ResetThreadLocals();
void ResetJournalThreadLocals();

// A plat:: call in progress: holds the world lock and knows its thread. Leaving the call
// delivers the journal entries it made to the observer, outside the lock.
class KernelCall {
 public:
  explicit KernelCall(const char* function, const std::string& detail = {});
  // A call a plan may aim at by any of several details.
  KernelCall(const char* function, const std::vector<std::string>& details);
  ~KernelCall();
  KernelCall(const KernelCall&) = delete;
  KernelCall& operator=(const KernelCall&) = delete;

 private:
  QuietScope quiet_;  // the whole call, the parts outside the lock too

 public:
  World::Impl& w;
  Lock lk;
  ThreadRec& me;
  std::optional<std::uint32_t> fault;  // the planned failure of this call

  void Unlock() { lk.unlock(); }
};

// Sets the thread's last error and gives back the failure value, for one-line returns.
template <typename T>
T Fail(plat::DWORD error, T value) {
  plat::SetLastError(error);
  return value;
}

std::string HandleText(const void* handle);

// NOLINTBEGIN(performance-no-int-to-ptr): the pseudo handles of Win32
inline void* const kCurrentProcessHandle = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
inline void* const kCurrentThreadHandle = reinterpret_cast<void*>(static_cast<std::intptr_t>(-2));
// NOLINTEND(performance-no-int-to-ptr)
constexpr plat::DWORD kAllAccess = 0xFFFFFFFFu;

}  // namespace sim
