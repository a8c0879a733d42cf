// One automatic-connection pass end to end, and the preconditions that end it early.
#include <functional>
#include <string>
#include <vector>

#include "autoapply_World.h"

namespace autoapplytest {
namespace {

class PassTest : public AutoApplyTest {};

TEST_F(PassTest, TheRoadOfOneAutomaticConnection) {
  sim::WifiProfile home = Profile("Home", "HomeNet");
  sim::WifiProfile attic = Profile("Attic", "AtticNet");
  attic.hidden = 1;
  AddProfile(home);
  AddProfile(attic);
  AddNetwork(Network("HomeNet"));
  sim::WifiNetwork hiddenNet = Network("AtticNet", 2);
  hiddenNet.hidden = true;
  AddNetwork(hiddenNet);
  SetLastApplied(home);
  Answer("Home", sim::ApplyOutcome::LinkUp, 300);

  RunFirstPass();

  EXPECT_TRUE(TimelineInOrder({
      "trace: AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT",
      "WifiNotifyAutoApply",
      "trace: InitiateAutoConnection -- Begin",
      "trace: WTSGetSessionCount -- Active session name Console",
      "trace: WTSGetSessionCount -- Active sessions dwSessions 1",
      "reset Local\\ZCFGSVC7_ABORT_APPLY_EVENT",
      // preconditions
      "WifiGetAdapterState",
      "WifiGetRadioState",
      "WifiGetRadioStateEx",
      "trace: RadioEnabled 1, AdapterEnabled 1, SolvaneEnable 1",
      "WifiGetAssociationStatus",
      "trace: assocStatus 2, bReadyForProfile 1",
      "WifiIsReadyForProfile",
      // candidates
      "trace: Retrieving preferred profile list!",
      "WifiCmdInitProfMgr",
      "WifiCmdSelectProfileStore",
      "WifiGetPreferredProfileList",
      "WifiGetPreferredProfileList",
      "WifiFreeProfileList",
      "WifiCmdUnInitProfMgr",
      // active scan for the hidden candidate, then the scan cache
      "trace: MatchFound -adding network for inclusion in active scan: AtticNet ",
      "WifiGetActiveScanList",
      "WifiFreeMemory",
      "WifiIsReadyForProfile",
      "WifiGetScanList",
      "trace: Scanned networks found : 2\n",
      "WifiFreeMemory",
      // the last profile
      "WifiGetLastAppliedProfile",
      "trace: Last Profile applied was Home",
      "WifiGetAssociationStatus",
      "trace: Checking Again for Assoc Info: assocStatus 2, bReadyForProfile 1",
      "WifiGetAdapterMode",
      "trace: Applying last profile: Home",
      "event: Applying last profile.",
      // apply and wait
      "trace: ApplyAndWait -- Begin -- Applying Profile Home ",
      "WifiCmdInitProfMgr",
      "WifiCmdSelectProfileStore",
      "WifiGetProfileForApply",
      "WifiCmdUnInitProfMgr",
      "WiFiCmdApplyProfile",
      "trace: WiFiCmdApplyProfile succeeded",
      "trace: Rcvd VARNEL_WIFI_LINK_UP_EVENT",
      "set Local\\ZCFGSVC7_LINKUP_APPLY_EVENT",
      "trace: AutoApply -- Profile Home - Rcvd LINK_UP.",
      "WifiCmdInitProfMgr",
      "trace: WifiSetLastProfile Home",
      "WifiCmdSelectProfileStore",
      "WifiSetLastProfile",
      "WifiCmdUnInitProfMgr",
      "trace: ApplyAndWait -- End -- Profile Home, RetVal 0",
      "WifiNotifyAutoApply",
  }));

  // The pass ended with the last profile: no search for another one.
  EXPECT_TRUE(TraceAbsent("InitiateAutoConnection - Looking for a matching profile or stealth profile."));
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Home"});
  EXPECT_EQ(LastProfilesSet(), std::vector<std::string>{"Home"});
  EXPECT_EQ(ActiveScans(), (std::vector<std::vector<std::string>>{{"AtticNet"}}));

  // The candidate lists of a pass without the single-sign-on policy: group policy, then user
  // (the pass's own: the synchronisation after the connection reads the lists too).
  const auto apply = Calls("WiFiCmdApplyProfile");
  ASSERT_EQ(apply.size(), 1u);
  std::vector<sim::Call> lists;
  for (const sim::Call& c : Calls("WifiGetPreferredProfileList")) {
    if (c.tid == apply[0].tid) lists.push_back(c);
  }
  ASSERT_GE(lists.size(), 2u);
  EXPECT_EQ(lists[lists.size() - 2].Arg("kinds"), "16");
  EXPECT_EQ(lists[lists.size() - 1].Arg("kinds"), "1");
  EXPECT_EQ(lists.back().Arg("header"), "156,4");

  EXPECT_EQ(apply[0].Arg("adapterId"), "1");
  EXPECT_EQ(apply[0].Arg("header"), "156,3660");
  EXPECT_EQ(apply[0].Arg("flags"), "0xFFFFFFFF");
  EXPECT_EQ(apply[0].Arg("reserved1"), "null");
  EXPECT_EQ(apply[0].Arg("reserved2"), "null");
  // The record passed on is the suite database's record of the profile.
  const auto applied = Wifi().Applied();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].record, Wifi().ProfileRecord(sim::ProfileStoreId::Suite, "Home").value());

