/*
 * Checks the simulated world's clock: when virtual time moves, who wakes at which moment, and how
 * the tick count and system time follow from it. Worker threads sleep, wait or run scheduled
 * actions, while the test's thread drives them. RunUntilIdle lets the others work without moving
 * time, whereas RunFor, RunUntil and a blocking wait of the driver let it pass. Worker results are
 * read after such a call has let the workers settle. The last two tests cover a deadlock report
 * and the real-time mode.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "WorldFixture.h"

using namespace plat;

namespace {

// Who woke when, filled in by world threads and read by the test once they are idle.
struct Timeline {
  // Several world threads add entries, so each addition takes the lock.
  std::mutex mu;
  std::vector<std::pair<std::string, sim::Ms>> entries;
  void Add(const std::string& who) {
    std::lock_guard<std::mutex> lk(mu);
    entries.emplace_back(who, sim::W().Now());
  }
};

}  // namespace

TEST_F(BareWorldTest, AWaitTimeOutTakesVirtualTimeOnly) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // The real clock is read as well, to show that five virtual seconds cost less than two real
  // ones.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_TIMEOUT);
  EXPECT_EQ(w.Now(), 5000u);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // a poll takes no time
  EXPECT_EQ(w.Now(), 5000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  CloseHandle(event);
}

TEST_F(BareWorldTest, DeadlinesFireInTimeOrderThenInTheOrderTheyWereSet) {
  Timeline timeline;
  for (auto [name, ms] : {std::pair{"a", 30}, {"b", 10}, {"c", 20}, {"d", 10}}) {
    std::string who = name;
    DWORD delay = static_cast<DWORD>(ms);
    w.SpawnThread(who, [&timeline, who, delay] {
      Sleep(delay);
      timeline.Add(who);
    });
    // Without this the threads could set their deadlines in any order, and the tie between "b" and
    // "d" at 10 ms would have no fixed winner.
    w.RunUntilIdle();  // each is asleep before the next starts
  }
  EXPECT_EQ(w.Now(), 0u);
  // The last deadline, at exactly 30 ms, is still part of the run.
  w.RunFor(30);
  using E = std::pair<std::string, sim::Ms>;
  EXPECT_EQ(timeline.entries, (std::vector<E>{{"b", 10}, {"d", 10}, {"c", 20}, {"a", 30}}));
}

TEST_F(BareWorldTest, RunUntilIdleWaitsForTheOthersButNeverMovesTheClock) {
  std::atomic<int> steps{0};
  // The event is auto-reset, so each SetEvent lets the worker through one wait and the step count
  // rises by one per round.
  HANDLE go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  w.SpawnThread("worker", [&] {
    for (int i = 0; i < 3; ++i) {
      WaitForSingleObject(go, INFINITE);
      ++steps;
    }
    Sleep(1000);
    ++steps;
  });
  for (int i = 1; i <= 3; ++i) {
    SetEvent(go);
    w.RunUntilIdle();
    EXPECT_EQ(steps, i);
  }
  w.RunUntilIdle();
  EXPECT_EQ(steps, 3);  // asleep: only a driver that lets time pass wakes it
  EXPECT_EQ(w.Now(), 0u);
  w.RunFor(1000);
  EXPECT_EQ(steps, 4);
  CloseHandle(go);
}

TEST_F(BareWorldTest, RunUntilStopsWhenThePredicateHoldsOrTheLimitHasPassed) {
  std::atomic<int> retries{0};
  w.SpawnThread("retrier", [&] {
    for (int i = 0; i < 4; ++i) {
      Sleep(250);
      ++retries;
    }
  });
  // Four sleeps of 250 ms satisfy the predicate at 1000 ms, and the clock stops there, not at the
  // limit of 5000. The next call never succeeds and uses up its full 300 ms, ending at 1300.
  EXPECT_TRUE(w.RunUntil([&] { return retries == 4; }, 5000));
  EXPECT_EQ(w.Now(), 1000u);
  EXPECT_FALSE(w.RunUntil([] { return false; }, 300));
  EXPECT_EQ(w.Now(), 1300u);
}

TEST_F(BareWorldTest, ScheduledActionsRunOnTheirNamedThreadInTimeOrder) {
  Timeline timeline;
  std::atomic<std::uint32_t> tid{0};
  // Actions are ordered by due time and, at 10 ms, by the order of scheduling, so "b" and "c" run
  // before "a".
  w.Schedule(20, [&] { timeline.Add("a"); });
  w.Schedule(10, [&] {
    timeline.Add("b");
    tid = w.CurrentThreadId();
  });
  w.Schedule(10, [&] { timeline.Add("c"); });
  w.RunUntilIdle();
  EXPECT_TRUE(timeline.entries.empty());
  w.RunFor(25);
  using E = std::pair<std::string, sim::Ms>;
  EXPECT_EQ(timeline.entries, (std::vector<E>{{"b", 10}, {"c", 10}, {"a", 20}}));
  EXPECT_EQ(w.ThreadName(tid), "vendor");
  // A delay of 0 is due at once, so RunUntilIdle runs it at the present 25 ms.
  w.Schedule(0, [&] { timeline.Add("now"); });
  w.RunUntilIdle();
  EXPECT_EQ(timeline.entries.back(), (E{"now", 25}));
}

TEST_F(BareWorldTest, TickCountStartsAtItsBaseAndWrapsAtThirtyTwoBits) {
  EXPECT_EQ(GetTickCount64(), sim::World::kDefaultTickBase);
  w.RunFor(1234);
  EXPECT_EQ(GetTickCount(), sim::World::kDefaultTickBase + 1234);
  // The base applies from the moment it is set: the 1234 ms already passed are not added. From
  // 2^32 - 50, another 100 ms gives 2^32 + 50, which the 32-bit count shows as 50.
  w.SetTickBase(0xFFFFFFFFull - 49);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu - 49);
  w.RunFor(100);
  EXPECT_EQ(GetTickCount(), 50u);
  EXPECT_EQ(GetTickCount64(), 0x100000000ull + 50);
}

TEST_F(BareWorldTest, SystemTimeIsTheEpochPlusVirtualTime) {
  // 61500 ms is one minute and 1.5 seconds, so the expected 08:01:01.500 puts the epoch at
  // 08:00:00.
  w.RunFor(61500);
  SYSTEMTIME st{};
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2026);
  EXPECT_EQ(st.wMonth, 12);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wDayOfWeek, 2);  // a Tuesday
  EXPECT_EQ(st.wHour, 8);
  EXPECT_EQ(st.wMinute, 1);
  EXPECT_EQ(st.wSecond, 1);
  EXPECT_EQ(st.wMilliseconds, 500);

  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  std::uint64_t now = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  // File times count units of 100 ns, 10000 to the millisecond.
  EXPECT_EQ(now, sim::World::kDefaultEpochFileTime + 61500ull * 10000);
  EXPECT_EQ(now, w.FileTimeNow());

  // The new epoch also counts from now on; otherwise the earlier 61500 ms would leave 500 in the
  // milliseconds.
  w.SetEpochFileTime(0);  // 1601-01-01 00:00, a Monday
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 1601);
  EXPECT_EQ(st.wDayOfWeek, 1);
  EXPECT_EQ(st.wMilliseconds, 0);
}

TEST_F(BareWorldTest, DeadlockOfTheCodeUnderTestIsReportedInsteadOfHanging) {
  // This style runs the death test in a freshly started process, which is needed because a plain
  // fork does not carry over the world's other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        HANDLE never = CreateEventA(nullptr, TRUE, FALSE, "Local\\NEVER");
        w.SpawnThread("stuck", [] { Sleep(INFINITE); });
        WaitForSingleObject(never, INFINITE);
      },
      "deadlock(.|\n)*\"test\" \\(driver\\): WaitForSingleObject\\(event \"Local.NEVER\"; INFINITE\\)"
      "(.|\n)*\"stuck\": Sleep\\(INFINITE\\)");
}

TEST_F(BareWorldTest, RealTimeModeKeepsTheSameDeadlinesOnTheSteadyClock) {
  w.SetRealTime(true);
  ASSERT_TRUE(w.RealTime());
  HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  // A positive due time is absolute, and 10000000 units are one second, so this timer is already
  // due and the wait must end at once.
  LONGLONG past = static_cast<LONGLONG>(w.FileTimeNow()) - 10000000;
  ASSERT_TRUE(SetWaitableTimer(timer, &past, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  w.SpawnThread("setter", [done] { SetEvent(done); });
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  // The setter is given time to finish with the event before its handle is closed.
  w.RunUntilIdle();
  CloseHandle(done);
  CloseHandle(timer);
  w.SetRealTime(false);
  EXPECT_FALSE(w.RealTime());
}
