// The simulated world: one per process. It owns the virtual clock and the scheduler, the
// kernel objects, the registry, users and sessions, fault injection, the call log and the
// journal of everything the module did to the world. The platform headers are implemented
// on it (sim/os), and so are the suite's libraries (sim/suite).
//
// Time. Every thread that runs module, world or test code is known to the world, which
// knows whether each one is running or blocked (in a wait, a sleep, GetMessage, a lock).
// Virtual time moves only when every known thread is blocked and at least one of them is
// a driver (a thread the world did not create, such as a test's or the host's main thread,
// blocked in RunFor / RunUntil or inside an export). It then jumps to the earliest pending
// deadline and fires it. In real-time mode the same deadlines are kept on the steady clock.
//
// Order. One known thread runs at a time; a thread woken by a signal or a deadline waits
// for its turn, which passes in wake order whenever the running thread blocks or ends. A
// driver keeps the turn while it runs between world calls, so world threads run while it
// waits (RunFor, RunUntilIdle, a wait inside an export). Every run is thus one fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/world/Access.h"

namespace sim {

using Ms = std::uint64_t;

class Certificates;
class Registry;
class Sessions;
class Wireless;

// What an outside call does when a fault is planned for it.
struct FaultSpec {
  enum class When { Once, Always, Nth };
  When when = When::Once;
  std::uint32_t n = 1;       // for Nth: the 1-based call that fails
  bool fail = true;          // false: answer normally, only after delayMs
  std::uint32_t error = 31;  // the error code or result to fail with
  Ms delayMs = 0;            // virtual time the call takes before it answers
};

// Where a planned fault applies: only calls on the thread of that name (empty: any thread)
// at a virtual time in [fromMs, untilMs] count and fail; other calls pass as if no plan
// were made.
struct FaultScope {
  std::string thread;
  Ms fromMs = 0;
  std::optional<Ms> untilMs;
};

// Whether call (a plain name or "Function:detail") names an outside call that faults can
// be planned for.
bool IsKnownFaultCall(const std::string& call);
// Every outside call that faults can be planned for, sorted by name.
std::vector<std::string> KnownFaultCalls();

// One call to a suite library (or another outside call a stand-in records).
struct Call {
  Ms t = 0;
  std::uint32_t tid = 0;
  std::string library;                                    // "KestoApi", "Quormalib", "Lumbrix"
  std::string function;                                   // "WiFiCmdApplyProfile"
  std::vector<std::pair<std::string, std::string>> args;  // name, readable value
  std::string result;                                     // readable result ("0x43297", "0")
  std::string identity;                                   // who made it: "service", or the user the thread impersonated
  std::string Arg(const std::string& name) const;
};

// Something that happened in the world, in order, for timelines and expectations.
struct JournalEntry {
  Ms t = 0;
  std::uint32_t tid = 0;
  std::string kind;  // "call", "trace", "trace-event", "registry", "event", "message", "process", "stdout", "note"
  std::string text;  // readable one-line description
  std::shared_ptr<const Call> call{};  // a "call" entry: the call itself
};

// A thread message posted through PostThreadMessageA.
struct PostedMessage {
  Ms t = 0;
  std::uint32_t fromTid = 0;
  std::uint32_t toTid = 0;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  bool delivered = false;  // false when the target thread id was unknown
};

// Kernel objects of other parts of the world (tokens, process records) share the handle
// table of events, timers and threads: CloseHandle and DuplicateHandle work on them too.
// A waitable object answers Signalled() and Acquire() under the world lock; change its state
// inside World::ChangeObjects so that the waits see the change at once.
struct KernelObject {
  virtual ~KernelObject() = default;
  virtual const char* Type() const = 0;
  virtual bool Waitable() const { return false; }
  virtual bool Signalled() const { return false; }
  // A waiter was released by this object: auto-reset objects clear themselves here.
  virtual void Acquire() {}
};

// A library the world provides under a system name ("kernel32.dll", "wtsapi32.dll"):
// LoadLibraryA of that name or of its path in the system directory (case-insensitive) gives
// a module whose GetProcAddress finds these entry points.
struct SystemLibrary {
  std::string name;
  std::vector<std::pair<std::string, void (*)()>> entryPoints;
};
// Registering a name again adds to (or replaces) its entry points. Safe before main().
void RegisterSystemLibrary(SystemLibrary library);
// A copy of a library outside the system directory, named by its full Windows path
// ("C:\\Program Files\\Suite\\wtsapi32.dll"). LoadLibraryA of that path gives it, and so does
// a bare name with its file name, ahead of the system's library: a copy in the program's
// directory comes first on the search path. A path into the system directory (see
// GetSystemDirectoryA) always gives the system's library, and any other path nothing.
void PlantLibrary(SystemLibrary library);
// Takes every planted copy away; their module handles stay valid but find no entry point.
void RemovePlantedLibraries();

// One known thread as the world sees it.
struct ThreadInfo {
  std::uint32_t tid = 0;
  std::string name;
  bool driver = false;    // not created by the world
  std::string state;      // "running" (has the turn), "ready" (waits for its turn), "blocked"
  std::string waitingOn;  // what a blocked thread waits for
  int priority = 0;
};

class World {
 public:
  static World& Get();

