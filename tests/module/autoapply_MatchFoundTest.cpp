// The search for a matching profile: security, BSSID, network type against the adapter mode,
// the network-kind filter, the last profile's name, and a single apply.
#include <functional>
#include <string>
#include <vector>

#include "autoapply_World.h"

namespace autoapplytest {
namespace {

class MatchFoundTest : public AutoApplyTest {};

// One deviation from a profile and network that match. An empty function leaves its part
// unchanged, so the first case, with three of them, is the matching base itself.
struct MatchCase {
  const char* name;
  std::function<void(sim::WifiProfile&)> profile;
  std::function<void(sim::WifiNetwork&)> network;
  std::function<void(sim::WifiAdapter&)> adapter;
  bool applied;
};

class MatchTableTest : public AutoApplyTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchTableTest, AppliesTheCandidateOnlyWhenItsNetworkMatches) {
  const MatchCase& c = GetParam();
  sim::WifiProfile cafe = Profile("Cafe", "CafeNet");
  // The second argument becomes the last byte of the access point's address: 0x5F gives
  // 001122AABB5F, the address the BSSID cases compare with.
  sim::WifiNetwork net = Network("CafeNet", 0x5F);
  // The changes have to be made before the profile and the network are added to the world below.
  if (c.profile) c.profile(cafe);
  if (c.network) c.network(net);
  if (c.adapter) SetAdapter(c.adapter);
  AddProfile(cafe);
  AddNetwork(net);
  // The answer is prepared for the refused cases too. If the module applied the profile by
  // mistake, the apply would succeed and show up in AppliedNames().
  Answer("Cafe", sim::ApplyOutcome::LinkUp);

  RunFirstPass();

  // No last profile: the search runs with an empty name.
  EXPECT_TRUE(TracesInOrder({"WifiGetLastAppliedProfile failed", "-----Entering MatchFound----"}));
  const auto events = TraceEvents();
  ASSERT_FALSE(events.empty());
  // The event may stand anywhere among the others, so the whole list is searched for one with the
  // right text, type and event id together.
  bool failedLast = false;
  for (const auto& e : events) {
    failedLast = failedLast || (e.text == "Failed to get last profile!" && e.type == 64 && e.eventId == 0x46BFC);
  }
  EXPECT_TRUE(failedLast);

