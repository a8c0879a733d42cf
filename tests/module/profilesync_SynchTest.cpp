// The synchronisation of the suite database and the native store through the log-on, the
// mode switch and the settings update: foreign profiles adopted and removed but the current
// one, the suite marker, the group-policy mirror, the result values and who made each call.
#include "profilesync_World.h"

namespace profilesynctest {
namespace {

using sim::ProfileStoreId;

// Checks how the native store and the suite database are brought into line, and what is left in
// each afterwards. Most tests fill the stores, start the module and log on with a chosen current
// profile; others trigger the work by a settings event or a mode switch. The current profile
// matters because it is adopted like the rest but is not removed from the native store. Naming a
// profile that is in neither store, such as "Elsewhere", therefore lets the native list empty
// completely. Faults are injected after the start, so that they hit the synchronisation under
// test.
class SynchTest : public ProfileSyncTest {};

TEST_F(SynchTest, ForeignUserProfilesAreAdoptedAndRemovedButTheCurrentOne) {
  PutNative(Named("Home"));
  PutNative(Named("Cafe"));
  Start();
  LogOnWithCurrent("Home");

  EXPECT_EQ(SuiteNames(), (std::vector<std::string>{"Home:1", "Cafe:1"}));
  EXPECT_EQ(NativeNames(), (std::vector<std::string>{"Home:1"}));
  EXPECT_TRUE(TracesInOrder(
      {"-->> CWin7ProfileSynch::SynchSolvaneProfileDatabase()", "SynchSolvaneProfileDatabase CurrentProfile Home",
       "SynchPreferredProfileList Profile Home, Type 1",
       "Found a profile in ACM database for whom CUD is not Varnel CUD.",
       "Found a user profile in ACM database for whom CUD is not Varnel CUD. Adding it in Solvane database.",
       "TransferProfileInSolvaneDatabase : szProfileName Home, dwProfileType 1",
       "OverwriteProfileInSolvaneDatabase : ProfileName Home",
       "Updated Solvane profile database with modified IT profile",
       "TransferProfileInSolvaneDatabase OverwriteProfileInSolvaneDatabase",
       "Skip removing profile which is current profile", "SynchPreferredProfileList Profile Cafe, Type 1",
       "Profile Cafe not needed in ACM databse. Removing it.", "SynchSolvaneProfileDatabase UserListCount 2",
       "SynchSolvaneProfileDatabase return RetVal 0", "<<-- CWin7ProfileSynch::SynchSolvaneProfileDatabase()"}));
  // The user's steps run as the user; the suite database gets the record as a user profile.
  EXPECT_EQ(Deletes(), (std::vector<std::string>{"Cafe,0@native/alice"}));
  EXPECT_EQ(CallSites("WifiSetProfile"), (std::vector<std::string>{"Home@suite/alice", "Cafe@suite/alice"}));
  for (const auto& c : Calls("WifiSetProfile")) EXPECT_EQ(c.Arg("suiteStore"), "1");
  EXPECT_EQ(Wifi().OpenProfMgrSessions(), 0u) << "every bracket closed";
  EXPECT_TRUE(Wifi().Outstanding().empty()) << "every list freed";
}

TEST_F(SynchTest, ResultValuesOfTheLogOnSynchronisation) {
  struct Case {
    const char* current;
    const char* trace;
  };
  // A current profile missing from the native list gives 3, but only after the whole list was
  // processed, so Home is gone from the native store. An empty current name ends the work before
  // either store is touched.
  for (const Case c : {Case{"Elsewhere", "SynchSolvaneProfileDatabase return RetVal 3"},
                       Case{"", "SynchSolvaneProfileDatabase CurrentProfile is empty"}}) {
    SCOPED_TRACE(c.current);
    TearDown();
    SetUp();
    PutNative(Named("Home"));
    Start();
    LogOnWithCurrent(c.current);
    EXPECT_EQ(TracesWithText(c.trace).size(), 1u);
    if (std::string(c.current).empty()) {
      // The empty case leaves early without tracing a result, so a missing "RetVal 0" line is part
      // of what is expected.
      EXPECT_TRUE(TraceAbsent("SynchSolvaneProfileDatabase return RetVal 0"));
      EXPECT_EQ(NativeNames(), (std::vector<std::string>{"Home:1"})) << "nothing was synchronised";
    } else {
      EXPECT_TRUE(TracesInOrder({"SynchPreferredProfileList CURRENT_PROFILE_NOT_FOUND_IN_ACM_DB"}));
      EXPECT_TRUE(NativeNames().empty());
    }
  }
}

TEST_F(SynchTest, OnlyTheExactSuiteMarkerMakesANativeProfileTheSuites) {
  const Bytes marker = Marker();
  // The near misses are built from the real 16-byte marker: one byte too many, one too few, and
  // the right length with the lowest bit of the last byte flipped. Together they show that both
  // length and content must match.
  Bytes longer = marker;
  longer.push_back(0);
  Bytes changed = Marker();
  changed[15] ^= 1;
  struct Case {
    const char* what;
    std::optional<Bytes> custom;
    bool ours;
    const char* trace;
  };
  const std::vector<Case> cases = {
      {"the marker", Marker(), true, "SynchPreferredProfileList --- Same CUD."},
      {"15 bytes of it", Bytes(marker.begin(), marker.begin() + 15), false, nullptr},
      {"17 bytes", longer, false, nullptr},
      {"one byte changed", changed, false, nullptr},
      {"no data", std::nullopt, false, "WifiGetMSProfileCustomUserData  len == 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    PutNative(Named("Home"), c.custom);
    Start();
    // No profile called Other exists, so Home is not protected as the current one and can leave
    // the native store in every case.
    LogOnWithCurrent("Other");
    EXPECT_EQ(TracesWithText("SynchPreferredProfileList --- Same CUD.").size(), c.ours ? 1u : 0u);
    EXPECT_EQ(TracesWithText("Found a profile in ACM database for whom CUD is not Varnel CUD.").size(),
              c.ours ? 0u : 1u);
    // A null trace means that the case has no extra line to look for; the two counts above still
    // apply to it.
    if (c.trace != nullptr) {
      EXPECT_EQ(TracesWithText(c.trace).size(), 1u);
    }
    // The suite's own profile is refreshed, not adopted; either way it leaves the native store.
    EXPECT_EQ(SuiteNames().size(), c.ours ? 0u : 1u);
    EXPECT_TRUE(NativeNames().empty());
    EXPECT_TRUE(Wifi().Outstanding().empty());
  }
}

TEST_F(SynchTest, AFailedMarkerReadIsATolerableAnomaly) {
  PutNative(Named("Home"), Marker());
  // The marker is present this time, but reading it fails with error 31. This differs from the "no
  // data" case, where the read works and returns nothing.
  World().InjectFault("WifiGetMSProfileCustomUserData", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 31, 0});
  Start();
  LogOnWithCurrent("Home");
  const auto failed = TracesWithText("WifiGetMSProfileCustomUserData failed");
  ASSERT_EQ(failed.size(), 1u);
  // Level 54 sets this apart from the failed writes and deletes in these tests, which are traced
  // at level 55.
  EXPECT_EQ(failed[0].level, 54u);
  // The cost of a failed read is one extra adoption. Home is copied again instead of being
  // recognised, and nothing is lost.
  EXPECT_EQ(SuiteNames(), (std::vector<std::string>{"Home:1"})) << "taken for a foreign profile";
}

TEST_F(SynchTest, GroupPolicyProfilesMirrorTheNativeListAndLeaveItAsTheService) {
  PutSuite(Named("Corp", sim::kProfileGroupPolicy));
  PutSuite(Named("Old", sim::kProfileGroupPolicy));
  PutSuite(Named("Mine"));
  PutNative(Named("Corp", sim::kProfileGroupPolicy));
  PutNative(Named("NewGpp", sim::kProfileGroupPolicy));
  Start();
  LogOnWithCurrent("Corp");

  EXPECT_EQ(SuiteNames(), (std::vector<std::string>{"Mine:1", "Corp:16", "NewGpp:16"}));
  EXPECT_EQ(NativeNames(), (std::vector<std::string>{"Corp:16"}));
  EXPECT_TRUE(TracesInOrder(
      {"SynchSolvaneProfileDatabase Deleted GPP profile from Solvane database Old",
       "SynchPreferredProfileList Profile Corp, Type 16", "Synching IT profile from ACM db to Solvane db.",
       "Skip removing profile which is current profile",
       "Found a Interface profile in ACM database. Adding it in Solvane database.",
       "TransferProfileInSolvaneDatabase: Found a GPP profile. Saving it in Solvane db",
       "SynchSolvaneProfileDatabase ITListCount( aka GPP profiles) 2", "SynchSolvaneProfileDatabase return RetVal 0"}));
  // Group-policy profiles leave the native store as the service.
  EXPECT_EQ(Deletes(), (std::vector<std::string>{"Old,1@suite/alice", "NewGpp,0@native/service"}));
  // The impersonation came back: the next call of the synchronisation runs as the user again.
  const auto all = Calls();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].function == "WifiCmdDeleteProfile" && all[i].Arg("name") == "NewGpp") {
      ASSERT_LT(i + 2, all.size());
      EXPECT_EQ(all[i + 2].identity, settingstest::kConsoleUser) << all[i + 2].function;
    }
  }
}