  // Back to a fresh world: clock 0, no objects, empty registry and logs, no faults, the
  // default users and sessions. Threads the world created must have ended or be parked.
  void Reset();

  // ---- clock -----------------------------------------------------------------------
  // 2026-12-01 08:00:00 UTC, the system time at Now() == 0 after Reset.
  static constexpr std::uint64_t kDefaultEpochFileTime = 134405856000000000ull;
  // GetTickCount64() at Now() == 0 after Reset: one hour after boot.
  static constexpr std::uint64_t kDefaultTickBase = 3600000;
  // What GetCurrentProcessId() gives: the service process.
  static constexpr std::uint32_t kProcessId = 4200;

  Ms Now() const;                     // virtual ms since the world started
  std::uint64_t FileTimeNow() const;  // UTC as 100 ns units since 1601 (epoch + Now)
  void SetEpochFileTime(std::uint64_t fileTime);
  // GetTickCount64() == tick base + Now(); set it near 2^32 to test wrap-around.
  void SetTickBase(std::uint64_t ms);
  std::uint64_t TickCount() const;
  void SetRealTime(bool realTime);  // before any thread runs
  bool RealTime() const;
  // Free-running: the known threads run side by side on the real clock, without taking
  // turns (seeded preemption has no say), so that ThreadSanitizer sees the races of the code
  // on the world. Ends with Reset.
  void SetFreeRunning();
  bool FreeRunning() const;

  // Drivers. The calling thread becomes a driver if it is not known yet.
  void RunFor(Ms duration);  // let time pass, then RunUntilIdle()
  void RunUntilIdle();       // until every other known thread is blocked and nothing is due now
  // Lets time pass until pred() holds (checked whenever the world is idle) or limit has passed.
  bool RunUntil(const std::function<bool()>& pred, Ms limit);

  // Seeded preemption (kept across Reset, which starts the seed's sequence again): at
  // every world call the turn may pass to another ready thread, and the thread that gets
  // a free turn is drawn from the ready ones. The same seed gives the same run; no seed
  // gives wake order, one fixed run.
  void SetScheduleSeed(std::optional<std::uint64_t> seed);
  std::optional<std::uint64_t> ScheduleSeed() const;

  // ---- threads -----------------------------------------------------------------------
  // A known thread of the world (a vendor thread, a wait-pool thread); returns its id.
  std::uint32_t SpawnThread(const std::string& name, std::function<void()> body);
  // Makes the calling thread a known driver thread under that name (tests, the host).
  void AttachDriver(const std::string& name);
  // The calling driver thread leaves the world (it no longer holds the clock back while it
  // runs elsewhere); its next world call registers it again.
  void DetachDriver();
  std::string ThreadName(std::uint32_t tid) const;  // also of ended threads since Reset
  std::vector<ThreadInfo> Threads() const;          // the known threads, in creation order
  std::uint32_t CurrentThreadId();                  // the world's id of the calling thread
  // Under AddressSanitizer a terminated thread's stack is poisoned (its objects are gone, as
  // on Windows). A test of code known to read them still may turn that off until the next
  // Reset.
  void SetPoisonTerminatedStacks(bool poison);
  // Brackets a dlopen or dlclose: the system loader's lock is held around the library's load
  // and unload hooks, so the thread inside them must not give its turn away to a thread that
  // may need that lock (a thread's first TLS use takes it) and cannot run until the turn
  // comes back.
  void EnterLoader();
  void LeaveLoader();
  class LoaderScope {
   public:
    explicit LoaderScope(World& w) : w_(w) { w_.EnterLoader(); }
    ~LoaderScope() { w_.LeaveLoader(); }
    LoaderScope(const LoaderScope&) = delete;
    LoaderScope& operator=(const LoaderScope&) = delete;

   private:
    World& w_;
  };

  // Blocks the calling known thread for ms of virtual time.
  void Sleep(Ms ms);
  // Blocks the calling known thread until done() holds. done() is checked under the world
  // lock whenever the world's state changes (ChangeObjects): it may read only atomics.
  void WaitUntil(const std::function<bool()>& done, const std::string& what);
  // Runs fn at Now() + delay on the world's named worker thread (created on first use),
  // in order of time and then of scheduling.
  void Schedule(Ms delay, std::function<void()> fn, const std::string& threadName = "vendor");

