// Two faults of the world itself, found by a sweep of faults over the scenario suite.
#include <atomic>
#include <thread>

#include "WorldFixture.h"
#include "platform/NativeWlan.h"
#include "sim/world/LogWindow.h"
#include "sim/world/NativeWlanService.h"
#include "sim/world/TraceStore.h"
#include "sim/world/Wireless.h"

using namespace plat;

namespace {
std::atomic<int> s_callbacksDone{0};
void SlowCallback(const vendor::VendorEvent*, std::uint64_t) {
  Sleep(500);  // waits for virtual time inside the delivery
  ++s_callbacksDone;
}
}  // namespace

// Unregistering waits for a delivery in progress as a wait the world knows of, so that the
// callback's own wait for virtual time can end (it used to wait on a lock the world could
// not see: every known thread stuck for good).
TEST_F(BareWorldTest, UnregisteringAVendorCallbackWaitsForASlowDeliveryWhileTimeMoves) {
  s_callbacksDone = 0;
  sim::Wireless& wifi = w.Wifi();
  ASSERT_EQ(wifi.RegisterEventCallback(SlowCallback, 0), 0u);
  wifi.RaiseEvent(0x452);
  w.RunUntilIdle();  // the vendor thread is inside the callback, asleep
  ASSERT_EQ(s_callbacksDone, 0);
  EXPECT_EQ(wifi.UnregisterEventCallback(SlowCallback), 0u);
  EXPECT_EQ(s_callbacksDone, 1);
  EXPECT_EQ(w.Now(), 500u);
  EXPECT_NE(wifi.UnregisterEventCallback(SlowCallback), 0u);  // gone
}

// A world call made after the calling thread's own world record was let go of at thread
// exit (the module's unload hook at process exit, a thread-local's destructor) runs as a
// driver of its own instead of reading the freed record.
TEST_F(BareWorldTest, AWorldCallAfterTheThreadsWorldRecordIsGoneStillWorks) {
  struct CallsAtExit {
    std::atomic<std::uint64_t>* seen;
    ~CallsAtExit() { *seen = GetTickCount64(); }
  };
  std::atomic<std::uint64_t> seen{0};
  w.DetachDriver();
  std::thread host([&seen] {
    thread_local CallsAtExit atExit{&seen};  // made before the thread's first world call: destroyed after its record
    (void)atExit.seen;
    GetTickCount64();
  });
  host.join();  // outside the world: the other thread's calls have the turn
  w.AttachDriver("test");
  EXPECT_EQ(seen.load(), sim::World::kDefaultTickBase + w.Now());
}

namespace {

struct Blocked {
  CRITICAL_SECTION cs;
  HANDLE never = nullptr;  // an event nobody sets
};

// What an action does while another action is planned on its thread.
struct BlockingCase {
  const char* what;
  void (*block)(Blocked& b);
  sim::Ms endsAt;  // the driver leaves the section at 2000 ms
};

}  // namespace

// An action planned on a thread that is blocked inside another action waits for that one to
// return; the wait the thread is in keeps its own end (a lock wait has none).
TEST_F(BareWorldTest, AnActionPlannedOnABlockedThreadLeavesTheWaitItIsInAlone) {
  const BlockingCase cases[] = {
      {"a lock held by another thread",
       [](Blocked& b) {
         EnterCriticalSection(&b.cs);
         LeaveCriticalSection(&b.cs);
       },
       2000},
      {"a wait with a time-out", [](Blocked& b) { EXPECT_EQ(WaitForSingleObject(b.never, 1000), WAIT_TIMEOUT); }, 1000},
      {"a sleep", [](Blocked&) { Sleep(1000); }, 1000},
  };
  for (const BlockingCase& c : cases) {
    SCOPED_TRACE(c.what);
    w.Reset();
    w.AttachDriver("test");
    Blocked b;
    InitializeCriticalSection(&b.cs);
    b.never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EnterCriticalSection(&b.cs);
    sim::Ms firstEnded = 0, secondRan = 0;
    w.Schedule(
        0,
        [&] {
          c.block(b);
          firstEnded = w.Now();
        },
        "host-x");
    w.RunFor(10);  // the first action is in its wait
    w.Schedule(
        90, [&] { secondRan = w.Now(); }, "host-x");
    w.RunFor(1990);
    LeaveCriticalSection(&b.cs);
    w.RunUntilIdle();
    EXPECT_EQ(firstEnded, c.endsAt);
    EXPECT_EQ(secondRan, c.endsAt) << "the second action runs once the first has returned";
    EXPECT_TRUE(w.VerifierReports().empty());
    DeleteCriticalSection(&b.cs);
    CloseHandle(b.never);
  }
}

