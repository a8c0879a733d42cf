/*
 * Checks that a critical section entered twice by the test's thread keeps a second thread out
 * until it is left twice. The second thread records its entry in shared state and holds the
 * section for 50 virtual ms.
 */
#include <atomic>

#include "WorldFixture.h"

using namespace plat;

namespace {

struct Shared {
  CRITICAL_SECTION cs;
  std::atomic<int> inside{0};
};

DWORD TakeAndHold(void* p) {
  auto* s = static_cast<Shared*>(p);
  EnterCriticalSection(&s->cs);
  s->inside = 1;
  Sleep(50);
  LeaveCriticalSection(&s->cs);
  return 0;
}

}  // namespace

TEST_F(BareWorldTest, RecursiveCriticalSectionBlocksOthersUntilFullyLeft) {
  Shared s;
  InitializeCriticalSection(&s.cs);
  EnterCriticalSection(&s.cs);
  EnterCriticalSection(&s.cs);
  HANDLE thread = CreateThread(nullptr, 0, TakeAndHold, &s, 0, nullptr);
  // The thread gets a full virtual second to enter, so staying out cannot be a matter of timing.
  w.RunFor(1000);
  EXPECT_EQ(s.inside, 0);
  bool blockedInSection = false;
  for (const sim::ThreadInfo& t : w.Threads())
    if (t.state == "blocked" && t.waitingOn.find("EnterCriticalSection") == 0) blockedInSection = true;
  EXPECT_TRUE(blockedInSection);

  LeaveCriticalSection(&s.cs);
  w.RunUntilIdle();
  EXPECT_EQ(s.inside, 0);  // still held once
  LeaveCriticalSection(&s.cs);
  w.RunUntilIdle();
  EXPECT_EQ(s.inside, 1);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  // The thread got in at 1000 ms and slept for 50 before leaving.
  EXPECT_EQ(w.Now(), 1050u);
  EnterCriticalSection(&s.cs);  // free again
  LeaveCriticalSection(&s.cs);
  DeleteCriticalSection(&s.cs);
  CloseHandle(thread);
}