TEST_F(SynchTest, AGroupPolicyProfileTheModuleRemovedFromTheNativeStoreStaysInTheSuiteDatabase) {
  PutNative(Named("Corp", sim::kProfileGroupPolicy));
  PutNative(Named("Branch", sim::kProfileGroupPolicy));
  Start();
  LogOnWithCurrent("Corp");
  ASSERT_EQ(SuiteNames(), (std::vector<std::string>{"Corp:16", "Branch:16"}));
  ASSERT_EQ(NativeNames(), (std::vector<std::string>{"Corp:16"})) << "Branch was removed by the module";

  // The next synchronisations, full and group-policy only, find Branch absent from the native
  // list by the module's own doing: the suite database keeps it.
  LogOnWithCurrent("Corp");
  ASSERT_TRUE(World().SetNamedEvent(settingstest::kSettingsUpdateEvent));
  World().RunFor(2000);
  EXPECT_EQ(SuiteNames(), (std::vector<std::string>{"Corp:16", "Branch:16"}));
  EXPECT_TRUE(TraceAbsent("SynchSolvaneProfileDatabase Deleted GPP profile from Solvane database Branch"));

  // A copy of a profile the module never removed and the native list lacks is gone.
  PutSuite(Named("Stale", sim::kProfileGroupPolicy));
  ASSERT_TRUE(World().SetNamedEvent(settingstest::kSettingsUpdateEvent));
  World().RunFor(2000);
  EXPECT_EQ(SuiteNames(), (std::vector<std::string>{"Corp:16", "Branch:16"}));
  EXPECT_EQ(CountTrace("SynchSolvaneProfileDatabase Deleted GPP profile from Solvane database Stale"), 1u);
}

