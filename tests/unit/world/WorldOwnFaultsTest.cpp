// Two faults of the world itself, found by a sweep of faults over the scenario suite.
#include <atomic>
#include <thread>

#include "WorldFixture.h"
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
TEST_F(WorldTest, UnregisteringAVendorCallbackWaitsForASlowDeliveryWhileTimeMoves) {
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
TEST_F(WorldTest, AWorldCallAfterTheThreadsWorldRecordIsGoneStillWorks) {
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
TEST_F(WorldTest, AnActionPlannedOnABlockedThreadLeavesTheWaitItIsInAlone) {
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
    w.Schedule(0, [&] {
      c.block(b);
      firstEnded = w.Now();
    }, "host-x");
    w.RunFor(10);  // the first action is in its wait
    w.Schedule(90, [&] { secondRan = w.Now(); }, "host-x");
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
TEST_F(WorldTest, ARegistrationOnTheSharedWaitThreadLeavesACallbacksLockWaitAlone) {
  InitializeCriticalSection(&s_callbackLock);
  s_lockedAt = 0;
  EnterCriticalSection(&s_callbackLock);
  HANDLE set = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE first = nullptr, second = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&first, set, TakesTheLock, nullptr, INFINITE,
                                          WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE));
  w.RunFor(10);  // the callback waits for the lock
  ASSERT_TRUE(RegisterWaitForSingleObject(&second, never, Nothing, nullptr, 100,
                                          WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE));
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