  if (c.applied) {
    EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Cafe"});
    // A link that comes up ends the wait with RetVal 0; the test with failing profiles further
    // down shows 1.
    EXPECT_TRUE(TracesInOrder({"MatchFound: Found network for Profile [Cafe]", "Profile CafeNet is a good match.",
                               "ApplyAndWait -- Begin -- Applying Profile Cafe ",
                               "ApplyAndWait -- End -- Profile Cafe, RetVal 0", "-----Exiting MatchFound----"}));
  } else {
    EXPECT_TRUE(AppliedNames().empty());
    EXPECT_TRUE(TraceAbsent("MatchFound: Found network for Profile [Cafe]"));
    // The search has to be entered and left in the refused cases as well. Otherwise a pass that
    // never searched would look like a correct refusal.
    EXPECT_TRUE(TracesInOrder({"-----Entering MatchFound----", "-----Exiting MatchFound----"}));
  }
}

// Sets the privacy flag together with the offered methods. With both masks 0 the network is still
// a secured one, which is enough to turn an open profile away.
void Secured(sim::WifiNetwork& n, std::uint32_t authCaps, std::uint32_t cipherCaps) {
  n.privacy = 1;
  n.authCaps = authCaps;
  n.cipherCaps = cipherCaps;
}

// Besides security, the cases pin the radio and the kind. Network type 3 is taken in adapter mode
// 3 and refused in mode 1, and type 4 is refused. Kind 2 passes filter 4 but not filter 3, and
// profile and network must be of the same kind. A BSSID matches in either case of its letters; an
// SSID does not.
const MatchCase kMatchCases[] = {
    {"OpenProfileOpenNetwork", nullptr, nullptr, nullptr, true},
    {"SecuredProfileOpenNetwork", [](sim::WifiProfile& p) { p.encryption = 4; }, nullptr, nullptr, false},
    {"OpenProfileSecuredNetwork", nullptr, [](sim::WifiNetwork& n) { Secured(n, 0, 0); }, nullptr, false},
    {"AuthenticationAndCipherBitsPresent",
     [](sim::WifiProfile& p) {
       // The masks have one bit for each method, at the position of the profile's number: 5
       // belongs to 1 << 5 = 0x20, for the cipher as for the authentication.
       p.encryption = 5;
       p.authentication = 5;
     },
     [](sim::WifiNetwork& n) { Secured(n, 0x20, 0x20); }, nullptr, true},
    {"AuthenticationBitMissing",
     [](sim::WifiProfile& p) {
       // The cipher bit 0x20 is still offered. Only the authentication differs, as the network has
       // 0x40, the bit of method 6.
       p.encryption = 5;
       p.authentication = 5;
     },
     [](sim::WifiNetwork& n) { Secured(n, 0x40, 0x20); }, nullptr, false},
    {"CipherBitMissing",
     [](sim::WifiProfile& p) {
       // The other way round: 0x40 covers authentication 6, but the cipher mask 0x02 lacks the bit
       // for encryption 6. One missing bit is enough for a refusal.
       p.encryption = 6;
       p.authentication = 6;
     },
     [](sim::WifiNetwork& n) { Secured(n, 0x40, 0x02); }, nullptr, false},
    {"BssidOfTheAccessPointLowerCase", [](sim::WifiProfile& p) { p.bssidText = "001122aabb5f"; }, nullptr, nullptr,
     true},
    {"BssidOfTheAccessPointUpperCase", [](sim::WifiProfile& p) { p.bssidText = "001122AABB5F"; }, nullptr, nullptr,
     true},
    {"BssidOfAnotherAccessPoint", [](sim::WifiProfile& p) { p.bssidText = "001122AABB60"; }, nullptr, nullptr, false},
    {"NetworkTypeTheAdapterModeTakes", nullptr, [](sim::WifiNetwork& n) { n.networkType = 3; },
     [](sim::WifiAdapter& a) { a.adapterMode = 3; }, true},
    {"NetworkTypeTheAdapterModeRefuses", nullptr, [](sim::WifiNetwork& n) { n.networkType = 3; },
     [](sim::WifiAdapter& a) { a.adapterMode = 1; }, false},
    {"NetworkTypeUnknown", nullptr, [](sim::WifiNetwork& n) { n.networkType = 4; }, nullptr, false},
    {"KindTwoUnderFilterFour", [](sim::WifiProfile& p) { p.networkKind = 2; },
     [](sim::WifiNetwork& n) { n.networkKind = 2; }, [](sim::WifiAdapter& a) { a.readyFilter = 4; }, true},
    {"KindTwoUnderFilterThree", [](sim::WifiProfile& p) { p.networkKind = 2; },
     [](sim::WifiNetwork& n) { n.networkKind = 2; }, [](sim::WifiAdapter& a) { a.readyFilter = 3; }, false},
    {"ProfileKindDiffersFromNetworkKind", [](sim::WifiProfile& p) { p.networkKind = 2; }, nullptr, nullptr, false},
    {"SsidDiffersInCase", [](sim::WifiProfile& p) { p.ssid = "cafenet"; }, nullptr, nullptr, false},
};

// GoogleTest builds the test names from these strings, so each must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MatchFound, MatchTableTest, ::testing::ValuesIn(kMatchCases),
                         [](const ::testing::TestParamInfo<MatchCase>& testInfo) { return testInfo.param.name; });

TEST_F(MatchFoundTest, TheFirstCandidateInRangeIsApplied) {
  AddProfile(Profile("Far", "FarNet"));
  AddProfile(Profile("Near1", "Near1Net"));
  AddProfile(Profile("Near2", "Near2Net"));
  // The networks are added in the opposite order to the profiles, so Near1 can win only through
  // its place in the profile list. Far stands before it but has no network in range.
  AddNetwork(Network("Near2Net", 2));
  AddNetwork(Network("Near1Net", 1));
  RunFirstPass();
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Near1"});
}

