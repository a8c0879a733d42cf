// The module's allocations that may fail, failed by the world ("operator new" faults): each
// failure is survived, loses only what needed the memory, and leaves nothing behind.
#include "settings_World.h"

namespace settingstest {
namespace {

// Each test makes "operator new" fail at a different moment, namely in a vendor callback, while
// the module loads, or from start to stop, and then checks that a later event or start works. The
// faults stay in the world until spent or cleared, so where they are injected and cleared decides
// what is tested.
class AllocationTest : public SettingsTest {};

constexpr std::int32_t kLinkUp = 0x100;

TEST_F(AllocationTest, AVendorEventWithoutMemoryForItsCopyIsDroppedAndTheNextOneIsHandled) {
  ASSERT_EQ(Run(), 1);
  // Once, scoped to the vendor thread, spends the fault on the first event's copy, so the second
  // event succeeds without ClearFaults.
  World().InjectFault("operator new", sim::FaultSpec{sim::FaultSpec::When::Once}, sim::FaultScope{"vendor", 0, {}});
  Wifi().RaiseEvent(kLinkUp);
  World().RunUntilIdle();
  EXPECT_EQ(TracesWithText("DORVEXEventCallback - Evt ID: 0x100").size(), 1u) << "the callback ran";
  EXPECT_TRUE(TraceAbsent("Rcvd VARNEL_WIFI_LINK_UP_EVENT"));
  EXPECT_TRUE(Messages(0x403).empty());

  Wifi().RaiseEvent(kLinkUp);
  World().RunUntilIdle();
  EXPECT_EQ(TracesWithText("Rcvd VARNEL_WIFI_LINK_UP_EVENT").size(), 1u);
  EXPECT_EQ(Stop(), 1);
}

TEST_F(AllocationTest, AModuleLoadedWithoutMemoryForItsStateRefusesToRunUntilLoadedAgain) {
  World().InjectFault("operator new", sim::FaultSpec{sim::FaultSpec::When::Always});
  LoadModule();
  World().ClearFaults();
  EXPECT_EQ(Run(), 0);
  // Every other export, a log-on among them, finds nothing to serve and touches nothing.
  ve7.SCMHandler(0x0E, 5);
  std::uint32_t status = 7;
  EXPECT_EQ(ve7.ConnectToProfile("Home", 1, &status), 0);
  EXPECT_EQ(ve7.DisconnectFromWLAN(&status), 0);
  EXPECT_EQ(status, 7u);
  EXPECT_EQ(ve7.SetAutoApplyTimer(0, 60000), 0);
  EXPECT_EQ(ve7.SwitchToSolvane7Mode(1), 0);
  EXPECT_EQ(ve7.SwitchToNonSolvane7Mode(1), 0);
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(Calls().empty()) << "nothing started";
  UnloadModule();
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stop(), 1);
}

TEST_F(AllocationTest, StartingAndStoppingWithEveryAllocationFailingNeitherCrashesNorHangs) {
  // Loaded before the fault, since a module loaded without memory would refuse to run.
  LoadModule();
  World().InjectFault("operator new", sim::FaultSpec{sim::FaultSpec::When::Always});
  const std::int32_t started = Run();
  World().RunFor(5000);
  const std::int32_t stopped = Stop();
  World().ClearFaults();
  std::size_t refused = 0;
  // Each matching entry adds 1; the count proves the fault really struck.
  for (const auto& e : World().Journal()) refused += e.kind == "fault" && e.text.rfind("operator new", 0) == 0;
  EXPECT_GT(refused, 10u) << "start-up allocates";
  EXPECT_EQ(started, 1);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(Run(), 1) << "a later start with memory works";
  EXPECT_EQ(Stop(), 1);
}

}  // namespace
}  // namespace settingstest