  // ---- the end of the service process ------------------------------------------------
  // A power cut (or TerminateProcess of the service): the service process ends at once.
  // Every thread of it (the module's, the thread pool's, a host or world thread inside a
  // call of the module) stops where it is and never runs another instruction of the module;
  // nothing is given a chance to clean up, so no critical section or impersonation it held
  // is reported. Its kernel objects, handles, registry keys, thread-local slots, registered
  // waits, timers and the registrations other services keep for it (vendor event
  // callbacks, profile manager sessions, native WLAN handles and their notifications,
  // memory handed to it) go with it. What the registry and the stores hold stays exactly
  // as the writes before the cut left it. The world's own threads that are not inside the
  // module go on, with the actions planned for them. A driver thread (a test's, the host's)
  // is not stopped: it is not the service's. The cut relies on one thread running at a
  // time: in free-running mode a thread of the service may run on to its next world call.
  void PowerCut();
  // Workers of that name (Schedule) stand for parties outside the service whose actions
  // never run the module's code: a cut never stops them, even in the middle of an action.
  // Until Reset.
  void SetOutsideService(const std::string& threadName);
  // How many service processes have ended since the program started; never set back, so
  // that an image of the module loaded earlier can tell that its process is gone.
  static std::uint64_t EndedProcesses();
  // Called on the thread that cut the power, after the cut and before that thread stops
  // (if it is one of the service's): the host's note that its module is gone.
  void SetPowerCutObserver(std::function<void()> observer);

  // Writes of the service process to what survives it (the registry, the two profile
  // stores). Each write of the module calls BeforeWrite just before it takes effect; one
  // write is all or nothing. An aimed cut counts the writes that match it and cuts the
  // power just before the nth: the writing thread then never returns from BeforeWrite
  // (a driver's write is refused instead: BeforeWrite gives false and nothing is written).
  struct PowerCutAim {
    std::uint64_t write = 1;  // 1-based, among the matching writes
    std::string keyPrefix;    // only registry writes under this key ("HKCU\..." any user's)
    std::string store;        // only writes to "registry", "suite" or "native"
  };
  void AimPowerCut(std::optional<PowerCutAim> aim);
  // target: "registry" with the key written (as RegHandles shows it, "HKLM\..." or
  // "HKU\SID\..."), or "suite" / "native" with the profile's name.
  bool BeforeWrite(const std::string& target, const std::string& key);
  std::uint64_t Writes() const;  // every write since Reset, aimed or not
  // The write an aimed cut fell before ("registry HKU\\...\\Key", "suite Office"); "" none.
  std::string CutWrite() const;
  // Whether a write aimed at by aim would count: exposed for the host's own counting.
  static bool AimMatches(const PowerCutAim& aim, const std::string& target, const std::string& key);

  // ---- faults ------------------------------------------------------------------------
  // Adds a plan (a call may have several); throws std::invalid_argument for a name that is
  // no outside call. "operator new" (or "operator new:SIZE", the bytes asked for) fails the
  // module's allocations that may fail (new (std::nothrow)).
  void InjectFault(const std::string& call, FaultSpec fault);
  void InjectFault(const std::string& call, FaultSpec fault, FaultScope scope);
  void ClearFaults();
  // Called at the top of every outside call: waits out a planned delay (virtual time),
  // then gives the error to fail with, if this call is planned to fail.
  std::optional<std::uint32_t> CheckFault(const std::string& call);
  // The same for a call with a detail ("CreateEventA", "Global\\NAME"): a plan for
  // "call:detail" and a plan for "call" both count it; the specific one wins.
  std::optional<std::uint32_t> CheckFault(const std::string& call, const std::string& detail);
  // The same for a call several details describe (a key and a value of it, the objects of a
  // wait): a plan for any of them counts it.
  std::optional<std::uint32_t> CheckFault(const std::string& call, const std::vector<std::string>& details);
  // Asked by the module's allocations: true when this one of size bytes is planned to fail.
  // At once false while no "operator new" plan is made.
  bool AllocationFails(std::size_t size);

