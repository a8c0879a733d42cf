// The decision rules of automatic connection: candidate lists, policy, security, BSSID,
// network type and network kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "autoapply/AutoConnection.h"

namespace {

using vendor::PreferredEntry;
using vendor::ProfileRecord;
using vendor::ScanEntry;
using zoro::CandidatePolicy;

// Checks the connection rules as functions over fixed-layout records, with no simulated world.
// Candidate and Network hold readable fields whose defaults match each other, and their Entry
// methods write those fields into the preferred and scan records that the rules read. A test
// changes just the fields it is about, so a refusal can be traced to them. Entry returns a
// snapshot: changing a field afterwards does not alter a record or a list already made from it.
// The later tests build whole lists with MakeList and compare the surviving entries by name.
struct Candidate {
  std::string name = "Home";
  std::string ssid = "Home";
  std::string bssid;
  plat::DWORD encryption = 1;
  plat::DWORD authentication = 1;
  plat::DWORD kind = 1;
  plat::DWORD type = 1;
  plat::DWORD eap = 0;
  plat::DWORD uses8021x = 0;
  plat::DWORD hidden = 0;
  plat::DWORD mustBeZero = 0;
  plat::DWORD mustBeNonZero = 1;

  PreferredEntry Entry() const {
    PreferredEntry e;
    e.SetText(PreferredEntry::kName, PreferredEntry::kNameSize, name);
    e.SetText(PreferredEntry::kSsid, PreferredEntry::kSsidSize, ssid);
    e.SetText(PreferredEntry::kBssid, PreferredEntry::kBssidSize, bssid);
    e.SetU32(PreferredEntry::kEncryption, encryption);
    e.SetU32(PreferredEntry::kAuthentication, authentication);
    e.SetU32(PreferredEntry::kNetworkKind, kind);
    e.SetU32(PreferredEntry::kProfileType, type);
    e.SetU32(PreferredEntry::kEapType, eap);
    e.SetU32(PreferredEntry::k8021x, uses8021x);
    e.SetU32(PreferredEntry::kHidden, hidden);
    e.SetU32(PreferredEntry::kMustBeZero, mustBeZero);
    e.SetU32(PreferredEntry::kMustBeNonZero, mustBeNonZero);
    return e;
  }
};

// The scan side of the pair. An untouched Network is open (privacy 0) and suits an untouched
// Candidate (encryption 1), with the same SSID and kind, as long as the adapter mode accepts type
// 1, as modes 1 and 6 do.
struct Network {
  std::string ssid = "Home";
  std::uint8_t bssid[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
  plat::DWORD type = 1;
  plat::DWORD kind = 1;
  plat::DWORD privacy = 0;
  plat::DWORD authCaps = 0;
  plat::DWORD cipherCaps = 0;

  ScanEntry Entry() const {
    ScanEntry e;
    e.SetText(ScanEntry::kSsid, ScanEntry::kSsidSize, ssid);
    // Six raw bytes here, while the candidate holds its BSSID as hexadecimal text, so the lookup
    // has to compare two different forms.
    std::memcpy(e.data() + ScanEntry::kBssid, bssid, 6);
    e.SetU32(ScanEntry::kNetworkType, type);
    e.SetU32(ScanEntry::kNetworkKind, kind);
    e.SetU32(ScanEntry::kPrivacy, privacy);
    e.SetU32(ScanEntry::kAuthCaps, authCaps);
    e.SetU32(ScanEntry::kCipherCaps, cipherCaps);
    return e;
  }
};

// A preferred list as the profile manager returns it: a signed count, then the entries.
std::vector<std::uint8_t> MakeList(std::int32_t count, const std::vector<PreferredEntry>& entries) {
  // The layout is a 4-byte count followed by entries of kSize bytes: entry i starts at 4 + i *
  // kSize, so the second one starts at 4 + kSize.
  std::vector<std::uint8_t> list(4 + entries.size() * PreferredEntry::kSize);
  // The count is written as given and not taken from entries.size(), which lets a test pass a
  // negative or zero count in front of a real entry.
  std::memcpy(list.data(), &count, 4);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(list.data() + 4 + i * PreferredEntry::kSize, entries[i].data(), PreferredEntry::kSize);
  }
  return list;
}

std::vector<std::string> Names(const std::vector<PreferredEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.Name());
  return names;
}