  const auto read = Calls("WifiGetProfileForApply");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].Arg("name"), "Home");
  EXPECT_EQ(read[0].Arg("type"), "1");
  const auto init = Calls("WifiCmdInitProfMgr");
  ASSERT_FALSE(init.empty());
  EXPECT_EQ(init.back().Arg("d"), "1");
  EXPECT_EQ(Calls("WifiSetLastProfile")[0].Arg("flag"), "1");

  const auto signals = Calls("WifiNotifyAutoApply");
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(signals[0].Arg("code"), "1030");
  EXPECT_EQ(signals[1].Arg("code"), "1031");
  for (const auto& s : signals) {
    EXPECT_EQ(s.Arg("adapterId"), "1");
    EXPECT_EQ(s.Arg("word1"), "0");
    EXPECT_EQ(s.Arg("word2"), "0");
  }

  // Then the native service reports the completed connection: on its thread the handler
  // brings the stores in step for Home and captures the connection.
  const auto connected = TracesWithText("Currently connected to  CurrentProfile Home");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_NE(connected[0].tid, apply[0].tid);
  EXPECT_TRUE(TracesInOrder({"Currently connected to  CurrentProfile Home",
                             "SynchSolvaneProfileDatabase CurrentProfile Home", "ND: CaptureConnectionRecord"}));

  // Every profile-manager bracket was closed, and every list was given back.
  EXPECT_EQ(Wifi().OpenProfMgrSessions(), 0u);
  EXPECT_TRUE(Wifi().MemoryErrors().empty());
}

TEST_F(PassTest, TheFirstPassComesAfter2000MsThenOneEvery60000Ms) {
  AddProfile(Profile("Home", "HomeNet"));
  AddNetwork(Network("HomeNet"));
  AnswerAll(sim::ApplyOutcome::LinkDown, 300);
  ASSERT_EQ(Run(), 1);
  const sim::Ms t0 = World().Now();
  ASSERT_TRUE(RunUntilPassesEnded(3));
  const auto begins = Calls("WifiNotifyAutoApply");
  ASSERT_GE(begins.size(), 5u);
  EXPECT_EQ(begins[0].t, t0 + kFirstPassMs);
  EXPECT_EQ(begins[2].t, t0 + kFirstPassMs + kPassPeriodMs);
  EXPECT_EQ(begins[4].t, t0 + kFirstPassMs + 2 * kPassPeriodMs);
  // Each pass tries the profile again.
  EXPECT_EQ(AppliedNames(), (std::vector<std::string>{"Home", "Home", "Home"}));
}