TEST_F(SynchTest, ASettingsUpdateRunsOnlyTheGroupPolicyStep) {
  PutSuite(Named("Old", sim::kProfileGroupPolicy));
  PutNative(Named("Home"));
  Start();
  ASSERT_TRUE(World().SetNamedEvent(settingstest::kSettingsUpdateEvent));
  // The event is handled by the module in its own time, so simulated time has to pass before the
  // stores are read.
  World().RunFor(2000);
  EXPECT_TRUE(SuiteNames().empty()) << "the group-policy copy absent from the native list is gone";
  // A full synchronisation would have adopted Home and removed it, as no profile is current here.
  // Its presence shows that the user step did not run.
  EXPECT_EQ(NativeNames(), (std::vector<std::string>{"Home:1"})) << "user profiles are not touched";
  EXPECT_TRUE(TraceAbsent("SynchSolvaneProfileDatabase CurrentProfile is empty"));
  EXPECT_TRUE(TraceAbsent("SynchSolvaneProfileDatabase return RetVal 0"));
}

TEST_F(SynchTest, AnUnreadableNativeListDeletesNoGroupPolicyCopy) {
  PutSuite(Named("Corp", sim::kProfileGroupPolicy));
  Start();
  // The native group-policy list of this synchronisation fails, the suite's is read: the
  // log-on's capability set reads one group-policy list first.
  const std::size_t before = Calls("WifiGetPreferredProfileList").size();
  World().InjectFault("WifiGetPreferredProfileList:16", sim::FaultSpec{sim::FaultSpec::When::Nth, 3, true, 31, 0},
                      sim::FaultScope{"test", World().Now(), std::nullopt});
  LogOnWithCurrent("Corp");
  std::vector<std::string> groupPolicyReads;
  const auto reads = Calls("WifiGetPreferredProfileList");
  for (std::size_t i = before; i < reads.size(); ++i) {
    if (reads[i].Arg("kinds") != "16") continue;
    groupPolicyReads.push_back(
        reads[i].Arg("fault") == "planned" ? "failed" : reads[i].Arg("store") + ":" + reads[i].Arg("names"));
  }
  ASSERT_GE(groupPolicyReads.size(), 3u);
  EXPECT_EQ(groupPolicyReads[1], "suite:Corp");
  EXPECT_EQ(groupPolicyReads[2], "failed") << "the native list's read";
  EXPECT_EQ(SuiteNames(), (std::vector<std::string>{"Corp:16"}));
  EXPECT_TRUE(Calls("WifiCmdDeleteProfile").empty());
}