// ---- security --------------------------------------------------------------------------

struct SecurityCase {
  // The first two values go to the candidate, the other three to the scanned network.
  plat::DWORD encryption, authentication, privacy, authCaps, cipherCaps;
  bool match;
};

TEST(SecurityMatches, PrivacyAuthenticationAndCipherBits) {
  // Authentication 3 needs bit 0x02, 4 needs 0x04, 5 needs 0x20 and 6 needs 0x40, while 2 and 7
  // pass with no bit set. 0xFD is every bit of the byte except 0x02, so it still fails
  // authentication 3. For ciphers, encryption 4 takes 0x40 or 0x02 and 5 takes 0x40 or 0x20, where
  // one bit is enough; 6 takes 0x04 and 7 takes 0x10.
  const SecurityCase cases[] = {
      // privacy: an open network only for encryption 1, a protected one never for 1
      {1, 1, 0, 0, 0, true},
      {1, 1, 1, 0, 0, false},
      {2, 1, 0, 0, 0, false},
      {2, 1, 1, 0, 0, true},
      // authentication capability bits
      {2, 3, 1, 0x02, 0, true},
      {2, 3, 1, 0xFD, 0, false},
      {2, 4, 1, 0x04, 0, true},
      {2, 4, 1, 0x02, 0, false},
      {2, 5, 1, 0x20, 0, true},
      {2, 5, 1, 0x40, 0, false},
      {2, 6, 1, 0x40, 0, true},
      {2, 6, 1, 0x20, 0, false},
      {2, 2, 1, 0, 0, true},
      {2, 7, 1, 0, 0, true},
      // cipher capability bits
      {4, 1, 1, 0, 0x40, true},
      {4, 1, 1, 0, 0x02, true},
      {4, 1, 1, 0, 0x20, false},
      {5, 1, 1, 0, 0x40, true},
      {5, 1, 1, 0, 0x20, true},
      {5, 1, 1, 0, 0x02, false},
      {6, 1, 1, 0, 0x04, true},
      {6, 1, 1, 0, 0x40, false},
      {7, 1, 1, 0, 0x10, true},
      {7, 1, 1, 0, 0x04, false},
      {3, 1, 1, 0, 0, true},
      // both tests at once
      {5, 5, 1, 0x20, 0x20, true},
      {5, 5, 1, 0x20, 0x04, false},
      {5, 5, 1, 0x04, 0x20, false},
  };
  for (const auto& c : cases) {
    Candidate cand;
    cand.encryption = c.encryption;
    cand.authentication = c.authentication;
    Network net;
    net.privacy = c.privacy;
    net.authCaps = c.authCaps;
    net.cipherCaps = c.cipherCaps;
    EXPECT_EQ(zoro::SecurityMatches(cand.Entry(), net.Entry()), c.match ? 1 : 0)
        << "encryption " << c.encryption << " authentication " << c.authentication << " privacy " << c.privacy
        << " auth caps " << c.authCaps << " cipher caps " << c.cipherCaps;
  }
}

// ---- network type against adapter mode ---------------------------------------------------

