/*
 * Follows one thread through a wait on an event and a sleep, with the stage counter showing how
 * far it has got. The test's thread moves the clock, either by running the world for a time or by
 * waiting itself.
 */
#include <atomic>

#include "WorldFixture.h"

using namespace plat;

namespace {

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

TEST_F(WorldTest, ThreadRunsOnTheClockAndEndsWithItsExitCode) {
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
  EXPECT_EQ(s.stage, 1);
  // Release by an event takes no virtual time, so the sleep starts at 0 and ends at 100: 99 ms
  // leave the stage at 1, one more makes it 2.
  EXPECT_EQ(w.Now(), 0u);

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

TEST_F(WorldTest, WaitingForAThreadLetsTheClockRun) {
  Steps s;
  // Already set, so the thread goes straight to its sleep.
  s.go = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitThenSleep, &s, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(w.Now(), 100u);
  CloseHandle(thread);
  CloseHandle(s.go);
}