namespace {
CRITICAL_SECTION s_callbackLock;
std::atomic<sim::Ms> s_lockedAt{0};
void TakesTheLock(void*, BOOLEAN) {
  EnterCriticalSection(&s_callbackLock);
  s_lockedAt = GetTickCount64() - sim::World::kDefaultTickBase;
  LeaveCriticalSection(&s_callbackLock);
}
void Nothing(void*, BOOLEAN) {}
}  // namespace

// The same for the wait thread that runs callbacks itself: a wait registered with a time-out
// while a callback waits for a lock does not end the callback's lock wait.
TEST_F(BareWorldTest, ARegistrationOnTheSharedWaitThreadLeavesACallbacksLockWaitAlone) {
  InitializeCriticalSection(&s_callbackLock);
  s_lockedAt = 0;
  EnterCriticalSection(&s_callbackLock);
  HANDLE set = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE first = nullptr, second = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&first, set, TakesTheLock, nullptr, INFINITE,
                                          WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE));
  w.RunFor(10);  // the callback waits for the lock
  ASSERT_TRUE(
      RegisterWaitForSingleObject(&second, never, Nothing, nullptr, 100, WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE));
  w.RunFor(1990);
  EXPECT_EQ(s_lockedAt.load(), 0u);
  LeaveCriticalSection(&s_callbackLock);
  w.RunUntilIdle();
  EXPECT_EQ(s_lockedAt.load(), 2000u);
  EXPECT_TRUE(w.VerifierReports().empty());
  for (HANDLE h : {first, second}) EXPECT_TRUE(UnregisterWaitEx(h, INVALID_HANDLE_VALUE));
  CloseHandle(set);
  CloseHandle(never);
  DeleteCriticalSection(&s_callbackLock);
}

namespace {

// The module's shape of threads: an export starts the main thread, which starts three
// long-lived workers and later one short-lived worker, twice.
struct Started {
  std::vector<std::pair<DWORD, std::string>> threads;  // id, world name
};
Started s_started;
DWORD Quiet(void*) { return 0; }
DWORD AutoApply(void*) { return 0; }
DWORD ProfileMonitor(void*) { return 0; }
DWORD RegistryMonitor(void*) { return 0; }
DWORD ShortLived(void*) {
  DWORD tid = 0;
  CloseHandle(CreateThread(nullptr, 0, Quiet, nullptr, 0, &tid));  // one of its own
  s_started.threads.emplace_back(tid, sim::W().ThreadName(tid));
  return 0;
}
void Start(LPTHREAD_START_ROUTINE routine) {
  DWORD tid = 0;
  HANDLE h = CreateThread(nullptr, 0, routine, nullptr, 0, &tid);
  s_started.threads.emplace_back(tid, sim::W().ThreadName(tid));
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}
DWORD Main(void*) {
  for (LPTHREAD_START_ROUTINE r : {AutoApply, ProfileMonitor, RegistryMonitor, ShortLived, ShortLived}) Start(r);
  return 0;
}

}  // namespace

// The module's threads carry the names of their roles, for the timeline and for fault plans:
// the main thread, its workers in the order it starts them, the short-lived worker each time.
TEST_F(BareWorldTest, TheModulesThreadsAreNamedByTheirRoles) {
  for (int run = 0; run < 2; ++run) {  // a second start of the module names its threads the same
    SCOPED_TRACE(run);
    s_started = {};
    Start(Main);
    std::vector<std::string> names;
    for (const auto& [tid, name] : s_started.threads) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"main", "autoapply", "profmon", "regmon", "icworker", "thread",
                                               "icworker", "thread"}));
  }
}

// A worker that could not be started keeps its place: the next one is still named for its own.
TEST_F(BareWorldTest, AWorkerThatCouldNotStartDoesNotLendItsNameToTheNext) {
  s_started = {};
  w.InjectFault("CreateThread", sim::FaultSpec{sim::FaultSpec::When::Nth, 2, true, 8, 0});
  Start(Main);
  std::vector<std::string> names;
  for (const auto& [tid, name] : s_started.threads)
    if (tid != 0) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"main", "profmon", "regmon", "icworker", "thread", "icworker", "thread"}));
}

