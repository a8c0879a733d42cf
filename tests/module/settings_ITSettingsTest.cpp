// The settings object: what it reads at start-up, the update event and its re-read, the
// connection policy check, and its life across a restart.
#include <string>
#include <vector>

#include "settings_World.h"

namespace settingstest {
namespace {

sim::FaultSpec AlwaysNotFound() {
  sim::FaultSpec spec;
  spec.when = sim::FaultSpec::When::Always;
  spec.error = 2;
  return spec;
}

class ITSettingsTest : public SettingsTest {};

TEST_F(ITSettingsTest, StartUpReadsTheSevenValuesInOrder) {
  SetAllSettings(1, 1, 2, 4, 1, 0, 1);
  ASSERT_EQ(Run(), 1);
  const std::vector<std::string> expected = {"S209", "P416", "S210", "S208", "P480", "P447", "S201"};
  const auto reads = SettingReads();
  ASSERT_GE(reads.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + 7), expected);
  // The user setting is read as the logged-on user, the IT settings as the service.
  const auto userRead = Calls("WifiGetSettingDword");
  ASSERT_GE(userRead.size(), 4u);
  EXPECT_EQ(userRead[0].Arg("user"), "");
  EXPECT_EQ(userRead[3].Arg("id"), "201");
  EXPECT_EQ(userRead[3].Arg("user"), kConsoleUser);
  EXPECT_TRUE(TracesInOrder({"ReadUserSettings -- m_dwAutoConnect 1"}));
  for (const char* id : {"209", "416", "210", "208", "480", "447"}) {
    EXPECT_TRUE(TraceAbsent(std::string("Unable to read IT setting ") + id));
  }
  const auto qc = QCEvents();
  ASSERT_EQ(qc.size(), 1u);
  EXPECT_EQ(qc[0].type, 0u) << "sent with EvTraceStart";
  EXPECT_EQ(qc[0].text, "QC is active");
}

TEST_F(ITSettingsTest, TheUserSettingOfTheLoggedOnUserWinsOverTheMachineValue) {
  Wifi().SetSetting(201, 1);
  Wifi().SetUserSetting(kConsoleUser, 201, 0);
  ASSERT_EQ(Run(), 1);
  EXPECT_TRUE(TracesInOrder({"ReadUserSettings -- m_dwAutoConnect 0"}));
}

// Every value set non-zero; each read that fails is traced with its id and counts as 0, and
// the others are still read. What each value drives shows which one was taken as 0.
TEST_F(ITSettingsTest, AFailedReadIsTracedAndUsedAsZero) {
  SetAllSettings(1, 1, 2, 4, 1, 1, 1);
  World().InjectFault("WifiGetPolicyDword:416", AlwaysNotFound());
  World().InjectFault("WifiGetPolicyDword:447", AlwaysNotFound());
  World().InjectFault("WifiGetSettingDword:201", AlwaysNotFound());
  ASSERT_EQ(Run(), 1);

  EXPECT_TRUE(TracesInOrder({"Unable to read IT setting 416", "Unable to read IT setting 447",
                             "Unable to read user setting 201", "ReadUserSettings -- m_dwAutoConnect 0"}));
  for (const char* id : {"209", "210", "208", "480"}) {
    EXPECT_TRUE(TraceAbsent(std::string("Unable to read IT setting ") + id));
  }
  for (const auto& line : TracesWithText("Unable to read IT setting 416")) EXPECT_EQ(line.level, 53u);
  EXPECT_EQ(SettingReads().size(), 7u);
  // 447 read as 0: QC counts as active. 416 read as 0: no single-sign-on profiles at start-up.
  ASSERT_EQ(QCEvents().size(), 1u);
  EXPECT_EQ(QCEvents()[0].text, "QC is active");
  EXPECT_TRUE(TraceAbsent("Adding SSO profiles in ACM datbase at start-up"));
}

TEST_F(ITSettingsTest, ValuesReadDriveTheirUsers) {
  // The counterpart of the test above: the same values, read.
  SetAllSettings(1, 1, 2, 4, 1, 1, 1);
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(QCEvents().size(), 1u);
  EXPECT_EQ(QCEvents()[0].text, "QC is not active");
  EXPECT_TRUE(TracesInOrder({"Adding SSO profiles in ACM datbase at start-up"}));
  // 480: the certificate check asks for the connection.
  ASSERT_TRUE(Post(0x404));
  EXPECT_EQ(CountCalls("WifiGetConnectionStatus"), 1u);
}

TEST_F(ITSettingsTest, UpdateEventIsCreatedWithAnAccessListAndRegisteredWait) {
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(World().NamedObjectSddl(kSettingsUpdateEvent), std::optional<std::string>(kSharedSignalSddl));
  EXPECT_EQ(World().NamedEventSignalled(kSettingsUpdateEvent), std::optional<bool>(false));
}

TEST_F(ITSettingsTest, WithoutTheUpdateEventTheModuleRunsOn) {
  World().InjectFault("CreateEventA:Global\\VARNEL_SETTINGS_UPDATE_EVENT", AlwaysNotFound());
  ASSERT_EQ(Run(), 1);
  const auto lines = TracesWithText("Unable to create IT Setting Update Event.");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 55u);
  ASSERT_EQ(QCEvents().size(), 1u);
  EXPECT_EQ(Stop(), 1);
}