// ---- preconditions ----------------------------------------------------------------------

struct PreconditionCase {
  const char* name;
  std::function<void(AutoApplyTest&)> change;  // applied once the module runs
  std::string lastTrace;                       // the last trace line the pass wrote
  std::vector<std::string> callsNotMade;       // calls the pass never reached
};

class PreconditionTest : public AutoApplyTest, public ::testing::WithParamInterface<PreconditionCase> {};

TEST_P(PreconditionTest, EndsThePassBeforeAnythingIsApplied) {
  const PreconditionCase& c = GetParam();
  sim::WifiProfile home = Profile("Home", "HomeNet");
  AddProfile(home);
  AddProfile(Profile("Cafe", "CafeNet"));
  AddNetwork(Network("HomeNet"));
  AddNetwork(Network("CafeNet"));
  SetLastApplied(home);
  ASSERT_EQ(Run(), 1);
  c.change(*this);
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 1000));

  EXPECT_TRUE(Calls("WiFiCmdApplyProfile").empty());
  EXPECT_TRUE(Calls("WifiGetProfileForApply").empty());
  for (const auto& function : c.callsNotMade) EXPECT_TRUE(Calls(function).empty()) << function;

  // The last line of the pass: between its 1030 and 1031 signals.
  const auto timeline = Timeline();
  std::string last;
  int signals = 0;
  for (const auto& label : timeline) {
    if (label == "WifiNotifyAutoApply" && ++signals == 2) break;
    if (signals == 1 && label.rfind("trace: ", 0) == 0) last = label.substr(7);
  }
  EXPECT_EQ(last, c.lastTrace) << ::testing::PrintToString(timeline);
}

const PreconditionCase kPreconditions[] = {
    {"NoActiveSession",
     [](AutoApplyTest&) { sim::W().Sess().LogOff(1); },
     "No active user logged on. InitiateAutoConnection -- End",
     {"WifiGetAdapterState", "WifiGetRadioState"}},
    {"RadioOff",
     [](AutoApplyTest&) { sim::W().Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.radioState = 0; }); },
     "RadioEnabled 0, AdapterEnabled 1, SolvaneEnable 1",
     {"WifiGetRadioStateEx", "WifiGetAssociationStatus"}},
    {"RadioOneThenExZero",
     [](AutoApplyTest&) { sim::W().Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.radioStateEx = 0; }); },
     "RadioEnabled 0, AdapterEnabled 1, SolvaneEnable 1",
     {"WifiGetAssociationStatus"}},
    {"AdapterOff",
     [](AutoApplyTest&) { sim::W().Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.adapterState = 0; }); },
     "RadioEnabled 1, AdapterEnabled 0, SolvaneEnable 1",
     {"WifiGetAssociationStatus"}},
    // A value the vendor service does not give keeps its preset: 0 for these three.
    {"AdapterStateUnread",
     [](AutoApplyTest&) { sim::W().InjectFault("WifiGetAdapterState", FailWith(31)); },
     "RadioEnabled 1, AdapterEnabled 0, SolvaneEnable 1",
     {"WifiGetAssociationStatus"}},
    {"RadioStateUnread",
     [](AutoApplyTest&) { sim::W().InjectFault("WifiGetRadioState", FailWith(31)); },
     "RadioEnabled 0, AdapterEnabled 1, SolvaneEnable 1",
     {"WifiGetRadioStateEx", "WifiGetAssociationStatus"}},
    {"AssociationStatusUnread",
     [](AutoApplyTest&) { sim::W().InjectFault("WifiGetAssociationStatus", FailWith(31)); },
     "assocStatus 0, bReadyForProfile 1",
     {"WifiGetScanList", "WifiGetLastAppliedProfile"}},
    {"NotReadyAtFirstCheck",
     [](AutoApplyTest&) { sim::W().Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.associationStatus = 3; }); },
     "assocStatus 3, bReadyForProfile 1",
     {"WifiGetScanList", "WifiGetLastAppliedProfile"}},
    {"NotReadyAtSecondCheck",
     [](AutoApplyTest&) {
       // The association changes while the scan list is read.
       sim::W().InjectFault("WifiGetScanList", Delay(100));
       sim::W().Schedule(kFirstPassMs + 50, [] {
         sim::W().Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.associationStatus = 5; });
       });
     },
     "Checking Again for Assoc Info: assocStatus 5, bReadyForProfile 1",
     {"WifiGetAdapterMode"}},
    {"FilterKeepsNoScannedNetwork",
     [](AutoApplyTest&) { sim::W().Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.readyFilter = 2; }); },
     "-----Exiting MatchFound----",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Pass, PreconditionTest, ::testing::ValuesIn(kPreconditions),
                         [](const ::testing::TestParamInfo<PreconditionCase>& testInfo) {
                           return testInfo.param.name;
                         });