namespace {
std::vector<std::pair<std::string, bool>> s_failed;  // thread, whether its CreateEventA failed
void Note(const char* who) { s_failed.emplace_back(who, CreateEventFails()); }
DWORD NotingWorker(void* who) {
  Note(static_cast<const char*>(who));
  return 0;
}
DWORD NotingMain(void*) {
  Note("main");
  LPTHREAD_START_ROUTINE routines[] = {
      [](void*) -> DWORD { return NotingWorker(const_cast<char*>("autoapply")); },
      [](void*) -> DWORD { return NotingWorker(const_cast<char*>("profmon")); },
      [](void*) -> DWORD { return NotingWorker(const_cast<char*>("regmon")); },
      [](void*) -> DWORD { return NotingWorker(const_cast<char*>("icworker")); },
  };
  for (LPTHREAD_START_ROUTINE r : routines) {
    HANDLE h = CreateThread(nullptr, 0, r, nullptr, 0, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  return 0;
}
void NotingCallback(plat::WLAN_NOTIFICATION_DATA*, void*) { Note("wlansvc"); }
}  // namespace

// A plan scoped to one module thread fails that thread's calls and no other's.
TEST_F(BareWorldTest, AFaultScopedToAModuleThreadFiresOnThatThreadAlone) {
  const char* const threads[] = {"main", "autoapply", "profmon", "regmon", "icworker", "wlansvc"};
  DWORD negotiated = 0;
  HANDLE client = nullptr;
  ASSERT_EQ(plat::WlanOpenHandle(2, nullptr, &negotiated, &client), 0u);
  ASSERT_EQ(plat::WlanRegisterNotification(client, 0xFFFF, FALSE, &NotingCallback, nullptr, nullptr, nullptr), 0u);
  for (const char* scoped : threads) {
    SCOPED_TRACE(scoped);
    w.ClearFaults();
    w.InjectFault("CreateEventA", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 5, 0},
                  sim::FaultScope{scoped, 0, std::nullopt});
    s_failed.clear();
    HANDLE main = CreateThread(nullptr, 0, NotingMain, nullptr, 0, nullptr);
    WaitForSingleObject(main, INFINITE);
    CloseHandle(main);
    sim::NativeWlan().Notify(sim::NativeNotification{});
    w.RunUntilIdle();
    Note("test");
    ASSERT_EQ(s_failed.size(), 7u);
    for (const auto& [who, failed] : s_failed) EXPECT_EQ(failed, who == std::string(scoped)) << who;
  }
  plat::WlanCloseHandle(client, nullptr);
}

// What the world keeps stays bounded however often the module is started and stopped: each
// start registers the trace provider again, makes new timers and applies profiles.
TEST_F(BareWorldTest, WhatTheWorldKeepsOverManyStartsIsBounded) {
  sim::TraceStore& traces = w.Wifi().Traces();
  const std::uint32_t other = traces.Register("Other");
  std::vector<std::uint32_t> handles;
  for (int start = 0; start < 50; ++start) handles.push_back(traces.Register("ZOroSvc"));
  EXPECT_EQ(traces.Providers().size(), 1 + sim::TraceStore::kHandlesPerName);
  EXPECT_EQ(traces.ProviderName(other), "Other");
  EXPECT_EQ(traces.ProviderName(handles.back()), "ZOroSvc");
  EXPECT_EQ(traces.ProviderName(handles[handles.size() - sim::TraceStore::kHandlesPerName]), "ZOroSvc");
  EXPECT_EQ(traces.ProviderName(handles.front()), "") << "an old start's handle is forgotten";
  EXPECT_EQ(traces.Providers().front().first, other) << "in the order registered";

  w.SetLogWindow(16);
  for (int start = 0; start < 50; ++start) {
    HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    CloseHandle(timer);
  }
  EXPECT_EQ(w.Timers().size(), 16u);

  w.SetLogWindow(sim::kDefaultLogWindow);
  for (std::size_t apply = 0; apply < 2 * sim::kRecordLogWindow; ++apply) w.Wifi().ApplyByName(1, "Home", 1);
  EXPECT_EQ(w.Wifi().Applied().size(), sim::kRecordLogWindow) << "records are kept in a window of their own";
}
