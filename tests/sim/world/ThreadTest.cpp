/*
 * Follows world threads from creation to exit code, termination and process exit. Thread bodies
 * block on an event the test owns and report progress through atomics in a struct passed by
 * pointer; the test alternates between giving them the turn and checking how far they came.
 * RunUntilIdle runs ready threads without moving the clock, while RunFor, or a blocking wait by
 * the test itself, lets time pass.
 */
#include <atomic>

#include "WorldFixture.h"
#include "sim/world/WorldImpl.h"

using namespace plat;

namespace {

// Progress of WaitThenSleep: stage is 0 until go is signalled, 1 during the sleep and 2 after it.
// The struct must outlive the thread, which keeps a bare pointer to it.
struct Steps {
  HANDLE go = nullptr;
  std::atomic<int> stage{0};
};

DWORD WaitThenSleep(void* p) {
  auto* s = static_cast<Steps*>(p);
  WaitForSingleObject(s->go, INFINITE);
  s->stage = 1;
  Sleep(100);
  s->stage = 2;
  return 7;
}

}  // namespace

TEST_F(BareWorldTest, ThreadRunsOnTheClockAndEndsWithItsExitCode) {
  Steps s;
  s.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitThenSleep, &s, 0, &tid);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(tid, 1004u);  // the test's thread is 1000

  w.RunUntilIdle();
  EXPECT_EQ(s.stage, 0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  SetEvent(s.go);
  w.RunUntilIdle();
  // The thread has reached its Sleep at time 0; its wake-up at 100 is not yet due, and
  // RunUntilIdle does not jump to it.
  EXPECT_EQ(s.stage, 1);
  EXPECT_EQ(w.Now(), 0u);

  // 99 and then 1 pin the wake-up to exactly 100: not a tick early, not a tick late.
  w.RunFor(99);
  EXPECT_EQ(s.stage, 1);
  w.RunFor(1);
  EXPECT_EQ(s.stage, 2);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);
  CloseHandle(s.go);
}

TEST_F(BareWorldTest, WaitingForAThreadLetsTheClockRun) {
  Steps s;
  // Created signalled, so the thread goes straight through its wait into the sleep.
  s.go = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitThenSleep, &s, 0, nullptr);
  // With the test blocked and the other thread asleep nothing is ready, so the clock moves on to
  // 100 and the thread ends.
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(w.Now(), 100u);
  CloseHandle(thread);
  CloseHandle(s.go);
}

namespace {

// State for HoldLockAndWait. A null lock means the thread takes no critical section; ranOn tells
// whether it got past its wait.
struct Victim {
  HANDLE go = nullptr;
  CRITICAL_SECTION* lock = nullptr;
  std::atomic<bool> ranOn{false};
};

DWORD HoldLockAndWait(void* p) {
  auto* v = static_cast<Victim*>(p);
  // There is no matching leave, so the thread still owns the section however it ends.
  if (v->lock) EnterCriticalSection(v->lock);
  WaitForSingleObject(v->go, INFINITE);
  v->ranOn = true;
  return 0;
}

}  // namespace

