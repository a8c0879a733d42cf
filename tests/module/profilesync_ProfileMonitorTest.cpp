// The profile monitor thread through the exports: other suite processes signal the suite
// database events; the thread rebuilds the adapter's list and removes a current profile
// that has left the suite database from the native store.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace {

// Checks how the profile monitor thread reacts to the suite's named events once Run() has started
// the module. Each test arranges the stores and the connected profile first, runs the module,
// takes a baseline of the rebuild trace and then signals an event by name. The reaction is read
// back from recorded traces, API calls and the native store. The simulated world moves only when
// it is run, so every signal is followed by RunUntilIdle() or RunFor() before anything is checked.
constexpr const char* kUpdate = "Global\\VARNEL_WLAN_PROFILE_UPDATE_EVENT";
constexpr const char* kOrder = "Global\\VARNEL_WLAN_PROFILE_ORDER_UPDATE_EVENT";
constexpr const char* kAdded = "Global\\VARNEL_WLAN_PROFILE_ADDED_EVENT";
constexpr const char* kDelete = "Global\\VARNEL_WLAN_PROFILE_DELETE_EVENT";
constexpr const char* kExclude = "Global\\VARNEL_WLAN_NETWORK_EXCLUDE_EVT";
constexpr const char* kStop = "Local\\ZCFGSVC7_STOP_PROFILE_MONITOR_THREAD_EVENT";
constexpr const char* kRebuild = "ND: UpdateProfilesInDriver():Entering BuildAutoConnectCapabilitySet";

class ProfileMonitorTest : public testsupport::ModuleTest {
 protected:
  static sim::Wireless& Wifi() { return sim::W().Wifi(); }
  static sim::WifiProfile Profile(const std::string& name, std::uint32_t type = 1) {
    sim::WifiProfile p;
    p.name = name;
    p.ssid = name;
    p.authentication = 6;
    p.encryption = 7;
    p.profileType = type;
    return p;
  }
  // A pulse releases just the threads already waiting, so the monitor thread has to be idle in its
  // wait when this is called. Running until idle afterwards lets it finish its work before the
  // caller asserts. A failed ASSERT here leaves this helper, not the calling test.
  static void Pulse(const char* name) {
    ASSERT_TRUE(World().PulseNamedEvent(name));
    World().RunUntilIdle();
  }
  // The count is cumulative, so tests compare it with a value taken before the signal instead of
  // expecting an absolute number.
  static std::size_t Count(const std::string& text) { return TracesWithText(text).size(); }
  static bool InNative(const std::string& name) {
    return Wifi().ProfileRecord(sim::ProfileStoreId::Native, name).has_value();
  }
};

TEST_F(ProfileMonitorTest, TheSuiteDatabaseEventsAreSharedWithWaitAndSignalRightsOnly) {
  ASSERT_EQ(Run(), 1);
  for (const char* name : {kUpdate, kOrder, kAdded, kDelete, kExclude}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(World().NamedObjectSddl(name),
              std::optional<std::string>("D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100002;;;AU)"));
    EXPECT_EQ(World().NamedEventSignalled(name), std::optional<bool>(false));
  }
  EXPECT_EQ(World().Timers().size(), 2u) << "the auto-apply timer and the pending timer";
}

TEST_F(ProfileMonitorTest, AProfileDeleteRemovesTheCurrentUserProfileThatLeftTheSuiteDatabase) {
  const sim::WifiProfile cafe = Profile("Cafe");
  Wifi().PutProfile(sim::ProfileStoreId::Native, cafe);
  ASSERT_TRUE(Wifi().SetConnected(1, cafe.Record()));
  ASSERT_EQ(Run(), 1);
  const std::size_t rebuilds = Count(kRebuild);
  Pulse(kDelete);
  EXPECT_FALSE(InNative("Cafe"));
  EXPECT_TRUE(
      CallsInOrder({"WifiGetCurrentProfile", "WifiCmdInitProfMgr", "WifiCmdSelectProfileStore", "WifiFindProfile",
                    "WifiCmdSelectProfileStore", "WifiCmdDeleteProfile", "WifiCmdUnInitProfMgr"}));
  const auto deleted = Calls("WifiCmdDeleteProfile");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].Arg("name"), "Cafe");
  EXPECT_EQ(Count(kRebuild), rebuilds + 1) << "then the adapter's list is rebuilt";
  EXPECT_TRUE(TraceAbsent("ProfileMonitorThread: DeleteCurrentProfileIfNotInWPAL( ) failed"));
}

// Each case changes one condition of the deletion test above, which has the profile outside the
// suite database, type 1 and Solvane 7 mode on. One changed condition must be enough to keep the
// profile.
struct KeepCase {
  const char* what;
  bool inSuite;
  std::uint32_t type;
  bool solvane7;
};

