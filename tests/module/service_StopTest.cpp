// How a stop ends: what a stop and start cycle gives back, who a thread runs as after an
// impersonation scope, and what VE7Stop waits for after it had to terminate a thread.
#include <cstddef>
#include <string>

#include "platform/Kernel.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace {

class StopTest : public testsupport::ModuleTest {};

// Handles a cycle makes are given back by its stop, within one load; including the ones
// the service-control thread and the exports reach while the run lasts.
TEST_F(StopTest, StopAndStartWithinOneLoadKeepNoHandle) {
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Stop(), 1);
  const std::size_t afterFirst = World().OpenHandleCount();
  for (int cycle = 0; cycle < 8; ++cycle) {
    ASSERT_EQ(Run(), 1);
    ASSERT_EQ(ve7.SetAutoApplyTimer(0, 5000), 1);
    World().RunFor(6000);
    ASSERT_EQ(Stop(), 1);
  }
  EXPECT_EQ(World().OpenHandleCount(), afterFirst);
}

}  // namespace