TEST_F(BareWorldTest, TerminatedThreadNeverRunsAgainAndItsHandleIsSignalled) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  Victim v;
  v.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  v.lock = &cs;
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, HoldLockAndWait, &v, 0, &tid);
  w.RunUntilIdle();
  // A zero timeout only polls: the thread is alive, blocked on go and holding the section.
  ASSERT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

  ASSERT_TRUE(TerminateThread(thread, 1));
  // Asynchronous: the target ends when it next gets the turn, which this wait gives it.
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 1u);
  ASSERT_EQ(w.VerifierReports().size(), 1u);
  EXPECT_EQ(w.VerifierReports()[0].text, "TerminateThread of thread " + std::to_string(tid) +
                                             ", which holds critical section " + sim::HandleText(&cs));
  EXPECT_TRUE(TerminateThread(thread, 9));  // already ended: nothing changes
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 1u);
  for (const sim::ThreadInfo& t : w.Threads()) EXPECT_NE(t.tid, tid);
  // The id no longer names a live thread, so there is no queue to post to.
  EXPECT_FALSE(PostThreadMessageA(tid, 0x401, 0, 0));

  // Signals the very event the thread was blocked on; a thread that had merely stayed blocked
  // would now wake and set ranOn.
  SetEvent(v.go);
  w.RunFor(1000);  // the parked thread does not hold the clock back
  EXPECT_EQ(w.Now(), 1000u);
  EXPECT_FALSE(v.ranOn);

  // The lock it held stays held.
  std::atomic<bool> entered{false};
  // Nobody can release the section any more, so the contender stays blocked through the whole run
  // and beyond the end of the test body.
  w.SpawnThread("contender", [&] {
    EnterCriticalSection(&cs);
    entered = true;
  });
  w.RunFor(1000);
  EXPECT_FALSE(entered);
  CloseHandle(thread);
  CloseHandle(v.go);
}

TEST_F(BareWorldTest, ThreadTerminatedBeforeItsFirstTurnNeverStarts) {
  Victim v;
  // The event is already signalled, so if the body ran at all it would set ranOn.
  v.go = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, HoldLockAndWait, &v, 0, nullptr);
  // Nothing has yielded since CreateThread, so the target has not had a turn.
  TerminateThread(thread, 2);
  w.RunFor(100);
  EXPECT_FALSE(v.ranOn);
  CloseHandle(thread);
  CloseHandle(v.go);
}

TEST_F(BareWorldTest, ThreadHandlesAndPriorities) {
  Victim v;
  v.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, HoldLockAndWait, &v, 0, &tid);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
  w.RunUntilIdle();
  for (const sim::ThreadInfo& t : w.Threads())
    if (t.tid == tid) {
      EXPECT_EQ(t.priority, THREAD_PRIORITY_HIGHEST);
      EXPECT_EQ(t.state, "blocked");
    }
  HANDLE copy = nullptr;
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  // The duplicate refers to the same thread object, so it can still be waited on once the first
  // handle is closed.
  CloseHandle(thread);
  SetEvent(v.go);
  EXPECT_EQ(WaitForSingleObject(copy, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(v.ranOn);
  CloseHandle(copy);

  DWORD code = 0;
  // GetCurrentThread returns a pseudo handle, which needs no CloseHandle.
  EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  CloseHandle(v.go);
}

TEST_F(BareWorldTest, ThreadIdsAreDeterministicAndRestartAfterReset) {
  EXPECT_EQ(GetCurrentThreadId(), 1000u);
  std::uint32_t spawned = w.SpawnThread("spawned", [] {});
  EXPECT_EQ(spawned, 1004u);
  EXPECT_EQ(w.ThreadName(spawned), "spawned");
  EXPECT_EQ(w.ThreadName(1000), "test");
  w.RunUntilIdle();
  EXPECT_EQ(w.ThreadName(spawned), "spawned");  // ended, still named
  w.Reset();
  EXPECT_EQ(w.CurrentThreadId(), 1000u);
  // Reset keeps the calling thread as 1000 but under the name "driver"; AttachDriver gives it back
  // the name the fixture's tests expect.
  EXPECT_EQ(w.ThreadName(1000), "driver");
  w.AttachDriver("test");
}

TEST_F(BareWorldTest, ProcessExitsCleanlyWithParkedAndBlockedThreadsAround) {
  // The threadsafe style starts the test binary afresh for the child. A plain fork would copy only
  // the calling thread and leave the world without its others.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static Victim v;
        v.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        (void)CreateThread(nullptr, 0, HoldLockAndWait, &v, 0, nullptr);  // left blocked at exit
        HANDLE parked = CreateThread(nullptr, 0, HoldLockAndWait, &v, 0, nullptr);
        w.RunUntilIdle();
        TerminateThread(parked, 1);
        w.Schedule(1000, [] {});
        w.RunUntilIdle();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