TEST_F(ITSettingsTest, UpdateReReadsHalfASecondLaterAndReportsQCTwice) {
  SetAllSettings(0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(Run(), 1);
  const std::size_t readsAtStart = SettingReads().size();
  Wifi().SetPolicy(447, 1);
  Wifi().SetUserSetting(kConsoleUser, 201, 3);

  const sim::Ms signalled = World().Now();
  ASSERT_TRUE(World().SetNamedEvent(kSettingsUpdateEvent));
  World().RunFor(499);
  EXPECT_EQ(CountTrace("IT or User settings updated. Updating local copy of Settings."), 1u);
  EXPECT_EQ(SettingReads().size(), readsAtStart) << "nothing is read before 500 ms have passed";

  World().RunFor(5000);
  const auto reads = SettingReads();
  ASSERT_EQ(reads.size(), readsAtStart + 7);
  const auto rereads = Calls("WifiGetSettingDword");
  ASSERT_FALSE(rereads.empty());
  EXPECT_EQ(rereads[rereads.size() - 4].Arg("id"), "209");
  EXPECT_EQ(rereads[rereads.size() - 4].t, signalled + 500);
  EXPECT_EQ(rereads.back().Arg("user"), kConsoleUser);

  EXPECT_TRUE(TracesInOrder({"IT or User settings updated. Updating local copy of Settings.",
                             "ReadUserSettings -- m_dwAutoConnect 3", "ASTK: VARNEL_SETTINGS_UPDATE_EVENT"}));
  const auto qc = QCEvents();
  ASSERT_EQ(qc.size(), 3u);
  EXPECT_EQ(qc[0].text, "QC is active");
  EXPECT_EQ(qc[1].text, "QC is not active");
  EXPECT_EQ(qc[2].text, "QC is not active");
  // The policy check asked for the current profile; the event was reset for the next change.
  EXPECT_EQ(CountCalls("WifiGetCurrentProfile"), 1u);
  EXPECT_EQ(CountOps(kSettingsUpdateEvent, "reset"), 1u);
  EXPECT_EQ(World().NamedEventSignalled(kSettingsUpdateEvent), std::optional<bool>(false));

  // A second change is served the same way.
  ASSERT_TRUE(World().SetNamedEvent(kSettingsUpdateEvent));
  World().RunFor(5000);
  EXPECT_EQ(SettingReads().size(), readsAtStart + 14);
  EXPECT_EQ(QCEvents().size(), 5u);
}

// A change the suite announces while an update is still at work (here: its policy check) is
// read by a second update; it is not swallowed when the first one resets the event.
TEST_F(ITSettingsTest, AChangeSignalledDuringAnUpdateIsReadByTheNextOne) {
  SetAllSettings(0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(Run(), 1);
  sim::FaultSpec slow;
  slow.fail = false;
  slow.delayMs = 1000;
  World().InjectFault("WifiGetCurrentProfile", slow);

  ASSERT_TRUE(World().SetNamedEvent(kSettingsUpdateEvent));
  World().RunFor(600);  // the update has read the values and waits for the current profile
  ASSERT_EQ(SettingReads().size(), 14u);
  Wifi().SetPolicy(447, 1);
  ASSERT_TRUE(World().SetNamedEvent(kSettingsUpdateEvent));
  World().RunFor(5000);

  EXPECT_EQ(CountTrace("IT or User settings updated. Updating local copy of Settings."), 2u);
  EXPECT_EQ(SettingReads().size(), 21u);
  const auto qc = QCEvents();
  ASSERT_EQ(qc.size(), 5u);
  EXPECT_EQ(qc.back().text, "QC is not active");
  EXPECT_EQ(World().NamedEventSignalled(kSettingsUpdateEvent), std::optional<bool>(false));
}

struct PolicyCase {
  std::uint32_t setting210;
  std::uint32_t authentication;
  std::uint32_t dot1x;
  bool disconnects;
};

TEST_F(ITSettingsTest, UpdateDisconnectsAConnectionThatBreaksSetting210) {
  const PolicyCase cases[] = {
      {2, 5, 0, true},  {2, 3, 0, true},  {2, 2, 1, true},  {2, 1, 1, true},  {2, 2, 0, false},
      {2, 1, 0, false}, {2, 4, 1, false}, {1, 5, 1, false}, {0, 3, 0, false},
  };
  SetAllSettings(0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(Run(), 1);
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "210=" << c.setting210 << " auth=" << c.authentication << " 802.1X=" << c.dot1x);
    Wifi().SetSetting(210, c.setting210);
    Connect(Profile("Office", c.authentication, c.dot1x));
    const std::size_t before = CountCalls("WifiDisconnect");
    ASSERT_TRUE(World().SetNamedEvent(kSettingsUpdateEvent));
    World().RunFor(5000);
    EXPECT_EQ(CountCalls("WifiDisconnect") - before, c.disconnects ? 1u : 0u);
  }
}

TEST_F(ITSettingsTest, NoCurrentProfileMeansNoPolicyCheck) {
  SetAllSettings(0, 0, 2, 0, 0, 0, 0);
  ASSERT_EQ(Run(), 1);
  ASSERT_TRUE(World().SetNamedEvent(kSettingsUpdateEvent));
  World().RunFor(5000);
  const auto current = Calls("WifiGetCurrentProfile");
  ASSERT_EQ(current.size(), 1u);
  EXPECT_NE(current[0].result, "0");
  EXPECT_EQ(CountCalls("WifiDisconnect"), 0u);
}

TEST_F(ITSettingsTest, UpdateOutsideSolvane7ModeStillReReadsAndChecks) {
  SetFeatureSet1(0);
  SetAllSettings(0, 0, 2, 0, 0, 0, 0);
  ASSERT_EQ(Run(), 1);
  Connect(Profile("Office", 5));
  ASSERT_TRUE(World().SetNamedEvent(kSettingsUpdateEvent));
  World().RunFor(5000);
  EXPECT_EQ(SettingReads().size(), 14u);
  EXPECT_EQ(CountCalls("WifiDisconnect"), 1u);
  EXPECT_TRUE(TraceAbsent("-->> CWin7ProfileSynch::SynchSolvaneProfileDatabase()"));
}

TEST_F(ITSettingsTest, StopReleasesTheObjectAndARestartCreatesANewOne) {
  SetAllSettings(0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Stop(), 1);
  EXPECT_EQ(SettingReads().size(), 7u) << "shut-down destroys the object it already has";

  // Stopped: nobody waits on the update event any more.
  World().SetNamedEvent(kSettingsUpdateEvent);
  World().RunFor(5000);
  EXPECT_EQ(CountTrace("IT or User settings updated. Updating local copy of Settings."), 0u);

  World().ResetNamedEvent(kSettingsUpdateEvent);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(SettingReads().size(), 14u);
  EXPECT_EQ(QCEvents().size(), 2u);
  ASSERT_TRUE(World().SetNamedEvent(kSettingsUpdateEvent));
  World().RunFor(5000);
  EXPECT_EQ(CountTrace("IT or User settings updated. Updating local copy of Settings."), 1u);
  EXPECT_EQ(SettingReads().size(), 21u);
}

TEST_F(ITSettingsTest, StopWaitsForAnUpdateInProgress) {
  SetAllSettings(0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(Run(), 1);
  ASSERT_TRUE(World().SetNamedEvent(kSettingsUpdateEvent));
  World().RunFor(100);
  // The update is sleeping; the shut-down waits for it before the object goes away.
  ASSERT_EQ(Stop(), 1);
  EXPECT_EQ(SettingReads().size(), 14u);
  EXPECT_EQ(QCEvents().size(), 3u);
}

}  // namespace
}  // namespace settingstest