TEST(FindScannedNetwork, NetworkTypeAgainstAdapterModeTable) {
  // Indexed by network type; each list holds the adapter modes that accept it. Type 1 in mode 4 is
  // accepted, type 3 in mode 6 is not, and types 0 and 4 suit no mode from 0 to 9.
  const std::vector<plat::DWORD> accepted[] = {{}, {1, 4, 6, 7, 8}, {2, 4, 5, 6, 7, 8}, {2, 3, 4, 5, 8}, {}};
  for (plat::DWORD type = 0; type <= 4; ++type) {
    for (plat::DWORD mode = 0; mode <= 9; ++mode) {
      const auto& modes = accepted[type];
      bool expected = std::find(modes.begin(), modes.end(), mode) != modes.end();
      Network net;
      net.type = type;
      zoro::CWlanAdapter adapter;
      // The only scan entry matches the default candidate in everything but type, so a miss can
      // come only from the type and mode rule.
      adapter.m_scanCache = {net.Entry()};
      plat::DWORD index = 99;
      EXPECT_EQ(zoro::FindScannedNetwork(&adapter, Candidate{}.Entry(), mode, &index), expected ? 1 : 0)
          << "type " << type << " mode " << mode;
      // The same table holds for the rule called directly, which ties the lookup's answer to it.
      EXPECT_EQ(zoro::NetworkTypeSuitsAdapterMode(type, mode), expected);
    }
  }
}

// ---- BSSID and SSID ---------------------------------------------------------------------

TEST(FindScannedNetwork, BssidTextEmptyOrTheAccessPointsAddressInEitherCase) {
  Network other;
  // The two access points differ only in the last byte, 0x60 against 0x5f, so a match on a shorter
  // prefix would pick the wrong one.
  other.bssid[5] = 0x60;
  Network wanted;
  zoro::CWlanAdapter adapter;
  // The wanted address stands second: an empty BSSID stops at index 0, and only a real address
  // comparison gets to index 1.
  adapter.m_scanCache = {other.Entry(), wanted.Entry()};

  struct Case {
    const char* bssid;
    bool found;
    plat::DWORD index;
  };
  const Case cases[] = {
      {"", true, 0},                // any access point with the SSID
      {"0a1b2c3d4e5f", true, 1},    // lower case
      {"0A1B2C3D4E5F", true, 1},    // upper case
      {"0A1b2C3d4E5f", true, 1},    // mixed
      {"0A1B2C3D4E60", true, 0},    // the other access point
      {"0A1B2C3D4E61", false, 0},   // no such access point
      {"0A1B2C3D4E", false, 0},     // a shortened address is no address
      {"X0A1B2C3D4E5F", false, 0},  // the address must stand at the start
  };
  for (const auto& c : cases) {
    Candidate cand;
    cand.bssid = c.bssid;
    plat::DWORD index = 77;
    EXPECT_EQ(zoro::FindScannedNetwork(&adapter, cand.Entry(), 6, &index), c.found ? 1 : 0) << c.bssid;
    // The index is compared only on a hit; what a miss leaves in it is not fixed by this test.
    if (c.found) {
      EXPECT_EQ(index, c.index) << c.bssid;
    }
  }
}

TEST(FindScannedNetwork, FirstEntryPassingAllTestsWins) {
  // Each of the first four entries breaks one test: SSID case, SSID length, security, and type 3,
  // which mode 1 does not accept.
  Network wrongSsid;
  wrongSsid.ssid = "home";  // byte comparison: case matters
  Network longer;
  longer.ssid = "Home2";
  Network wrongSecurity;
  // A protected network against encryption 1, which requires an open one.
  wrongSecurity.privacy = 1;
  Network wrongType;
  wrongType.type = 3;
  Network good;
  // This sets the address apart from the next entry's and has no effect on the match, because the
  // candidate names no BSSID.
  good.bssid[0] = 0x11;
  Network alsoGood;
  zoro::CWlanAdapter adapter;
  adapter.m_scanCache = {wrongSsid.Entry(), longer.Entry(), wrongSecurity.Entry(),
                         wrongType.Entry(), good.Entry(),   alsoGood.Entry()};
  plat::DWORD index = 0;
  ASSERT_EQ(zoro::FindScannedNetwork(&adapter, Candidate{}.Entry(), 1, &index), 1);
  // Entries 0 to 3 are refused, and 4 is returned although 5 would pass as well: the first match
  // in scan order wins, with no comparison between matches.
  EXPECT_EQ(index, 4u);

  // An empty scan and a null adapter both count as not found, so callers need no check of their
  // own before asking.
  adapter.m_scanCache.clear();
  EXPECT_EQ(zoro::FindScannedNetwork(&adapter, Candidate{}.Entry(), 1, &index), 0);
  EXPECT_EQ(zoro::FindScannedNetwork(nullptr, Candidate{}.Entry(), 1, &index), 0);
}

