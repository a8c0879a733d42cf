// Free-running: the known threads run side by side, not one at a time.
#include <atomic>

#include "WorldFixture.h"

// Each thread spins until the other has moved, with no world call in between: with turns
// the first one would keep its turn for good.
TEST_F(BareWorldTest, FreeRunningThreadsRunSideBySideUntilTheWorldIsReset) {
  w.SetFreeRunning();
  EXPECT_TRUE(w.FreeRunning());
  EXPECT_TRUE(w.RealTime());
  // Static: no stack of the test's that a spinning thread's last read could share with what
  // the test does after them.
  static std::atomic<bool> ping, pong;
  ping = false;
  pong = false;
  w.SpawnThread("a", [] {
    ping = true;
    while (!pong.load()) {
    }
  });
  w.SpawnThread("b", [] {
    while (!ping.load()) {
    }
    pong = true;
  });
  while (!pong.load()) w.Sleep(1);
  w.RunUntilIdle();

  w.Reset();
  w.AttachDriver("test");
  EXPECT_FALSE(w.FreeRunning());
  EXPECT_FALSE(w.RealTime());
}