TEST_F(SynchTest, EachProfileManagerFailureStaysLocal) {
  struct Case {
    const char* fault;
    std::vector<std::string> suite;   // what the suite database holds after
    std::vector<std::string> native;  // and the native store
  };
  // The rule behind the expected stores is that a native copy may go only after the suite database
  // has received it. When Cafe's read or write fails, the suite side holds Home alone and Cafe
  // stays native. When the delete fails, Cafe ends up in both.
  const std::vector<Case> cases = {
      // Cafe cannot be read, or its write fails: its native copy, the only one, stays.
      {"WifiGetProfile:Cafe", {"Home:1"}, {"Home:1", "Cafe:1"}},
      {"WifiSetProfile:Cafe", {"Home:1"}, {"Home:1", "Cafe:1"}},
      // Cafe cannot be removed from the native store: traced, the rest goes on.
      {"WifiCmdDeleteProfile:Cafe", {"Home:1", "Cafe:1"}, {"Home:1", "Cafe:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    TearDown();
    SetUp();
    PutNative(Named("Home"));
    PutNative(Named("Cafe"));
    Start();
    World().InjectFault(c.fault, sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 31, 0});
    // Home is current and stays native in every case, so any difference between the cases is down
    // to Cafe.
    LogOnWithCurrent("Home");
    EXPECT_EQ(SuiteNames(), c.suite);
    EXPECT_EQ(NativeNames(), c.native);
    // The result is 0 in all three cases: a failure on one profile does not change the result of
    // the synchronisation.
    EXPECT_EQ(TracesWithText("SynchSolvaneProfileDatabase return RetVal 0").size(), 1u);
    EXPECT_EQ(Wifi().OpenProfMgrSessions(), 0u);
    // The "kept" trace belongs to a failed carry-over. In the delete case Cafe did reach the suite
    // database, so the line must be absent.
    const bool kept = std::string(c.fault) != "WifiCmdDeleteProfile:Cafe";
    EXPECT_EQ(CountTrace("Profile Cafe kept in ACM database: it could not be carried into Solvane database"),
              kept ? 1u : 0u);
  }
  // The failed delete is a failure trace.
  const auto failed = TracesWithText("WifiCmdDeleteProfile failed with 0000001f");
  // Read from the world of the last case, where removing Cafe is the step that fails.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, 55u);
}

TEST_F(SynchTest, AProfileManagerThatDoesNotOpenForTheSynchronisationLeavesBothStores) {
  PutNative(Named("Home"));
  Start();
  // Only the log-on's own calls on the test thread fail; the module's threads are not hit.
  World().InjectFault("WifiCmdInitProfMgr", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 31, 0},
                      sim::FaultScope{"test", World().Now(), std::nullopt});
  LogOnWithCurrent("Home");
  EXPECT_TRUE(TracesInOrder({"SynchSolvaneProfileDatabase CurrentProfile Home",
                             "SynchSolvaneProfileDatabase WifiCmdInitProfMgr failed",
                             "SynchSolvaneProfileDatabase return RetVal 0"}));
  // The traced result is 0 even though the profile manager did not open, so the result alone does
  // not prove that anything was synchronised. The unchanged stores are the real evidence.
  EXPECT_EQ(NativeNames(), (std::vector<std::string>{"Home:1"}));
  EXPECT_TRUE(SuiteNames().empty());
}

TEST_F(SynchTest, SwitchingIntoSolvane7ModeAdoptsEveryNativeProfile) {
  // The module has to start outside the mode, otherwise there would be no switch to make, and both
  // profiles would no longer be waiting for it.
  SetFeatureSet1(0);
  PutNative(Named("Home"));
  PutNative(Named("Lab", sim::kProfileIT));
  ASSERT_EQ(Run(), 1);
  // The switch returns 1 although the synchronisation inside it gives 3. That outcome is traced
  // and does not make the switch fail.
  EXPECT_EQ(ve7.SwitchToSolvane7Mode(0), 1);
  World().RunUntilIdle();
  EXPECT_EQ(SuiteNames(), (std::vector<std::string>{"Home:1", "Lab:1"})) << "an IT profile enters as a user profile";
  // Reads the type word from the stored record itself, confirming that the stored record was
  // changed.
  EXPECT_EQ(WordAt(SuiteRecord("Lab"), off::kType), 1u);
  // With no current profile there is nothing to spare, so the native store ends up empty.
  EXPECT_TRUE(NativeNames().empty());
  // Nothing was current: the synchronisation gives 3, which the switch traces.
  EXPECT_TRUE(TracesInOrder({"SynchSolvaneProfileDatabase ITListCount 1", "SynchSolvaneProfileDatabase return RetVal 3",
                             "SwitchToSolvane7Mode:SynchSolvaneProfileDatabase() failed"}));
}

}  // namespace
}  // namespace profilesynctest