TEST(FindScannedNetwork, SsidFieldsAreReadWithinTheirSizeTerminatedOrNot) {
  // A 33-byte SSID field with no terminator on either side: compared over the field only.
  PreferredEntry cand = Candidate{}.Entry();
  // All 33 bytes are filled, so a reader looking for a terminator would run on into the BSSID
  // field and return 34 characters ending in "Z".
  std::memset(cand.data() + PreferredEntry::kSsid, 'A', PreferredEntry::kSsidSize);
  cand.data()[PreferredEntry::kBssid] = 'Z';  // the next field does not extend the SSID
  ScanEntry scan = Network{}.Entry();
  std::memset(scan.data() + ScanEntry::kSsid, 'A', ScanEntry::kSsidSize);
  zoro::CWlanAdapter adapter;
  adapter.m_scanCache = {scan};
  plat::DWORD index = 5;
  EXPECT_EQ(cand.Ssid(), std::string(33, 'A'));
  EXPECT_EQ(zoro::FindScannedNetwork(&adapter, cand, 6, &index), 0);  // 'Z…' BSSID text matches no address
  // Clearing the first byte makes the BSSID text empty again, which means any access point. The
  // SSIDs now decide alone, and they match.
  cand.data()[PreferredEntry::kBssid] = 0;
  EXPECT_EQ(zoro::FindScannedNetwork(&adapter, cand, 6, &index), 1);
  EXPECT_EQ(index, 0u);
}

// ---- network kind -------------------------------------------------------------------------

TEST(KeepSameNetworkKind, KindAgainstScanEntryAndFilter) {
  struct Case {
    plat::DWORD entryKind, scanKind, filter;
    bool kept;
  };
  // An entry stays when its kind equals the scanned one, that kind is 1 or 2, and the filter does
  // not exclude it: 4 excludes kind 1 and 3 excludes kind 2. Equal kinds are not enough, as 0 with
  // 0 and 3 with 3 are dropped. Filter 2 keeps kind 1 here, while FilterKeepsScanEntry refuses
  // every kind tested under filter 2.
  const Case cases[] = {
      {1, 1, 1, true}, {1, 1, 3, true},  {1, 1, 4, false}, {1, 1, 2, true},  {1, 2, 1, false}, {2, 2, 1, true},
      {2, 2, 4, true}, {2, 2, 3, false}, {2, 1, 1, false}, {0, 0, 1, false}, {3, 3, 1, false}, {0, 1, 1, false},
  };
  for (const auto& c : cases) {
    Candidate cand;
    cand.kind = c.entryKind;
    Network net;
    net.kind = c.scanKind;
    std::vector<PreferredEntry> entries{cand.Entry()};
    EXPECT_EQ(zoro::KeepSameNetworkKind(entries, net.Entry(), c.filter), c.kept ? 1 : 0)
        << c.entryKind << " " << c.scanKind << " " << c.filter;
    // The vector is edited in place, and the result tells whether anything is left in it.
    EXPECT_EQ(entries.size(), c.kept ? 1u : 0u);
  }

  Candidate a, b, c;
  a.name = "a";
  b.name = "b";
  b.kind = 2;
  c.name = "c";
  std::vector<PreferredEntry> entries{a.Entry(), b.Entry(), c.Entry()};
  Network kind1;
  // Two entries survive and the result is still 1: it is a flag, not a count.
  EXPECT_EQ(zoro::KeepSameNetworkKind(entries, kind1.Entry(), 1), 1);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"a", "c"}));
}

