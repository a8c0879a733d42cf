// Suite profiles placed into the native store, tagged with the suite marker, in the suite's
// order: at start-up and log-off under the single-sign-on policy, and when the module leaves
// Solvane 7 mode.
#include "profilesync_World.h"

namespace profilesynctest {
namespace {

// Checks which suite profiles are copied into the native store, how they are tagged and in what
// order they are listed. The tests fill the suite database and the settings before the module
// starts, because the copy under the policy is made during start-up. They then trigger a log-on, a
// log-off or a mode switch and compare the native names, the custom user data and the recorded
// preferred-list calls. Expected names carry the profile type after a colon, so "SsoA:4" is a
// single-sign-on profile and "Gpp:16" a group-policy one.
class SsoTest : public ProfileSyncTest {
 protected:
  // Gives one string for each preferred-list call, as count:names@store, for example
  // "3:SsoA,SsoB,Gpp@native". An empty result therefore means that no order was written, not that
  // an empty order was.
  static std::vector<std::string> Order() {
    const auto calls = Calls("WifiSetPreferredProfileList");
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.Arg("count") + ":" + c.Arg("names") + "@" + c.Arg("store"));
    return out;
  }
  // Missing custom data compares unequal to the marker, so an untagged profile gives false just as
  // a wrongly tagged one does.
  static bool Tagged(const std::string& name) { return Wifi().CustomUserData(name) == std::optional<Bytes>(Marker()); }
};

TEST_F(SsoTest, StartUpPlacesTheSingleSignOnAndGroupPolicyProfilesInOrder) {
  SetAllSettings(0, 1, 0, 0, 0, 0, 0);
  PutSuite(Named("SsoA", sim::kProfileSingleSignOn));
  PutSuite(Named("SsoB", sim::kProfileSingleSignOn));
  PutSuite(Named("Gpp", sim::kProfileGroupPolicy));
  // An ordinary user profile as the counterexample: it must be missing from both the native store
  // and the order below.
  PutSuite(Named("Mine"));
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(NativeNames(), (std::vector<std::string>{"SsoA:4", "SsoB:4", "Gpp:16"}));
  for (const char* name : {"SsoA", "SsoB", "Gpp"}) EXPECT_TRUE(Tagged(name)) << name;
  EXPECT_EQ(Order(), (std::vector<std::string>{"3:SsoA,SsoB,Gpp@native"}));
  EXPECT_TRUE(TracesInOrder({"Adding SSO profiles in ACM datbase at start-up", "AddSSOProfilesInACMDatabase :Begin",
                             "AddSSOProfilesInACMDatabase : Adding IT profiles from ppitlist to the acm database\n",
                             "AddSSOProfilesInACMDatabase :successfully got profiles from the database",
                             "AddSSOProfilesInACMDatabase :Added SsoA profile in ACM database",
                             "AddSSOProfilesInACMDatabase :Added Gpp profile in ACM database",
                             "AddSSOProfilesInACMDatabase :End"}));
  for (const auto& c : Calls("WifiSetProfile")) {
    EXPECT_EQ(c.Arg("suiteStore"), "0");
    EXPECT_EQ(c.identity, "service") << "the main thread does not impersonate";
  }
  // Written by the suite: a later synchronisation refreshes the group-policy one instead of
  // adopting it; it reads no single-sign-on list, so those stay.
  LogOnWithCurrent("Gpp");
  // All three copies carry the marker, yet one match is expected, because the synchronisation
  // reads the group-policy list and not the single-sign-on one. Gpp also stays in the native store
  // because it is the current profile.
  EXPECT_EQ(CountTrace("SynchPreferredProfileList --- Same CUD."), 1u);
  EXPECT_TRUE(TraceAbsent("Found a profile in ACM database for whom CUD is not Varnel CUD."));
  EXPECT_EQ(NativeNames(), (std::vector<std::string>{"SsoA:4", "SsoB:4", "Gpp:16"}));
}

TEST_F(SsoTest, WhatIsCopiedAndOrdered) {
  struct Case {
    const char* what;
    std::vector<std::string> suite;  // single-sign-on profiles of the suite database
    std::uint32_t pfConnectivity;
    const char* fault;
    std::vector<std::string> native;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"a single profile needs no order", {"A"}, 0, nullptr, {"A:4"}, {}},
      {"connectivity 2 copies only the first", {"A", "B", "C"}, 2, nullptr, {"A:4"}, {}},
      {"connectivity 2 copies only the first of two", {"A", "B"}, 2, nullptr, {"A:4"}, {}},
      {"connectivity 1 copies all", {"A", "B"}, 1, nullptr, {"A:4", "B:4"}, {"2:A,B@native"}},
      {"an unreadable profile leaves its slot empty",
       {"A", "B", "C"},
       0,
       "WifiGetProfile:B",
       {"A:4", "C:4"},
       {"3:A,,C@native"}},
      {"a failed native write still names the slot", {"A", "B"}, 0, "WifiSetProfile:B", {"A:4"}, {"2:A,B@native"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    SetAllSettings(c.pfConnectivity, 1, 0, 0, 0, 0, 0);
    for (const auto& n : c.suite) PutSuite(Named(n, sim::kProfileSingleSignOn));
    if (c.fault != nullptr) World().InjectFault(c.fault, sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 31, 0});
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(NativeNames(), c.native);
    EXPECT_EQ(Order(), c.order);
    EXPECT_EQ(Wifi().OpenProfMgrSessions(), 0u);
  }
  EXPECT_EQ(CountTrace("AddSSOProfilesInACMDatabase :Failed to add profile in ACM database"), 1u);
  const auto failed = TracesWithText("WifiSetProfile failed with 0000001f for profile B");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, 55u);
}

