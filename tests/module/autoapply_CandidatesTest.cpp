// The candidate list of a pass: which preferred lists are read, in which order, and which
// entries the administrator's settings rule out. Every candidate here is hidden, so the
// active-scan request shows the candidate list in order.
#include <string>
#include <vector>

#include "autoapply_World.h"

namespace autoapplytest {
namespace {

// Fixture that makes the candidate list visible. AddHidden() stores profiles whose SSID is their
// name plus "Net", RunFirstPass() runs one pass, and ActiveScans() then gives the SSIDs the pass
// asked for, which the tests compare with Ssids() of the expected names. KindsReadByThePass() adds
// which lists were read at all, as a list can be read and still give no candidate.
class CandidatesTest : public AutoApplyTest {
 protected:
  static void AddHidden(const std::string& name, std::uint32_t type,
                        std::function<void(sim::WifiProfile&)> change = {}) {
    sim::WifiProfile p = Profile(name, name + "Net", type);
    p.hidden = 1;
    // The change comes after the defaults and before the profile is stored, so a test can override
    // any field, even the hidden flag.
    if (change) change(p);
    AddProfile(p);
  }
  // The kinds of the preferred lists the pass read (the calls after its 1030 signal).
  std::vector<std::string> KindsReadByThePass() {
    // Preferred lists are also read outside a pass. Comparing with the time of the signal drops
    // the earlier reads; a read at the very same moment still counts.
    const sim::Ms passStart = TimeOfCall("WifiNotifyAutoApply");
    std::vector<std::string> kinds;
    for (const auto& call : Calls("WifiGetPreferredProfileList")) {
      if (call.t >= passStart) kinds.push_back(call.Arg("kinds"));
    }
    return kinds;
  }
  static std::vector<std::string> Ssids(const std::vector<std::string>& names) {
    std::vector<std::string> ssids;
    for (const auto& n : names) ssids.push_back(n + "Net");
    return ssids;
  }
  // The kinds are added in the reverse of the order in which the pass takes them, so an expected
  // order cannot come about through the order of adding.
  void AddAllKinds() {
    AddHidden("User1", sim::kProfileUser);
    AddHidden("User2", sim::kProfileUser);
    AddHidden("Sso1", sim::kProfileSingleSignOn);
    AddHidden("Sso2", sim::kProfileSingleSignOn);
    AddHidden("Gp1", sim::kProfileGroupPolicy);
  }
};

// Kind 16 is group policy, 4 single sign-on and 1 user. Without policy 416 the list of kind 4 is
// not even read.
TEST_F(CandidatesTest, GroupPolicyThenUserWithoutTheSingleSignOnPolicy) {
  AddAllKinds();
  RunFirstPass();
  EXPECT_EQ(KindsReadByThePass(), (std::vector<std::string>{"16", "1"}));
  EXPECT_EQ(ActiveScans(), (std::vector<std::vector<std::string>>{Ssids({"Gp1", "User1", "User2"})}));
}

TEST_F(CandidatesTest, SingleSignOnBetweenGroupPolicyAndUserWhenThePolicyIsOn) {
  AddAllKinds();
  Wifi().SetPolicy(416, 1);
  RunFirstPass();
  EXPECT_EQ(KindsReadByThePass(), (std::vector<std::string>{"16", "4", "1"}));
  EXPECT_EQ(ActiveScans(), (std::vector<std::vector<std::string>>{Ssids({"Gp1", "Sso1", "Sso2", "User1", "User2"})}));
}

TEST_F(CandidatesTest, ConnectivityPolicyTwoTakesOneSingleSignOnProfileAndNoUserProfile) {
  AddAllKinds();
  Wifi().SetPolicy(416, 1);
  // With the value 2 the single sign-on list is still read, but only its first profile is taken:
  // Sso1 stays and Sso2 drops out. The user list is not read at all.
  Wifi().SetSetting(209, 2);
  RunFirstPass();
  EXPECT_TRUE(TracesInOrder(
      {"Retrieving preferred profile list!", "Skipping user profiles for AutoApply: dwPfConnectivity 2"}));
  EXPECT_EQ(KindsReadByThePass(), (std::vector<std::string>{"16", "4"}));
  EXPECT_EQ(ActiveScans(), (std::vector<std::vector<std::string>>{Ssids({"Gp1", "Sso1"})}));
}

TEST_F(CandidatesTest, ConnectivityPolicyOneTakesEverySingleSignOnProfileAndNoUserProfile) {
  AddAllKinds();
  Wifi().SetPolicy(416, 1);
  // The value 1 shuts out the user profiles just as 2 does, but puts no limit on the single
  // sign-on profiles.
  Wifi().SetSetting(209, 1);
  RunFirstPass();
  EXPECT_EQ(KindsReadByThePass(), (std::vector<std::string>{"16", "4"}));
  EXPECT_EQ(ActiveScans(), (std::vector<std::vector<std::string>>{Ssids({"Gp1", "Sso1", "Sso2"})}));
}

TEST_F(CandidatesTest, ConnectivityPolicyWithoutSingleSignOnPolicyKeepsUserProfiles) {
  AddAllKinds();
  // The same value 2 as above, but with policy 416 off it has no effect: the user profiles stay
  // and the trace about skipping them is absent.
  Wifi().SetSetting(209, 2);
  RunFirstPass();
  EXPECT_TRUE(TraceAbsent("Skipping user profiles for AutoApply: dwPfConnectivity 2"));
  EXPECT_EQ(ActiveScans(), (std::vector<std::vector<std::string>>{Ssids({"Gp1", "User1", "User2"})}));
}

// Eleven profiles go in and three come out. Setting 208 removes EAP type 2, for the group-policy
// profile Gp2x as well. With setting 210 at 2, authentication 2 passes without 802.1X and 6 passes
// with it, while 3 and 5 without it and 1 and 2 with it are dropped. The profiles marked as
// excluded or not enabled go too.
TEST_F(CandidatesTest, EapTypesDisabledAndSetting210RuleProfilesOut) {
  Wifi().SetSetting(208, 0x02);  // EAP type 2
  Wifi().SetSetting(210, 2);
  auto eap = [](std::uint32_t type) {
    return [type](sim::WifiProfile& p) {
      p.is8021x = 1;
      p.eapType = type;
      p.authentication = 4;
    };
  };
  auto auth = [](std::uint32_t value, std::uint32_t dot1x) {
    return [value, dot1x](sim::WifiProfile& p) {
      p.authentication = value;
      p.is8021x = dot1x;
      // EAP type 3 is not switched off by setting 208, as Eap3 shows, so these profiles are judged
      // by setting 210 alone.
      p.eapType = 3;
    };
  };
  AddHidden("Eap2", sim::kProfileUser, eap(2));
  AddHidden("Eap3", sim::kProfileUser, eap(3));
  AddHidden("Auth3", sim::kProfileUser, auth(3, 0));
  AddHidden("Auth5", sim::kProfileUser, auth(5, 0));
  AddHidden("Auth2", sim::kProfileUser, auth(2, 0));
  AddHidden("Auth2x", sim::kProfileUser, auth(2, 1));
  AddHidden("Auth1x", sim::kProfileUser, auth(1, 1));
  AddHidden("Auth6x", sim::kProfileUser, auth(6, 1));
  AddHidden("Excluded", sim::kProfileUser, [](sim::WifiProfile& p) { p.listExcluded = 1; });
  AddHidden("Disabled", sim::kProfileUser, [](sim::WifiProfile& p) { p.listEnabled = 0; });
  AddHidden("Gp2x", sim::kProfileGroupPolicy, eap(2));
  RunFirstPass();
  EXPECT_EQ(ActiveScans(), (std::vector<std::vector<std::string>>{Ssids({"Eap3", "Auth2", "Auth6x"})}));
}

TEST_F(CandidatesTest, SeventyHiddenCandidatesGiveAnActiveScanOfTheFirst64) {
  std::vector<std::string> first64;
  for (int i = 0; i < 70; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "H%02d", i);
    AddHidden(name, sim::kProfileUser);
    // H00 to H63 make up the 64 entries. H64 is the first one left out, which is why the traces of
    // exactly these two neighbours are checked at the end.
    if (i < 64) first64.push_back(std::string(name) + "Net");
  }
  RunFirstPass();
  const auto scans = ActiveScans();
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0], first64);
  EXPECT_EQ(Calls("WifiGetActiveScanList")[0].Arg("count"), "64");
  EXPECT_EQ(CountTrace("MatchFound -adding network for inclusion in active scan: H63Net "), 1u);
  EXPECT_EQ(CountTrace("MatchFound -adding network for inclusion in active scan: H64Net "), 0u);
}