TEST(FilterKeepsScanEntry, FilterValues) {
  for (plat::DWORD kind : {0u, 1u, 2u, 3u}) {
    Network net;
    net.kind = kind;
    for (plat::DWORD filter : {0u, 1u, 2u, 3u, 4u, 5u}) {
      // Filter 1 lets every tested kind through, even 0 and 3. Filters 3 and 4 each want one exact
      // kind, and 0, 2 and 5 let nothing through.
      bool expected = filter == 1 || (filter == 3 && kind == 1) || (filter == 4 && kind == 2);
      EXPECT_EQ(zoro::FilterKeepsScanEntry(net.Entry(), filter), expected) << kind << " " << filter;
    }
  }
}

// ---- policy -------------------------------------------------------------------------------

TEST(IsProfileAllowedByPolicy, EapTypesDisabledAndItSetting210) {
  struct Case {
    plat::DWORD eapDisabled, it210, uses8021x, eap, authentication;
    bool allowed;
  };
  // EAP type n is looked up as bit n - 1 of the low byte: 0x24 has bits 2 and 5 set, so types 3
  // and 6 are refused and 4 passes. Type 0 has no bit and passes even with 0x1FF. When setting 210
  // is 2, the refused authentications depend on 802.1X: without it 3 and 5 are refused and 1 and 2
  // pass; with it 1 and 2 are refused and 4 and 6 pass.
  const Case cases[] = {
      {0, 0, 1, 1, 1, true},     {0x01, 0, 1, 1, 1, false},  // bit 0: EAP type 1
      {0x80, 0, 1, 8, 1, false},                             // bit 7: EAP type 8
      {0x80, 0, 1, 7, 1, true},  {0x24, 0, 1, 3, 1, false},  // bits 2 and 5: types 3 and 6
      {0x24, 0, 1, 6, 1, false}, {0x24, 0, 1, 4, 1, true},
      {0xFF, 0, 0, 3, 1, true},                           // without 802.1X the EAP type does not count
      {0x100, 0, 1, 9, 1, true},                          // only the low byte is read
      {0x1FF, 0, 1, 0, 1, true}, {0, 2, 0, 0, 3, false},  // IT setting 210 = 2
      {0, 2, 0, 0, 5, false},    {0, 2, 0, 0, 1, true},
      {0, 2, 0, 0, 2, true},     {0, 2, 1, 0, 1, false},
      {0, 2, 1, 0, 2, false},    {0, 2, 1, 0, 4, true},
      {0, 2, 1, 0, 6, true},     {0, 1, 1, 0, 3, true},  // other values of 210 forbid nothing
      {0, 3, 1, 0, 5, true},
  };
  for (const auto& c : cases) {
    CandidatePolicy policy;
    policy.dwEAPTypesDisabled = c.eapDisabled;
    policy.dwITSetting210 = c.it210;
    Candidate cand;
    cand.uses8021x = c.uses8021x;
    cand.eap = c.eap;
    cand.authentication = c.authentication;
    EXPECT_EQ(zoro::IsProfileAllowedByPolicy(cand.Entry(), policy), c.allowed ? 1 : 0)
        << std::hex << c.eapDisabled << std::dec << " 210=" << c.it210 << " 1x=" << c.uses8021x << " eap=" << c.eap
        << " auth=" << c.authentication;
  }
}

// ---- candidate lists ------------------------------------------------------------------------

