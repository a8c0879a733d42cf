// The registry monitor thread: its three global events, the mode toggle request and the
// Asset Tracking prompt, as another process of the suite signals them.
#include "settings_World.h"

namespace settingstest {
namespace {

constexpr std::uint32_t kCtrlChangedMsg = 0x405;

sim::FaultSpec AlwaysDenied() {
  sim::FaultSpec spec;
  spec.when = sim::FaultSpec::When::Always;
  spec.error = 5;
  return spec;
}

class RegistryMonitorTest : public SettingsTest {};

TEST_F(RegistryMonitorTest, EventsCarryAnAccessListForInteractiveUsers) {
  ASSERT_EQ(Run(), 1);
  for (const char* name : {kXpRegMonEvent, kAssetTrackingPromptEvent}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(World().NamedObjectSddl(name), std::optional<std::string>(kSharedSignalSddl));
  }
  // Only the service ends the monitor: users may wait on its shut-down event, not set it.
  EXPECT_EQ(World().NamedObjectSddl(kShutdownEvent), std::optional<std::string>(plat::SDDL_SHARED_WAIT_ONLY));
}

TEST_F(RegistryMonitorTest, EachModeRequestPostsOneToggleToTheMainThread) {
  SetFeatureSet1(kSolvane7Bit | 0x10);
  ASSERT_EQ(Run(), 1);

  ASSERT_TRUE(World().SetNamedEvent(kXpRegMonEvent));
  World().RunFor(3000);
  EXPECT_EQ(FeatureSet1(), std::optional<std::uint32_t>(0x10u));
  ASSERT_TRUE(World().SetNamedEvent(kXpRegMonEvent));
  World().RunFor(3000);
  EXPECT_EQ(FeatureSet1(), std::optional<std::uint32_t>(kSolvane7Bit | 0x10));

  const auto posted = Messages(kCtrlChangedMsg);
  ASSERT_EQ(posted.size(), 2u);
  for (const auto& m : posted) {
    EXPECT_EQ(m.toTid, MainThreadId());
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, 0);
  }
  EXPECT_EQ(CountTrace("WM_CTRL_CHANGED_MSG - enter"), 2u);
  EXPECT_EQ(CountOps(kXpRegMonDoneEvent, "pulse"), 2u);
  // Auto-reset: each request is taken once.
  EXPECT_EQ(World().NamedEventSignalled(kXpRegMonEvent), std::optional<bool>(false));
}

TEST_F(RegistryMonitorTest, AssetTrackingPromptIsServedOnTheMonitorThread) {
  ASSERT_EQ(Run(), 1);
  ASSERT_TRUE(World().SetNamedEvent(kAssetTrackingPromptEvent));
  World().RunUntilIdle();
  const auto lines = TracesWithText("ASTK: Received VARNEL_ASSET_TRACKING_PROMPT event");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 53u);
  EXPECT_NE(lines[0].tid, MainThreadId());
  EXPECT_TRUE(Messages(kCtrlChangedMsg).empty());
}

TEST_F(RegistryMonitorTest, ShutdownEventEndsTheMonitor) {
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Stop(), 1);
  // Ended and its events closed: a later request reaches nobody.
  EXPECT_FALSE(World().SetNamedEvent(kXpRegMonEvent));
  EXPECT_TRUE(Messages(kCtrlChangedMsg).empty());
}

TEST_F(RegistryMonitorTest, WithoutTheModeRequestEventTheMonitorNeverStarts) {
  World().InjectFault("CreateEventA:Global\\KESTO_XP_REG_MON_EVENT", AlwaysDenied());
  ASSERT_EQ(Run(), 1);
  bool timedOut = false;
  for (const auto& e : TraceEvents()) timedOut = timedOut || e.text == "Thread start wait timed out";
  EXPECT_TRUE(timedOut);
  EXPECT_FALSE(World().NamedObjectExists(kShutdownEvent)) << "what was created is released again";
  EXPECT_FALSE(World().NamedObjectExists(kAssetTrackingPromptEvent));
  EXPECT_EQ(Stop(), 1);
}

TEST_F(RegistryMonitorTest, WithoutThePromptEventModeTogglesAreStillHeard) {
  SetFeatureSet1(kSolvane7Bit | 0x10);
  World().InjectFault("CreateEventA:Global\\VARNEL_ASSET_TRACKING_PROMPT", AlwaysDenied());
  ASSERT_EQ(Run(), 1);
  for (const auto& e : TraceEvents()) EXPECT_NE(e.text, "Thread start wait timed out");
  const auto missing =
      TracesWithText("ASTK: the asset-tracking prompt event could not be created; prompts are not heard");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].level, 55u);
  // Two toggles, each heard on the monitor's remaining events.
  for (std::uint32_t expected : {0x10u, kSolvane7Bit | 0x10u}) {
    ASSERT_TRUE(World().SetNamedEvent(kXpRegMonEvent));
    World().RunFor(3000);
    EXPECT_EQ(FeatureSet1(), std::optional<std::uint32_t>(expected));
  }
  EXPECT_EQ(Messages(kCtrlChangedMsg).size(), 2u);
  EXPECT_EQ(Stop(), 1);
  EXPECT_FALSE(World().NamedObjectExists(kXpRegMonEvent)) << "closed when the monitor ended";
}

}  // namespace
}  // namespace settingstest