// ---- values the vendor service does not give -----------------------------------------------

struct UnreadCase {
  const char* name;
  const char* failing;  // the call that fails on every use
  std::function<void(sim::WifiProfile&, sim::WifiNetwork&, sim::WifiAdapter&)> world;
  bool lastProfile;   // Cafe is also the last applied profile
  std::string trace;  // a trace line the pass writes
  bool applied;       // Cafe is applied
};

void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

class UnreadValueTest : public AutoApplyTest, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(UnreadValueTest, KeepsItsPresetOrFallback) {
  const UnreadCase& c = GetParam();
  sim::WifiProfile cafe = Profile("Cafe", "CafeNet");
  sim::WifiNetwork net = Network("CafeNet");
  sim::WifiAdapter adapter;
  c.world(cafe, net, adapter);
  SetAdapter([&](sim::WifiAdapter& a) {
    a.radioStateEx = adapter.radioStateEx;
    a.readyFilter = adapter.readyFilter;
    a.adapterMode = adapter.adapterMode;
  });
  AddProfile(cafe);
  AddNetwork(net);
  if (c.lastProfile) SetLastApplied(cafe);
  Answer("Cafe", sim::ApplyOutcome::LinkUp);
  ASSERT_EQ(Run(), 1);
  World().InjectFault(c.failing, FailWith(31));
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 20000));
  EXPECT_TRUE(TracesInOrder({c.trace}));
  EXPECT_EQ(AppliedNames(), c.applied ? std::vector<std::string>{"Cafe"} : std::vector<std::string>{});
}