TEST(CandidateListKinds, GroupPolicyFirstThenSingleSignOnThenUser) {
  struct Case {
    plat::DWORD pf, sso;
    std::vector<plat::DWORD> kinds;
  };
  // Kind 16 leads each list. Kind 4 is added when the single-sign-on policy is 1, and kind 1 drops
  // out only when connectivity is also non-zero: 0 and 1 give 16, 4, 1, while 2 and 1 give 16, 4.
  const Case cases[] = {
      {0, 0, {16, 1}}, {0, 1, {16, 4, 1}}, {1, 0, {16, 1}}, {2, 0, {16, 1}}, {1, 1, {16, 4}}, {2, 1, {16, 4}},
  };
  for (const auto& c : cases) {
    CandidatePolicy policy;
    policy.dwPfConnectivity = c.pf;
    policy.dwSSOPolicy = c.sso;
    EXPECT_EQ(zoro::CandidateListKinds(policy), c.kinds) << c.pf << " " << c.sso;
  }
}

TEST(AppendCandidates, EligibilityTypeAndPolicyTestsKeepListOrder) {
  // Between the two good entries stand five that each break one condition: type, SSID, the two
  // flags and the policy.
  Candidate gp1, wrongType, noSsid, flag152, flag156, forbidden, gp2;
  gp1.name = "gp1";
  gp1.type = 16;
  wrongType.name = "user-in-gp-list";
  wrongType.type = 1;
  noSsid.name = "no-ssid";
  noSsid.type = 16;
  noSsid.ssid = "";
  flag152.name = "152";
  flag152.type = 16;
  flag152.mustBeZero = 1;
  flag156.name = "156";
  flag156.type = 16;
  flag156.mustBeNonZero = 0;
  forbidden.name = "forbidden";
  forbidden.type = 16;
  // Authentication 5 without 802.1X is refused once setting 210 is 2, as set below.
  forbidden.authentication = 5;
  gp2.name = "gp2";
  gp2.type = 16;
  CandidatePolicy policy;
  policy.dwITSetting210 = 2;
  auto list = MakeList(7, {gp1.Entry(), wrongType.Entry(), noSsid.Entry(), flag152.Entry(), flag156.Entry(),
                           forbidden.Entry(), gp2.Entry()});

  Candidate existing;
  existing.name = "before";
  // An entry already in the vector shows that the call appends. It is of type 1 and still survives
  // a call for kind 16, so earlier entries are not tested again.
  std::vector<PreferredEntry> candidates{existing.Entry()};
  zoro::AppendCandidates(candidates, list.data(), 16, policy);
  EXPECT_EQ(Names(candidates), (std::vector<std::string>{"before", "gp1", "gp2"}));

  // The type test belongs to the group-policy list only.
  candidates.clear();
  // For kind 1 the type 16 entries are welcome too, while the SSID, flag and policy tests still
  // drop their four entries.
  zoro::AppendCandidates(candidates, list.data(), 1, policy);
  EXPECT_EQ(Names(candidates), (std::vector<std::string>{"gp1", "user-in-gp-list", "gp2"}));
}

TEST(AppendCandidates, SingleSignOnUnderConnectivityPolicyTwoTakesOnlyTheFirstEntry) {
  Candidate first, second;
  first.name = "sso1";
  first.type = 4;
  first.authentication = 5;  // forbidden by 210 = 2, but no policy test applies here
  second.name = "sso2";
  second.type = 4;
  auto list = MakeList(2, {first.Entry(), second.Entry()});

  CandidatePolicy policy;
  policy.dwPfConnectivity = 2;
  policy.dwSSOPolicy = 1;
  policy.dwITSetting210 = 2;
  std::vector<PreferredEntry> candidates;
  zoro::AppendCandidates(candidates, list.data(), 4, policy);
  EXPECT_EQ(Names(candidates), (std::vector<std::string>{"sso1"}));

  // An ineligible first entry gives no single-sign-on candidate at all.
  first.mustBeNonZero = 0;
  // The list has to be built again, because the earlier one holds a copy of the entry from before
  // the change. The second entry is eligible, yet it does not step in for the first.
  auto ineligibleFirst = MakeList(2, {first.Entry(), second.Entry()});
  candidates.clear();
  zoro::AppendCandidates(candidates, ineligibleFirst.data(), 4, policy);
  EXPECT_TRUE(candidates.empty());

  // Connectivity 1: every eligible, allowed entry.
  policy.dwPfConnectivity = 1;
  candidates.clear();
  // The original list again, where the first entry is eligible. The policy test now applies and
  // refuses its authentication 5, so only the second one is taken.
  zoro::AppendCandidates(candidates, list.data(), 4, policy);
  EXPECT_EQ(Names(candidates), (std::vector<std::string>{"sso2"}));
}

