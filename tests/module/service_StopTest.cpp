// How a stop ends: what a stop and start cycle gives back, who a thread runs as after an
// impersonation scope, and what VE7Stop waits for after it had to terminate a thread.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/Kernel.h"
#include "sim/world/NativeWlanService.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace {

class StopTest : public testsupport::ModuleTest {};

// Every call of `function` answers only after ms of virtual time.
sim::FaultSpec AlwaysLate(sim::Ms ms) {
  sim::FaultSpec spec;
  spec.when = sim::FaultSpec::When::Always;
  spec.fail = false;
  spec.delayMs = ms;
  return spec;
}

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
  // Nothing is left that could call in: the unload lets the module go.
  UnloadModule();
  EXPECT_FALSE(StayedLoaded());
}

sim::FaultSpec AlwaysFails() {
  sim::FaultSpec spec;
  spec.when = sim::FaultSpec::When::Always;
  return spec;
}

// A registration the stop could not revoke keeps the module loaded: the host's unload leaves
// it in place, and the late callback runs the module's code, not unmapped memory.
struct Unrevoked {
  const char* name;
  std::vector<const char*> refusedCalls;  // refused from the stop on
  void (*callBack)();                     // the registration's owner calls back
  const char* calledBack;                 // the trace of the module's code it reaches
};

class UnrevokedTest : public testsupport::ModuleTest, public ::testing::WithParamInterface<Unrevoked> {};

TEST_P(UnrevokedTest, KeepsTheModuleLoadedForItsLateCallback) {
  const Unrevoked& c = GetParam();
  ASSERT_EQ(Run(), 1);
  for (const char* call : c.refusedCalls) World().InjectFault(call, AlwaysFails());
  Stop();
  EXPECT_EQ(TracesWithText("VE7Stop: the run may still call into the module; it stays loaded").size(), 1u);
  World().ClearFaults();
  UnloadModule();
  EXPECT_TRUE(StayedLoaded());
  c.callBack();
  World().RunUntilIdle();
  EXPECT_EQ(TracesWithText(c.calledBack).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    StopTest, UnrevokedTest,
    ::testing::Values(Unrevoked{"NativeNotifications",
                                {"WlanRegisterNotification", "WlanCloseHandle"},
                                [] {
                                  sim::NativeNotification n;
                                  n.source = 0x8;
                                  n.code = 12;
                                  n.guid = sim::NativeWlanService::DefaultGuid();
                                  sim::NativeWlan().Notify(n);
                                },
                                "Received ACM notification 12"},
                      Unrevoked{"SettingsWait",
                                {"UnregisterWaitEx"},
                                [] { sim::W().SetNamedEvent("Global\\VARNEL_SETTINGS_UPDATE_EVENT"); },
                                "IT or User settings updated. Updating local copy of Settings."}),
    [](const ::testing::TestParamInfo<Unrevoked>& param) { return std::string(param.param.name); });

// A main thread held in start-up's slow native WLAN open (under no lock of the module) is
// terminated at the end of the stop's wait; the clean-up after it (its registrations) fits in
// the stop's bound.
TEST_F(StopTest, StopAfterATerminationReturnsWithinItsBound) {
  World().InjectFault("WlanOpenHandle", AlwaysLate(30000));
  LoadModule();
  EXPECT_EQ(ve7.Run(), 0);
  World().RunFor(10000);
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(ve7.Stop(), 0);
  EXPECT_GE(Terminations(), 1);
  EXPECT_LE(World().Now(), t0 + 5100);
  // What the stop could not end in its bound is ended by the next start, which then runs.
  World().ClearFaults();
  World().RunFor(60000);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stop(), 1);
}

}  // namespace