  // ---- named kernel objects, as another process of the suite sees them ---------------
  bool SetNamedEvent(const std::string& name);  // false if no such event exists
  bool PulseNamedEvent(const std::string& name);
  bool ResetNamedEvent(const std::string& name);
  // The same as a process of identity who: it opens the event for EVENT_MODIFY_STATE under
  // the event's access list, in its session's namespace ("Local\" names are the service's
  // only for a process of session 0). 0, ERROR_FILE_NOT_FOUND or ERROR_ACCESS_DENIED.
  enum class EventChange { Set, Pulse, Reset };
  std::uint32_t ChangeNamedEventAs(const std::string& name, const Identity& who, EventChange change);
  std::optional<bool> NamedEventSignalled(const std::string& name) const;
  std::optional<std::string> NamedObjectSddl(const std::string& name) const;  // "" for default security
  bool NamedObjectExists(const std::string& name) const;
  // Every SetEvent / PulseEvent / ResetEvent on a named object, in order.
  struct EventOp {
    Ms t;
    std::uint32_t tid;
    std::string name;
    std::string op;  // "set", "pulse", "reset"
  };
  std::vector<EventOp> EventHistory() const;

  // Timers as the world sees them (for tests of the module's timer use).
  struct TimerState {
    bool armed = false;
    Ms dueAt = 0;  // virtual time of the next expiry
    Ms periodMs = 0;
    std::uint64_t expiries = 0;
  };
  // The unnamed timers in creation order (index 0 = the first created since Reset), as far
  // back as the log window goes.
  std::vector<TimerState> Timers() const;
  // Kernel handles open right now (events, timers, threads, tokens, processes), of every thread.
  std::size_t OpenHandleCount() const;

  // ---- the application verifier ----------------------------------------------------------
  // Misuse that Windows' application verifier reports is journalled as kind "verifier"
  // and kept here: a critical section used before initialisation or after deletion, left
  // by a thread that does not own it or deleted while held; a handle used after it was
  // closed or closed twice; a thread left impersonating when its wait-pool callback
  // returns or when it ends; a thread terminated or ended while it holds a section. The
  // test fixtures and the host fail on every report the test did not declare expected.
  std::vector<JournalEntry> VerifierReports() const;
  void Report(const std::string& text);  // a report of another part of the world, now, on this thread

  // ---- handles of other kinds of object -----------------------------------------------
  void* NewHandle(std::shared_ptr<KernelObject> object);       // a fresh handle
  std::shared_ptr<KernelObject> ObjectOf(void* handle) const;  // null for a bad handle
  // Runs change under the world lock, then lets the waits see its effect. For objects of
  // other parts whose Signalled() changes (a process that ends).
  void ChangeObjects(const std::function<void()>& change);

  // ---- registered waits -----------------------------------------------------------------
  // WT_TRANSFER_IMPERSONATION: called once per such registration, on the registering
  // thread, before the wait thread (toTid) runs; the sessions part gives toTid the
  // impersonation that fromTid has at that moment. Kept across Reset.
  using ImpersonationTransfer = std::function<void(std::uint32_t fromTid, std::uint32_t toTid)>;
  ImpersonationTransfer SetImpersonationTransfer(ImpersonationTransfer transfer);  // gives the one before
  // The sessions part tells whom a thread impersonates ("" nobody), for the verifier, and
  // forgets a thread's impersonation when its id goes to a new thread. Both are called
  // under the world lock; kept across Reset.
  struct IdentityHooks {
    std::function<std::string(std::uint32_t tid)> impersonating;
    std::function<void(std::uint32_t tid)> forget;
  };
  void SetIdentityHooks(IdentityHooks hooks);

  // ---- thread messages ---------------------------------------------------------------
  std::vector<PostedMessage> PostedMessages() const;

  // ---- sub-worlds --------------------------------------------------------------------
  Registry& Reg();
  Sessions& Sess();
  Wireless& Wifi();
  Certificates& Certs();

  // ---- logs --------------------------------------------------------------------------
  // Every log of the world (these, the trace store, the wireless model's requests) keeps
  // its most recent entries only, up to a window of entries per log (sim/world/LogWindow.h);
  // the journal observer sees every entry all the same. Reset sets kDefaultLogWindow again.
  void SetLogWindow(std::size_t entries);
  void RecordCall(Call call);       // t and tid filled in when 0
  std::vector<Call> Calls() const;  // the kept ones, in order
  std::vector<Call> CallsTo(const std::string& function) const;
  // The calls recorded from sequence number *cursor on (0: the first since Reset), as far
  // as they are kept; moves *cursor past them. For readers that look again and again.
  std::vector<Call> CallsSince(std::uint64_t* cursor) const;
  void Note(const std::string& kind, const std::string& text);  // a journal entry now, on this thread
  std::vector<JournalEntry> Journal() const;
  // Called for every journal entry as it is made (under no world lock), in order; a "call"
  // entry carries its call.
  using JournalObserver = std::function<void(const JournalEntry&)>;
  void SetJournalObserver(JournalObserver observer);

  World(const World&) = delete;
  World& operator=(const World&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  World();
  ~World();
  std::unique_ptr<Impl> impl_;
};

inline World& W() { return World::Get(); }

}  // namespace sim