// Both sides are hidden here, the profile and the network. The network counts as found because the
// active scan asked for its SSID by name.
TEST_F(CandidatesTest, AHiddenNetworkIsFoundOnlyThroughTheActiveScan) {
  AddHidden("Attic", sim::kProfileUser);
  sim::WifiNetwork attic = Network("AtticNet");
  attic.hidden = true;
  AddNetwork(attic);
  RunFirstPass();
  EXPECT_TRUE(TracesInOrder({"Scanned networks found : 1\n", "MatchFound: Found network for Profile [Attic]"}));
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Attic"});
}

TEST_F(CandidatesTest, NoActiveScanWithoutHiddenCandidates) {
  AddProfile(Profile("Home", "HomeNet"));
  RunFirstPass();
  EXPECT_TRUE(Calls("WifiGetActiveScanList").empty());
}

TEST_F(CandidatesTest, AFailedActiveScanIsTracedAndThePassGoesOn) {
  // This hidden profile is there only to make the pass request an active scan, which then fails.
  // The visible Home does not depend on it and is still applied.
  AddHidden("Attic", sim::kProfileUser);
  AddProfile(Profile("Home", "HomeNet"));
  AddNetwork(Network("HomeNet"));
  World().InjectFault("WifiGetActiveScanList", FailWith(31));
  RunFirstPass();
  EXPECT_TRUE(TracesInOrder({"WifiGetActiveScanList - Failure", "Scanned networks found : 1\n"}));
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Home"});
}

TEST_F(CandidatesTest, AListThatCannotBeReadLeavesTheOthers) {
  AddAllKinds();
  Wifi().SetPolicy(416, 1);
  // The suffix limits the fault to the list of kind 4. Policy 416 is on so that this list is read;
  // the result is the same as if there were no single sign-on profiles.
  World().InjectFault("WifiGetPreferredProfileList:4", FailWith(0x80004005));
  RunFirstPass();
  EXPECT_EQ(ActiveScans(), (std::vector<std::vector<std::string>>{Ssids({"Gp1", "User1", "User2"})}));
}

TEST_F(CandidatesTest, AProfileManagerThatDoesNotOpenGivesNoCandidates) {
  AddAllKinds();
  RunFirstPass();
  // The first pass has already read the lists, so the second is judged by the count not growing.
  // The fault is set between the two because the first needs a working profile manager.
  const std::size_t before = Calls("WifiGetPreferredProfileList").size();
  World().InjectFault("WifiCmdInitProfMgr", FailWith(0x80004005));
  ASSERT_TRUE(RunUntilPassesEnded(2));
  EXPECT_EQ(Calls("WifiGetPreferredProfileList").size(), before);
  EXPECT_EQ(ActiveScans().size(), 1u);  // only the first pass had candidates
}

}  // namespace
}  // namespace autoapplytest