TEST_F(SsoTest, UnreadableProfileIsTracedByName) {
  SetAllSettings(0, 1, 0, 0, 0, 0, 0);
  PutSuite(Named("A", sim::kProfileSingleSignOn));
  // Injected before Run(), since the read that has to fail happens during start-up.
  World().InjectFault("WifiGetProfile:A", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 31, 0});
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(CountTrace("AddSSOProfilesInACMDatabase :Failed to retrieve A profile from Solvane database"), 1u);
  EXPECT_TRUE(NativeNames().empty());
}

TEST_F(SsoTest, LogOffUnderThePolicyPlacesThemAgain) {
  SetAllSettings(0, 1, 0, 0, 0, 0, 0);
  PutSuite(Named("A", sim::kProfileSingleSignOn));
  Start();
  // Removing the copy made at start-up is what makes the log-off visible: without it, A would be
  // present whether or not it was placed again. The assertion also proves that start-up had placed
  // it.
  ASSERT_TRUE(Wifi().DeleteProfile(sim::ProfileStoreId::Native, "A"));
  ve7.SCMHandler(kSessionChange, kLogOff);
  World().RunUntilIdle();
  EXPECT_EQ(NativeNames(), (std::vector<std::string>{"A:4"}));
  EXPECT_TRUE(Tagged("A"));
}

TEST_F(SsoTest, TheLogOffCopyWaitsForASynchronisationInProgress) {
  SetAllSettings(0, 1, 0, 0, 0, 0, 0);
  PutSuite(Named("A", sim::kProfileSingleSignOn));
  PutSuite(Named("Gp", sim::kProfileGroupPolicy));
  PutNative(Named("Gp", sim::kProfileGroupPolicy), Marker());
  Start();
  // The settings update's synchronisation is slow in its first read of the native store.
  World().InjectFault("WifiGetMSProfileCustomUserData", sim::FaultSpec{sim::FaultSpec::When::Once, 1, false, 0, 5000},
                      sim::FaultScope{"", World().Now(), std::nullopt});
  const std::size_t from = Traces().size();
  ASSERT_TRUE(World().SetNamedEvent(settingstest::kSettingsUpdateEvent));
  // Until the synchronisation has begun; then it is inside its slow call.
  ASSERT_TRUE(World().RunUntil(
      [&] {
        const auto all = Traces();
        for (std::size_t i = from; i < all.size(); ++i)
          if (all[i].text == "-->> CWin7ProfileSynch::SynchSolvaneProfileDatabase()") return true;
        return false;
      },
      10000));
  World().RunFor(100);
  ve7.SCMHandler(kSessionChange, kLogOff);
  World().RunFor(10000);

  // The copy ran after the synchronisation, not inside it.
  const auto all = Traces();
  std::size_t synchEnd = 0, copyBegin = 0;
  for (std::size_t i = from; i < all.size(); ++i) {
    if (synchEnd == 0 && all[i].text == "<<-- CWin7ProfileSynch::SynchSolvaneProfileDatabase()") synchEnd = i;
    if (copyBegin == 0 && all[i].text.rfind("AddSSOProfilesInACMDatabase : Adding IT profiles", 0) == 0) copyBegin = i;
  }
  ASSERT_NE(synchEnd, 0u);
  ASSERT_NE(copyBegin, 0u);
  EXPECT_LT(synchEnd, copyBegin);
  EXPECT_EQ(NativeNames(), (std::vector<std::string>{"A:4", "Gp:16"})) << "what the copy placed stays";
}

TEST_F(SsoTest, LeavingSolvane7ModeHandsTheUsersProfilesToTheSystemAsTheUser) {
  PutSuite(Named("Home"));
  PutSuite(Named("Office"));
  PutSuite(Named("Sso", sim::kProfileSingleSignOn));
  Start();
  EXPECT_EQ(ve7.SwitchToNonSolvane7Mode(0), 1);
  World().RunUntilIdle();
  EXPECT_EQ(NativeNames(), (std::vector<std::string>{"Home:1", "Office:1", "Sso:4"}));
  // The two user profiles are tagged under the user's identity and the single-sign-on profile
  // under the service's. Each entry reads name@store/identity.
  EXPECT_EQ(CallSites("WifiCmdSetMSProfileCustomUserData"),
            (std::vector<std::string>{"Home@native/alice", "Office@native/alice", "Sso@native/service"}));
  // Sso is not part of this order, which agrees with the case above where one single-sign-on
  // profile causes no order call.
  EXPECT_EQ(Order(), (std::vector<std::string>{"2:Home,Office@native"}));
}

}  // namespace
}  // namespace profilesynctest
