// The operating modes through their exports and the toggle message, the auto-apply timer's
// export, and the IT connectivity check.
#include "settings_World.h"

namespace settingstest {
namespace {

// Makes the module switch away from its current mode, as the two-toggle test shows.
constexpr std::uint32_t kCtrlChangedMsg = 0x405;
// Starts the IT check, and serves other tests as a probe of the mode: the "exit" trace appears in
// Solvane 7 mode and is absent outside it.
constexpr std::uint32_t kVerifyITAdminMsg = 0x406;

class OperatingModesTest : public SettingsTest {};

// ---- the auto-apply timer -------------------------------------------------------------------

TEST_F(OperatingModesTest, TimerExportWithoutATimerFails) {
  // The module is loaded but Run() is not called, so start-up has not created the timer. Arming it
  // (0, 60000) and cancelling it (-1, 0) must then both return 0.
  LoadModule();
  EXPECT_EQ(ve7.SetAutoApplyTimer(0, 60000), 0);
  EXPECT_EQ(ve7.SetAutoApplyTimer(-1, 0), 0);
}

TEST_F(OperatingModesTest, TimerExportCancelsOrFiresAtOnceAndThenEveryMinute) {
  ASSERT_EQ(Run(), 1);
  // The first argument is the due time in milliseconds, with -1 to cancel; the second is the
  // period.
  EXPECT_EQ(ve7.SetAutoApplyTimer(-1, 0), 1);
  EXPECT_FALSE(AutoApplyTimer().armed);

  // The expiry count keeps growing over the timer's life, so the checks below compare against this
  // starting value.
  const std::uint64_t expiries = AutoApplyTimer().expiries;
  const sim::Ms armedAt = World().Now();
  EXPECT_EQ(ve7.SetAutoApplyTimer(0, 60000), 1);
  World().RunUntilIdle();
  EXPECT_EQ(AutoApplyTimer().expiries, expiries + 1) << "expires at once";
  EXPECT_EQ(AutoApplyTimer().periodMs, 60000u);
  EXPECT_EQ(AutoApplyTimer().dueAt, armedAt + 60000);
  World().RunFor(120000);
  // With the timer armed for 0 and a period of 60000, expiries fall at armedAt, armedAt + 60000
  // and armedAt + 120000, which makes three by the end of this run.
  EXPECT_EQ(AutoApplyTimer().expiries, expiries + 3);
}

TEST_F(OperatingModesTest, TimerDueTimesBeyondTheThirtyTwoBitProductStayRelative) {
  ASSERT_EQ(Run(), 1);
  // Windows waitable timers count in units of 100 ns, 10000 to the millisecond, and take a
  // negative due time as relative. 214748 * 10000 = 2147480000 still fits a signed 32-bit integer,
  // 214749 * 10000 = 2147490000 does not. A wrapped product would change sign and turn the delay
  // into an absolute time long past.
  for (const std::int32_t due : {10000, 214748, 214749, 300000, 3600000}) {
    SCOPED_TRACE(due);
    const sim::Ms now = World().Now();
    const std::uint64_t expiries = AutoApplyTimer().expiries;
    // Each pass arms the timer again while the previous due time is still pending, so the new due
    // time must replace the old one.
    ASSERT_EQ(ve7.SetAutoApplyTimer(due, 0), 1);
    World().RunUntilIdle();
    EXPECT_EQ(AutoApplyTimer().expiries, expiries) << "not at once";
    EXPECT_TRUE(AutoApplyTimer().armed);
    EXPECT_EQ(AutoApplyTimer().dueAt, now + static_cast<sim::Ms>(due));
  }
}

// ---- switching to Solvane 7 mode ----------------------------------------------------------

TEST_F(OperatingModesTest, SwitchToSolvane7SetsTheBitKeepsTheOthersAndResumes) {
  // Neither bit of 0x101 is the mode bit, and both must survive the switch. The value is set
  // before Run() because the mode is read at start-up.
  SetFeatureSet1(0x101);
  ASSERT_EQ(Run(), 1);
  EXPECT_FALSE(AutoApplyTimer().armed);
  const std::uint64_t expiries = AutoApplyTimer().expiries;

  // The argument 1 asks for automatic connection to resume; the next test passes 0, which must
  // leave the timer as it was.
  EXPECT_EQ(ve7.SwitchToSolvane7Mode(1), 1);
  World().RunUntilIdle();
  EXPECT_EQ(FeatureSet1(), std::optional<std::uint32_t>(kSolvane7Bit | 0x101));
  // Resuming makes the timer expire at once and then every minute, the same pattern as
  // SetAutoApplyTimer(0, 60000).
  EXPECT_EQ(AutoApplyTimer().expiries, expiries + 1);
  EXPECT_EQ(AutoApplyTimer().periodMs, 60000u);
  // A pulse releases the threads waiting at that moment and leaves the event unsignalled, so it is
  // checked by counting operations and not by the event's state.
  EXPECT_EQ(CountOps(kXpRegMonDoneEvent, "pulse"), 1u);
  EXPECT_TRUE(TraceAbsent("SwitchToSolvane7Mode:Failed to resume auto apply thread"));
  // The module is in Solvane 7 mode now: the IT check goes past its first step.
  ASSERT_TRUE(Post(kVerifyITAdminMsg));
  EXPECT_TRUE(TracesInOrder({"WM_VERIFY_ITADMIN_POLICIES - enter", "WM_VERIFY_ITADMIN_POLICIES - exit"}));
}

TEST_F(OperatingModesTest, SwitchToSolvane7WithoutResumeLeavesTheTimer) {
  SetFeatureSet1(0);
  ASSERT_EQ(Run(), 1);
  // Start-up outside Solvane 7 mode leaves the timer unarmed, so it is armed by hand to have a due
  // time that the switch could disturb.
  ASSERT_EQ(ve7.SetAutoApplyTimer(30000, 0), 1);
  const auto before = AutoApplyTimer();
  EXPECT_EQ(ve7.SwitchToSolvane7Mode(0), 1);
  World().RunUntilIdle();
  EXPECT_EQ(FeatureSet1(), std::optional<std::uint32_t>(kSolvane7Bit));
  const auto after = AutoApplyTimer();
  EXPECT_EQ(after.dueAt, before.dueAt);
  EXPECT_EQ(after.expiries, before.expiries);
  // The mode change is announced whether or not a resume was asked for.
  EXPECT_EQ(CountOps(kXpRegMonDoneEvent, "pulse"), 1u);
}

TEST_F(OperatingModesTest, SwitchToSolvane7FailsWhenTheValueCannotBeRead) {
  SetFeatureSet1(0);
  ASSERT_EQ(Run(), 1);
  // The value is deleted only after start-up has read it, so the read that fails is the one made
  // by the switch.
  ASSERT_TRUE(World().Reg().DeleteValue(kGuiConfiguration, "FeatureSet1"));
  EXPECT_EQ(ve7.SwitchToSolvane7Mode(1), 0);
  World().RunUntilIdle();
  // The failed switch must not create the value: with the old one unread, the other bits could not
  // be carried over.
  EXPECT_FALSE(World().Reg().ValueExists(kGuiConfiguration, "FeatureSet1"));
  EXPECT_FALSE(AutoApplyTimer().armed);
  EXPECT_EQ(CountOps(kXpRegMonDoneEvent, "pulse"), 0u);
  // Still outside Solvane 7 mode: the IT check stops after its first line.
  ASSERT_TRUE(Post(kVerifyITAdminMsg));
  EXPECT_TRUE(TraceAbsent("WM_VERIFY_ITADMIN_POLICIES - exit"));
}

// ---- switching to non-Solvane 7 mode --------------------------------------------------------

TEST_F(OperatingModesTest, SwitchToNonSolvane7ClearsTheBitPausesAndDisconnects) {
  // 0x8 stands for the bits outside the mode bit; it must be all that remains after the switch.
  SetFeatureSet1(kSolvane7Bit | 0x8);
  ASSERT_EQ(Run(), 1);
  // Connecting after start-up gives the switch a network to disconnect from, which the single
  // WifiDisconnect call below confirms.
  Connect(Profile("Office"));
  EXPECT_EQ(ve7.SwitchToNonSolvane7Mode(1), 1);
  World().RunUntilIdle();
  EXPECT_EQ(FeatureSet1(), std::optional<std::uint32_t>(0x8u));
  EXPECT_FALSE(AutoApplyTimer().armed);
  EXPECT_EQ(CountCalls("WifiDisconnect"), 1u);
  EXPECT_EQ(CountOps(kXpRegMonDoneEvent, "pulse"), 1u);
  EXPECT_TRUE(TraceAbsent("SwitchToNonSolvane7Mode:DisconnectFromWLAN() failed"));
}

TEST_F(OperatingModesTest, SwitchToNonSolvane7LeavesTheModeEvenWhenTheRegistryFails) {
  ASSERT_EQ(Run(), 1);
  // Both parts of the switch are made to fail, the registry update by the deleted key and the
  // disconnection by the fault. The call returns 0, yet the disconnection is still attempted and
  // the mode still changes.
  ASSERT_TRUE(World().Reg().DeleteKey(kGuiConfiguration));
  sim::FaultSpec fail;
  fail.when = sim::FaultSpec::When::Always;
  World().InjectFault("WifiDisconnect", fail);
  EXPECT_EQ(ve7.SwitchToNonSolvane7Mode(0), 0);
  World().RunUntilIdle();
  EXPECT_EQ(CountCalls("WifiDisconnect"), 1u);
  EXPECT_TRUE(TracesInOrder({"SwitchToNonSolvane7Mode:DisconnectFromWLAN() failed"}));
  EXPECT_EQ(CountOps(kXpRegMonDoneEvent, "pulse"), 0u);
  EXPECT_TRUE(AutoApplyTimer().armed) << "not paused when not asked to";
  ASSERT_TRUE(Post(kVerifyITAdminMsg));
  EXPECT_TRUE(TraceAbsent("WM_VERIFY_ITADMIN_POLICIES - exit")) << "the module left Solvane 7 mode";
}

// ---- the toggle message -------------------------------------------------------------------

TEST_F(OperatingModesTest, TwoToggleMessagesEndWhereTheyStarted) {
  // The bit goes from set to clear with the first message and back to set with the second, so no
  // other bit may appear in either value.
  SetFeatureSet1(kSolvane7Bit);
  ASSERT_EQ(Run(), 1);
  ASSERT_TRUE(Post(kCtrlChangedMsg));
  World().RunUntilIdle();
  EXPECT_EQ(FeatureSet1(), std::optional<std::uint32_t>(0u));
  ASSERT_TRUE(Post(kCtrlChangedMsg));
  World().RunUntilIdle();
  EXPECT_EQ(FeatureSet1(), std::optional<std::uint32_t>(kSolvane7Bit));
  EXPECT_TRUE(TracesInOrder({"WM_CTRL_CHANGED_MSG - enter", "SwitchToNonSolvane7Mode( )", "WM_CTRL_CHANGED_MSG - exit",
                             "WM_CTRL_CHANGED_MSG - enter", "SwitchToSolvane7Mode( )", "WM_CTRL_CHANGED_MSG - exit"}));
  for (const auto& line : TracesWithText("WM_CTRL_CHANGED_MSG - enter")) EXPECT_EQ(line.level, 55u);
  for (const auto& line : TracesWithText("SwitchToSolvane7Mode( )")) EXPECT_EQ(line.level, 53u);
  // One pulse for each of the two switches.
  EXPECT_EQ(CountOps(kXpRegMonDoneEvent, "pulse"), 2u);
  EXPECT_TRUE(TraceAbsent("SwitchToNonSolvane7Mode( ) failed"));
  EXPECT_TRUE(TraceAbsent("SwitchToSolvane7Mode( ) failed"));
}

TEST_F(OperatingModesTest, AFailedToggleIsTraced) {
  SetFeatureSet1(0);
  ASSERT_EQ(Run(), 1);
  ASSERT_TRUE(World().Reg().DeleteValue(kGuiConfiguration, "FeatureSet1"));
  ASSERT_TRUE(Post(kCtrlChangedMsg));
  // The "exit" trace must still follow the failure, so a failed switch does not cut the message
  // handling short.
  EXPECT_TRUE(
      TracesInOrder({"SwitchToSolvane7Mode( )", "SwitchToSolvane7Mode( ) failed", "WM_CTRL_CHANGED_MSG - exit"}));
}

// ---- the IT connectivity check --------------------------------------------------------------

struct ITCheckCase {
  const char* what;
  std::uint32_t pfConnectivity;
  bool connected;
  std::uint32_t suiteType;  // type of "Corp" in the suite database, 0: absent
  // The expected result: true only where the user is connected and the suite database has no group
  // policy profile of that name.
  bool disconnects;
};

TEST_F(OperatingModesTest, ITCheckDisconnectsFromANetworkThatIsNotAGroupPolicyProfile) {
  const ITCheckCase cases[] = {
      {"no profile of that name", 1, true, 0, true},
      {"a user profile of that name", 2, true, sim::kProfileUser, true},
      {"a group policy profile", 1, true, sim::kProfileGroupPolicy, false},
      {"not connected", 1, false, 0, false},
  };
  // The module is started once for all the cases, so calls and traces pile up and each case has to
  // count differences.
  ASSERT_EQ(Run(), 1);
  for (const ITCheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    Wifi().SetSetting(209, c.pfConnectivity);
    // The module is already running when the setting changes, so the event tells it and the
    // following 5000 ms give it time to take the change in.
    ASSERT_TRUE(World().SetNamedEvent(kSettingsUpdateEvent));
    World().RunFor(5000);
    // Removes what the previous case stored. The result is ignored because there may be nothing to
    // delete, as in the first pass.
    Wifi().DeleteProfile(sim::ProfileStoreId::Suite, "Corp");
    if (c.suiteType != 0) Wifi().PutProfile(sim::ProfileStoreId::Suite, Profile("Corp", 1, 0, c.suiteType));
    if (c.connected) {
      Connect(Profile("Corp"));
    } else {
      // The case before this one ends connected, so the connection has to be dropped explicitly.
      ASSERT_TRUE(Wifi().SetDisconnected(1));
    }
    // The counts are taken after the connection is set up and just before the message, so the
    // differences belong to the message alone.
    const std::size_t disconnects = CountCalls("WifiDisconnect");
    const std::size_t finds = CountCalls("WifiFindProfile");
    const std::size_t traced =
        CountTrace("Disconnecting with a network as it does not follow Solvane ITAdmin policies.");
    ASSERT_TRUE(Post(kVerifyITAdminMsg));
    EXPECT_EQ(CountCalls("WifiDisconnect") - disconnects, c.disconnects ? 1u : 0u);
    EXPECT_EQ(CountTrace("Disconnecting with a network as it does not follow Solvane ITAdmin policies.") - traced,
              c.disconnects ? 1u : 0u);
    if (c.connected) {
      const auto found = Calls("WifiFindProfile");
      // One lookup for each check of a connected network, made by the name of the connected
      // profile, whatever the outcome.
      ASSERT_EQ(found.size(), finds + 1);
      EXPECT_EQ(found.back().Arg("name"), "Corp");
      EXPECT_EQ(found.back().Arg("type"), "16");
    }
  }
  // The profile manager is released before the disconnection, so the lookup's result has to be
  // settled by then.
  EXPECT_TRUE(CallsInOrder({"WifiGetConnectionStatus", "WifiCmdInitProfMgr", "WifiCmdSelectProfileStore",
                            "WifiFindProfile", "WifiCmdUnInitProfMgr", "WifiDisconnect"}));
}

TEST_F(OperatingModesTest, ITCheckWithoutConnectivityPolicyOnlyTraces) {
  Wifi().SetSetting(209, 0);
  ASSERT_EQ(Run(), 1);
  Connect(Profile("Corp"));
  // Marks the end of the trace so far; TracesAfter() then gives only the lines that the message
  // causes.
  const std::size_t before = TraceTexts().size();
  ASSERT_TRUE(Post(kVerifyITAdminMsg));
  const auto lines = TracesAfter(before);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "WM_VERIFY_ITADMIN_POLICIES - enter");
  EXPECT_EQ(lines[1].text, "WM_VERIFY_ITADMIN_POLICIES - exit");
  EXPECT_EQ(lines[0].level, 55u);
  EXPECT_EQ(lines[1].level, 55u);
  // Without the policy the check ends before it even asks for the connection's state.
  EXPECT_EQ(CountCalls("WifiGetConnectionStatus"), 0u);
}

TEST_F(OperatingModesTest, ITCheckOutsideSolvane7ModeStopsAfterItsFirstLine) {
  SetFeatureSet1(0);
  // The policy is on and "Corp" has no stored profile, which leads to a disconnection in Solvane 7
  // mode. Only the mode can therefore explain why none happens here.
  Wifi().SetSetting(209, 1);
  ASSERT_EQ(Run(), 1);
  Connect(Profile("Corp"));
  const std::size_t before = TraceTexts().size();
  ASSERT_TRUE(Post(kVerifyITAdminMsg));
  const auto lines = TracesAfter(before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "WM_VERIFY_ITADMIN_POLICIES - enter");
  EXPECT_EQ(CountCalls("WifiDisconnect"), 0u);
}

TEST_F(OperatingModesTest, ITCheckWithoutProfileManagerDoesNotDisconnect) {
  Wifi().SetSetting(209, 1);
  ASSERT_EQ(Run(), 1);
  Connect(Profile("Corp"));
  sim::FaultSpec fail;
  fail.when = sim::FaultSpec::When::Always;
  fail.error = 0x80004005;
  World().InjectFault("WifiCmdInitProfMgr", fail);
  ASSERT_TRUE(Post(kVerifyITAdminMsg));
  // With no profile manager the network's profile cannot be looked up, and the connection is kept
  // in that case.
  EXPECT_EQ(CountCalls("WifiFindProfile"), 0u);
  EXPECT_EQ(CountCalls("WifiDisconnect"), 0u);
  EXPECT_TRUE(TracesInOrder({"WM_VERIFY_ITADMIN_POLICIES - exit"}));
}

}  // namespace
}  // namespace settingstest