TEST_F(ProfileMonitorTest, AProfileDeleteKeepsWhatMustStay) {
  const KeepCase cases[] = {
      {"still in the suite database", true, 1u, true},
      {"not a user profile", false, 16, true},
      {"outside Solvane 7 mode", false, 1u, false},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The module is unloaded before the world is reset and loaded again after SetUpWorld(), so no
    // case inherits stores or settings from the one before.
    UnloadModule();
    World().Reset();
    World().AttachDriver("test");
    SetUpWorld();
    if (!c.solvane7) {
      // Has to follow SetUpWorld() and precede Run(), so that the module starts with the mode
      // already off.
      World().Reg().SetDword("HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration", "FeatureSet1", 0);
    }
    LoadModule();
    const sim::WifiProfile cafe = Profile("Cafe", c.type);
    Wifi().PutProfile(sim::ProfileStoreId::Native, cafe);
    if (c.inSuite) Wifi().PutProfile(sim::ProfileStoreId::Suite, cafe);
    ASSERT_TRUE(Wifi().SetConnected(1, cafe.Record()));
    ASSERT_EQ(Run(), 1);
    const std::size_t rebuilds = Count(kRebuild);
    Pulse(kDelete);
    EXPECT_TRUE(InNative("Cafe"));
    EXPECT_TRUE(Calls("WifiCmdDeleteProfile").empty());
    // Keeping the profile does not suppress the rebuild: the first two cases expect one more,
    // while the case outside the mode expects none.
    EXPECT_EQ(Count(kRebuild), rebuilds + (c.solvane7 ? 1 : 0));
    Stop();
  }
}

TEST_F(ProfileMonitorTest, EachListEventRebuildsOnceAndAProfileUpdateDoesNothing) {
  ASSERT_EQ(Run(), 1);
  for (const char* name : {kOrder, kAdded, kExclude}) {
    SCOPED_TRACE(name);
    const std::size_t rebuilds = Count(kRebuild);
    Pulse(name);
    EXPECT_EQ(Count(kRebuild), rebuilds + 1);
    EXPECT_TRUE(Calls("WifiGetCurrentProfile").empty()) << "only a deletion looks at the current profile";
  }
  // Totals over all traces and calls are compared here, so a profile update that did anything
  // recorded would fail, not just one that rebuilt.
  const std::size_t traces = Traces().size();
  const std::size_t calls = Calls().size();
  Pulse(kUpdate);
  EXPECT_EQ(Traces().size(), traces);
  EXPECT_EQ(Calls().size(), calls);
}

TEST_F(ProfileMonitorTest, AnEventSetInsteadOfPulsedIsHandledOnce) {
  ASSERT_EQ(Run(), 1);
  const std::size_t rebuilds = Count(kRebuild);
  // Unlike a pulse, a set event stays signalled until a wait consumes it. If it were not reset,
  // the thread would keep waking during the 60000 ms and rebuild repeatedly.
  ASSERT_TRUE(World().SetNamedEvent(kAdded));
  World().RunFor(60000);
  EXPECT_EQ(Count(kRebuild), rebuilds + 1);
  EXPECT_EQ(World().NamedEventSignalled(kAdded), std::optional<bool>(false));
}

TEST_F(ProfileMonitorTest, TheStopEventWinsOverAProfileEventSignalledWithIt) {
  const sim::WifiProfile cafe = Profile("Cafe");
  Wifi().PutProfile(sim::ProfileStoreId::Native, cafe);
  ASSERT_TRUE(Wifi().SetConnected(1, cafe.Record()));
  ASSERT_EQ(Run(), 1);
  const std::size_t rebuilds = Count(kRebuild);
  // The thread is busy with a first deletion while both events are set.
  sim::FaultSpec slow;
  // With fail off the call still succeeds; it just takes 1000 ms of simulated time, which holds
  // the thread inside its first deletion.
  slow.fail = false;
  slow.delayMs = 1000;
  World().InjectFault("WifiGetCurrentProfile", slow);
  Pulse(kDelete);
  ASSERT_TRUE(World().SetNamedEvent(kDelete));
  ASSERT_TRUE(World().SetNamedEvent(kStop));
  // 2000 ms outlasts the 1000 ms delay, so the thread returns to its wait and finds both events
  // signalled.
  World().RunFor(2000);
  EXPECT_EQ(Calls("WifiGetCurrentProfile").size(), 1u);
  EXPECT_EQ(Count(kRebuild), rebuilds + 1) << "only the first deletion was handled";
  // An empty optional means that no event of this name exists any more, whereas an existing
  // unsignalled event gives false.
  EXPECT_EQ(World().NamedEventSignalled(kStop), std::nullopt) << "the thread ended and closed its events";
}

}  // namespace