TEST(AppendCandidates, NegativeOrZeroCountIsEmpty) {
  Candidate one;
  // Read as unsigned, -1 would be more than four billion entries and the walk would run far past
  // the buffer.
  for (std::int32_t count : {-1, -70000, 0}) {
    // One good entry stands behind the count, so an implementation that ignored the count would
    // add it and fail.
    auto list = MakeList(count, {one.Entry()});
    std::vector<PreferredEntry> candidates;
    zoro::AppendCandidates(candidates, list.data(), 1, CandidatePolicy{});
    EXPECT_TRUE(candidates.empty()) << count;
  }
  std::vector<PreferredEntry> candidates;
  // A null list is treated like an empty one.
  zoro::AppendCandidates(candidates, nullptr, 1, CandidatePolicy{});
  EXPECT_TRUE(candidates.empty());
}

// ---- the last profile --------------------------------------------------------------------

TEST(IsLastProfileUsable, KindFilterAndAutoConnectFields) {
  struct Case {
    plat::DWORD kind, filter, allowed3380, blocked3384;
    bool usable;
  };
  // The allowed field passes with any non-zero value tested, 5 as well as 1, while the blocked
  // field stops the profile at 1 but not at 2. Filter 4 refuses kind 1 but accepts kind 3, so it
  // is looser here than in FilterKeepsScanEntry, which wants exactly kind 2.
  const Case cases[] = {
      {1, 1, 1, 0, true},  {1, 4, 1, 0, false}, {1, 3, 1, 0, true}, {2, 3, 1, 0, false}, {2, 4, 1, 0, true},
      {1, 1, 0, 0, false}, {1, 1, 1, 1, false}, {1, 1, 1, 2, true}, {3, 4, 5, 0, true},
  };
  for (const auto& c : cases) {
    ProfileRecord record;
    record.SetU32(ProfileRecord::kNetworkKind, c.kind);
    record.SetU32(ProfileRecord::kAutoConnectAllowed, c.allowed3380);
    record.SetU32(ProfileRecord::kAutoConnectBlocked, c.blocked3384);
    EXPECT_EQ(zoro::IsLastProfileUsable(record, c.filter), c.usable)
        << c.kind << " " << c.filter << " " << c.allowed3380 << " " << c.blocked3384;
  }
}

TEST(CandidateFromProfile, CarriesNameSsidBssidAndSecurity) {
  ProfileRecord record;
  record.SetText(ProfileRecord::kName, ProfileRecord::kNameSize, "Office");
  record.SetText(ProfileRecord::kSsid, ProfileRecord::kSsidSize, "OfficeNet");
  record.SetText(ProfileRecord::kBssid, ProfileRecord::kBssidSize, "0a1b2c3d4e5f");
  // Encryption and authentication get different values, 4 and 6, so fields swapped in the
  // conversion would show.
  record.SetU32(ProfileRecord::kEncryption, 4);
  record.SetU32(ProfileRecord::kAuthentication, 6);
  PreferredEntry entry = zoro::CandidateFromProfile(record);
  EXPECT_EQ(entry.Name(), "Office");
  EXPECT_EQ(entry.Ssid(), "OfficeNet");
  EXPECT_EQ(entry.BssidText(), "0a1b2c3d4e5f");
  EXPECT_EQ(entry.U32(PreferredEntry::kEncryption), 4u);
  EXPECT_EQ(entry.U32(PreferredEntry::kAuthentication), 6u);
}

}  // namespace
