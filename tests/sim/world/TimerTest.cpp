/*
 * Pins how waitable timers behave in the simulated world: when they expire, how often, and what
 * stops them. The tests drive plain Win32 calls from the test thread, let virtual time pass with
 * RunFor or a blocking wait, and compare exact milliseconds with w.Now() and the state in
 * w.Timers(). A timer's entry there can still be read after its handles are closed, which the
 * handle test relies on.
 */
#include <atomic>
#include <mutex>
#include <vector>

#include "WorldFixture.h"

using namespace plat;

namespace {

// A negative due time is relative and counts units of 100 ns, so one millisecond is 10000 units:
// 100 ms becomes -1000000.
LONGLONG RelativeMs(sim::Ms ms) { return -static_cast<LONGLONG>(ms) * 10000; }

}  // namespace

TEST_F(BareWorldTest, PeriodicTimerExpiresAtDueTimeThenEveryPeriodUntilCancelled) {
  HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  std::mutex mu;
  std::vector<sim::Ms> fired;
  std::atomic<bool> stop{false};
  w.SpawnThread("waiter", [&] {
    // The 1000 ms limit is longer than the 250 ms period, so the loop ends only once expiries
    // cease.
    while (!stop && WaitForSingleObject(timer, 1000) == WAIT_OBJECT_0) {
      std::lock_guard<std::mutex> lk(mu);
      fired.push_back(w.Now());
    }
  });
  LONGLONG due = RelativeMs(100);
  ASSERT_TRUE(SetWaitableTimer(timer, &due, 250, nullptr, nullptr, FALSE));
  // Ends exactly on the third expiry: 100, 100 + 250 = 350, 350 + 250 = 600. The next is due at
  // 850.
  w.RunFor(600);
  EXPECT_EQ(fired, (std::vector<sim::Ms>{100, 350, 600}));
  std::vector<sim::World::TimerState> timers = w.Timers();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_TRUE(timers[0].armed);
  EXPECT_EQ(timers[0].dueAt, 850u);
  EXPECT_EQ(timers[0].periodMs, 250u);
  EXPECT_EQ(timers[0].expiries, 3u);

  ASSERT_TRUE(CancelWaitableTimer(timer));
  stop = true;
  // Long enough for the waiter's last wait to time out, so the thread leaves before the locals it
  // captured go away.
  w.RunFor(2000);
  EXPECT_EQ(fired.size(), 3u);
  EXPECT_FALSE(w.Timers()[0].armed);
  EXPECT_EQ(w.Timers()[0].expiries, 3u);
  CloseHandle(timer);
}

TEST_F(BareWorldTest, AbsoluteDueTimeFiresThenOrAtOnceWhenItLiesInThePast) {
  struct Case {
    const char* name;
    std::int64_t offsetMs;  // from now
    sim::Ms firesAt;
  };
  for (Case c : {Case{"past", -1000, 0}, Case{"now", 0, 0}, Case{"future", 2000, 2000}}) {
    SCOPED_TRACE(c.name);
    w.Reset();
    w.AttachDriver("test");
    HANDLE timer = CreateWaitableTimerA(nullptr, TRUE, nullptr);
    auto due = static_cast<LONGLONG>(w.FileTimeNow()) + c.offsetMs * 10000;
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(w.Now(), c.firesAt);
    EXPECT_FALSE(w.Timers()[0].armed);                        // a one-shot timer is done
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_OBJECT_0);  // manual reset: stays signalled
    CloseHandle(timer);
  }
}

TEST_F(BareWorldTest, ClosingTheLastHandleOfATimerCancelsIt) {
  HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), timer, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  LONGLONG due = RelativeMs(100);
  SetWaitableTimer(timer, &due, 100, nullptr, nullptr, FALSE);
  CloseHandle(timer);
  EXPECT_TRUE(w.Timers()[0].armed);
  CloseHandle(copy);
  EXPECT_FALSE(w.Timers()[0].armed);
  w.RunFor(1000);
  EXPECT_EQ(w.Timers()[0].expiries, 0u);
}

// The seam takes no completion routine: the module never queues one, and the world runs none.
TEST_F(BareWorldTest, ATimerWithACompletionRoutineIsRefused) {
  HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  LONGLONG due = RelativeMs(1);
  SetLastError(0);
  // The function's address serves only as a non-null routine pointer.
  EXPECT_FALSE(SetWaitableTimer(timer, &due, 0, reinterpret_cast<void*>(&RelativeMs), nullptr, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(w.Timers()[0].armed);
  CloseHandle(timer);
}