const UnreadCase kUnread[] = {
    // The extended radio state is read only over a 1, which stays when the read fails: the
    // pass goes on (the radio being off, the scan finds nothing).
    {"RadioStateExKeepsOne", "WifiGetRadioStateEx",
     [](sim::WifiProfile&, sim::WifiNetwork&, sim::WifiAdapter& a) { a.radioStateEx = 0; }, false,
     "assocStatus 2, bReadyForProfile 1", false},
    // A filter that cannot be read lets both kinds pass: in the pass, the scan list and the search.
    {"FilterFallsBackToBothKinds", "WifiIsReadyForProfile",
     [](sim::WifiProfile& p, sim::WifiNetwork& n, sim::WifiAdapter& a) {
       p.networkKind = 2;
       n.networkKind = 2;
       a.readyFilter = 3;
     },
     false, "MatchFound: Found network for Profile [Cafe]", true},
    {"FilterFallsBackToBothKindsForTheLastProfile", "WifiIsReadyForProfile",
     [](sim::WifiProfile& p, sim::WifiNetwork& n, sim::WifiAdapter& a) {
       p.networkKind = 2;
       n.networkKind = 2;
       a.readyFilter = 3;
     },
     true, "Applying last profile: Cafe", true},
    // An adapter mode that cannot be read is 6: network type 1 passes, type 3 does not.
    {"AdapterModeSixTakesType1", "WifiGetAdapterMode",
     [](sim::WifiProfile&, sim::WifiNetwork& n, sim::WifiAdapter& a) {
       n.networkType = 1;
       a.adapterMode = 2;
     },
     false, "MatchFound: Found network for Profile [Cafe]", true},
    {"AdapterModeSixRefusesType3", "WifiGetAdapterMode",
     [](sim::WifiProfile&, sim::WifiNetwork& n, sim::WifiAdapter& a) {
       n.networkType = 3;
       a.adapterMode = 3;
     },
     false, "-----Exiting MatchFound----", false},
    {"AdapterModeSixForTheLastProfile", "WifiGetAdapterMode",
     [](sim::WifiProfile&, sim::WifiNetwork& n, sim::WifiAdapter& a) {
       n.networkType = 1;
       a.adapterMode = 2;
     },
     true, "Applying last profile: Cafe", true},
    {"AdapterModeSixRefusesType3ForTheLastProfile", "WifiGetAdapterMode",
     [](sim::WifiProfile&, sim::WifiNetwork& n, sim::WifiAdapter& a) {
       n.networkType = 3;
       a.adapterMode = 3;
     },
     true, "Network not available - skipping last profile: Cafe", false},
    // No scan list: an empty scan cache, and the search still runs.
    {"ScanListEmptiesTheCache", "WifiGetScanList", [](sim::WifiProfile&, sim::WifiNetwork&, sim::WifiAdapter&) {}, true,
     "Network not available - skipping last profile: Cafe", false},
    // A record that cannot be read from the suite database is not applied.
    {"ProfileRecordIsNotApplied", "WifiGetProfileForApply",
     [](sim::WifiProfile&, sim::WifiNetwork&, sim::WifiAdapter&) {}, false,
     "AutoApply -- Profile Cafe - Unable to retrieve profile from database", false},
};

INSTANTIATE_TEST_SUITE_P(Pass, UnreadValueTest, ::testing::ValuesIn(kUnread),
                         [](const ::testing::TestParamInfo<UnreadCase>& testInfo) { return testInfo.param.name; });

TEST_F(PassTest, AFilterThatKeepsNothingLeavesTheLastProfileOutOfRange) {
  sim::WifiProfile home = Profile("Home", "HomeNet");
  AddProfile(home);
  AddNetwork(Network("HomeNet"));
  SetLastApplied(home);
  SetAdapter([](sim::WifiAdapter& a) { a.readyFilter = 2; });
  RunFirstPass();
  EXPECT_TRUE(TracesInOrder({"Scanned networks found : 1\n", "Network not available - skipping last profile: Home",
                             "InitiateAutoConnection - Looking for a matching profile or stealth profile.",
                             "-----Entering MatchFound----", "MatchFound: Profile [Home] is lastApplyProfile.",
                             "-----Exiting MatchFound----"}));
  EXPECT_TRUE(AppliedNames().empty());
}

TEST_F(PassTest, WithoutAnAdapterRecordThePassEndsAtOnce) {
  // No adapter in a usable state: the adapter object has no record.
  SetAdapter([](sim::WifiAdapter& a) { a.stateWord = 0; });
  AddProfile(Profile("Home", "HomeNet"));
  AddNetwork(Network("HomeNet"));
  ASSERT_EQ(Run(), 1);
  World().RunFor(kFirstPassMs + 100);
  EXPECT_EQ(CountTrace("InitiateAutoConnection -- Begin"), 1u);
  const auto traces = TraceTexts();
  bool invalid = false;
  for (const auto& t : traces) invalid = invalid || t.rfind("Invalid parameter. pWlanAdapter ", 0) == 0;
  EXPECT_TRUE(invalid);
  EXPECT_TRUE(Calls("WifiGetAdapterState").empty());
  // Without an adapter record there is nothing to signal the pass to.
  EXPECT_TRUE(Calls("WifiNotifyAutoApply").empty());
}

}  // namespace
}  // namespace autoapplytest