// The last profile gets the first try. When it fails, the search passes over its name and stops
// after one other candidate, even though that fails as well; the next attempt has to wait for a
// later pass.
TEST_F(MatchFoundTest, AfterTheLastProfileFailedItsNameIsSkippedAndOneOtherIsApplied) {
  HomeAndCafe();
  AnswerAll(sim::ApplyOutcome::LinkDown, 300);

  RunFirstPass();

  EXPECT_TRUE(TracesInOrder({
      "Applying last profile: Home",
      "AutoApply -- Profile Home - Rcvd PROFILE_FAIL.",
      "ApplyAndWait -- End -- Profile Home, RetVal 1",
      "InitiateAutoConnection - Looking for a matching profile or stealth profile.",
      "-----Entering MatchFound----",
      "MatchFound: Profile [Home] is lastApplyProfile.",
      "MatchFound: Found network for Profile [Cafe]",
      "AutoApply -- Profile Cafe - Rcvd PROFILE_FAIL.",
      "ApplyAndWait -- End -- Profile Cafe, RetVal 1",
      "-----Exiting MatchFound----",
  }));
  // One apply for the last profile and one for the search, whatever their outcome.
  EXPECT_EQ(AppliedNames(), (std::vector<std::string>{"Home", "Cafe"}));
  // Neither profile got a link, so no new last profile is stored.
  EXPECT_TRUE(LastProfilesSet().empty());
}

TEST_F(MatchFoundTest, ALastProfileOutOfRangeIsStillSkippedBySearch) {
  sim::WifiProfile home = Profile("Home", "HomeNet");
  home.bssidText = "001122AABB09";  // the access point in range is another one
  AddProfile(home);
  AddNetwork(Network("HomeNet", 1));
  // Home is out of reach because its BSSID ends in 09 while the access point in range ends in 01.
  // It is skipped without an apply, and the search then leaves it out by name, not because of the
  // address.
  SetLastApplied(home);
  RunFirstPass();
  EXPECT_TRUE(TracesInOrder({"Network not available - skipping last profile: Home",
                             "MatchFound: Profile [Home] is lastApplyProfile.", "-----Exiting MatchFound----"}));
  EXPECT_TRUE(AppliedNames().empty());
}

// The change is made to the last applied profile only; the filter is the adapter's readyFilter for
// the pass.
struct RuledOutCase {
  const char* name;
  std::function<void(sim::WifiProfile&)> change;
  std::uint32_t filter;
};

class LastProfileRuledOutTest : public AutoApplyTest, public ::testing::WithParamInterface<RuledOutCase> {};

// A last profile that is ruled out before the try counts as no last profile for the search. Its
// name is then not skipped, and the stored profile of the same name can still be applied, unlike
// the one out of range above.
TEST_P(LastProfileRuledOutTest, IsNotTriedAndTheSearchDoesNotSkipItsName) {
  const RuledOutCase& c = GetParam();
  sim::WifiProfile home = Profile("Home", "HomeNet");
  AddProfile(home);
  AddNetwork(Network("HomeNet"));
  // A copy, so the profile in the store keeps its original fields and stays a valid candidate for
  // the search.
  sim::WifiProfile last = home;
  c.change(last);
  SetLastApplied(last);
  SetAdapter([&](sim::WifiAdapter& a) { a.readyFilter = c.filter; });
  RunFirstPass();
  EXPECT_TRUE(TracesInOrder({"Last Profile applied was Home", "-----Entering MatchFound----"}));
  EXPECT_TRUE(TraceAbsent("Applying last profile: Home"));
  EXPECT_TRUE(TraceAbsent("MatchFound: Profile [Home] is lastApplyProfile."));
  // Under filter 4 no kind-1 network is kept, so the search finds nothing either.
  EXPECT_EQ(AppliedNames().size(), c.filter == 1 ? 1u : 0u);
}

// In the first two cases a field of the last profile rules it out, and filter 1 lets the search
// apply the stored one. In the third the filter does it: kind 1 does not pass filter 4, for the
// last profile or for the search.
const RuledOutCase kRuledOut[] = {
    {"AutoConnectFieldZero", [](sim::WifiProfile& p) { p.autoConnectAllowed = 0; }, 1},
    {"BlockedFieldOne", [](sim::WifiProfile& p) { p.autoConnectBlocked = 1; }, 1},
    {"KindOneUnderFilterFour", [](sim::WifiProfile& p) { p.networkKind = 1; }, 4},
};

INSTANTIATE_TEST_SUITE_P(MatchFound, LastProfileRuledOutTest, ::testing::ValuesIn(kRuledOut),
                         [](const ::testing::TestParamInfo<RuledOutCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace autoapplytest
