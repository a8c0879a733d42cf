// The user's client certificates: the description of one certificate, the match of its
// names with the account, the ranking, the lookup by hash, and that every store, context
// and key handed out is given back.
#include <cstring>
#include <string>
#include <vector>

#include "certexpiry/CertDate.h"
#include "certexpiry/CertificateInfo.h"
#include "sim/world/Certificates.h"
#include "sim/world/Sessions.h"
#include "support/ModuleFixture.h"
#include "support/PlantedLibrary.h"

namespace {

using zoro::CertificateInfo;
using zoro::CertificateInfoList;

// Plants certificates in simulated stores, runs the lookups on them and compares what comes back,
// mostly by friendly name, which Client sets to the certificate's id. Ranking tests go through
// Ranked, which enumerates for an account and returns the names in order; hash tests turn a
// planted certificate into a blob with BlobOf and look it up. The order of the Add calls matters
// in several tests, because enumeration and the hash lookup follow it. Faults injected by function
// name reach the failure paths, and the fixture's TearDown then checks that nothing opened is left
// open. The matching and date tests work on plain values and need no world.
constexpr const char* kClientAuth = "1.3.6.1.5.5.7.3.2";
constexpr const char* kSmartCard = "1.3.6.1.4.1.311.20.2.2";
constexpr const char* kEmail = "1.3.6.1.5.5.7.3.4";

// Gives a UTC time as the 64-bit count of 100-nanosecond steps that FILETIME splits in two. The
// third field, the day of the week, may stay 0 because the conversion ignores it.
std::uint64_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  plat::SYSTEMTIME st{static_cast<plat::WORD>(y),
                      static_cast<plat::WORD>(mo),
                      0,
                      static_cast<plat::WORD>(d),
                      static_cast<plat::WORD>(h),
                      static_cast<plat::WORD>(mi),
                      static_cast<plat::WORD>(s),
                      0};
  plat::FILETIME ft{};
  EXPECT_TRUE(plat::SystemTimeToFileTime(&st, &ft));
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The world's clock stands at 2026-12-01 08:00:00 UTC.
const std::uint64_t kNow = sim::World::kDefaultEpochFileTime;
// One second in 100-nanosecond steps.
constexpr std::uint64_t kSecond = 10000000;

// The result has already started (January 2026, against a clock in December) and has the
// client-authentication usage, so a test needs to change only the property it is about. An empty
// upn stands for a certificate without one.
sim::SimCertificate Client(const std::string& id, const std::string& upn, std::uint64_t notAfter) {
  sim::SimCertificate c;
  c.id = id;
  c.upn = upn;
  c.displayName = id;
  c.issuerName = "Varnel Issuing CA";
  c.notBefore = At(2026, 1, 1);
  c.notAfter = notAfter;
  c.friendlyName = id;
  c.usages = {kClientAuth};
  return c;
}

class CertificateLookupTest : public testsupport::WorldTest {
 protected:
  static sim::Certificates& Certs() { return sim::W().Certs(); }
  // The test thread acts as the service: its stores are those of user "".
  static void Add(const sim::SimCertificate& c, const char* store = "MY") { Certs().Add("", store, c); }

  static std::vector<std::string> Names(const CertificateInfoList& list) {
    std::vector<std::string> names;
    // A record without a friendly name shows up as "?", so it still takes its place in the
    // compared order.
    for (const auto& info : list) names.emplace_back(info->pszFriendlyName ? info->pszFriendlyName.get() : "?");
    return names;
  }
  static std::vector<std::string> Ranked(const char* user, const char* domain) {
    CertificateInfoList list;
    zoro::EnumerateClientCertificates(list, user, domain);
    return Names(list);
  }
  // The hash must fit into rgbHash; the 151-byte one further down is not passed through here.
  static zoro::CertificateHashBlob BlobOf(const sim::SimCertificate& c) {
    zoro::CertificateHashBlob blob;
    std::vector<std::uint8_t> hash = sim::Certificates::HashOf(c);
    blob.cbHash = static_cast<plat::DWORD>(hash.size());
    std::copy(hash.begin(), hash.end(), blob.rgbHash);
    return blob;
  }

  // This runs after each test of the fixture, the usage cases included, so the paths that end
  // early through an injected fault are checked for leaks as well.
  void TearDown() override {
    // Whatever a lookup opened, it gave back.
    EXPECT_EQ(Certs().Outstanding(), sim::Certificates::Usage{});
    EXPECT_TRUE(Certs().Errors().empty()) << ::testing::PrintToString(Certs().Errors());
    WorldTest::TearDown();
  }
};

// ---- ClassifyUserMatch ------------------------------------------------------------------

struct MatchCase {
  // Also used as the test's name, so it has to be unique and free of spaces and punctuation.
  const char* name;
  const char* upn;           // "" when the certificate has none
  const char* displayName;   // null when empty
  const char* issuerDomain;  // null when absent
  const char* user;
  const char* domain;
  plat::DWORD expected;
};

// Matching works on the strings of one record alone, so this suite does without the world and its
// teardown checks.
class ClassifyUserMatchTest : public ::testing::TestWithParam<MatchCase> {};

std::unique_ptr<char[]> Text(const char* s) {
  // Null stays null: the cases need an absent field to differ from an empty one.
  if (s == nullptr) return nullptr;
  std::unique_ptr<char[]> t(new char[std::strlen(s) + 1]);
  std::strcpy(t.get(), s);
  return t;
}

TEST_P(ClassifyUserMatchTest, SetsTheClass) {
  const MatchCase& c = GetParam();
  CertificateInfo info;
  info.pszUpn = Text(c.upn);
  info.pszDisplayName = Text(c.displayName);
  info.pszIssuerDomain = Text(c.issuerDomain);
  zoro::ClassifyUserMatch(info, c.user, c.domain);
  EXPECT_EQ(info.dwMatchClass, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ClassifyUserMatchTest,
    ::testing::Values(MatchCase{"upnUserAndDomain", "alice@corp.varnel.com", "Alice", nullptr, "alice", "VARNEL", 1},
                      MatchCase{"caseIgnored", "ALICE@VARNEL.COM", nullptr, nullptr, "Alice", "varnel", 1},
                      MatchCase{"userElsewhere", "alice@other.com", nullptr, "other", "alice", "VARNEL", 3},
                      MatchCase{"otherUserIssuerDomain", "bob@other.com", nullptr, "varnel", "alice", "VARNEL", 2},
                      MatchCase{"neither", "bob@other.com", "Bob", "other", "alice", "VARNEL", 4},
                      MatchCase{"displayNameMatches", "", "alice", nullptr, "alice", "VARNEL", 3},
                      MatchCase{"wholeUpnEqualsUser", "alice", nullptr, nullptr, "ALICE", "nowhere", 3},
                      MatchCase{"domainInsideTheUpnsUser", "varnelfan@x.org", nullptr, nullptr, "alice", "varnel", 2},
                      // An account without a backslash: every certificate matches the empty domain; the
                      // empty name matches only an empty compared field, as the user part of a UPN
                      // without "@".
                      MatchCase{"emptyAccountUpnWithoutAt", "alice", "Alice", nullptr, "", "", 1},
                      MatchCase{"emptyAccountUpnWithAt", "alice@varnel.com", "Alice", nullptr, "", "", 2},
                      MatchCase{"emptyAccountNoUpn", "", nullptr, nullptr, "", "", 1}),
    [](const ::testing::TestParamInfo<MatchCase>& testInfo) { return std::string(testInfo.param.name); });

// ---- the record ---------------------------------------------------------------------------

TEST_F(CertificateLookupTest, BuildsTheRecordFromTheStoresFacts) {
  // The UPN is 70 + 11 = 81 characters, longer than its buffer. The expiry, 00:30 UTC on 1 January
  // 2027, becomes 23:30 on 31 December 2026 at one hour behind UTC, so a date taken in UTC would
  // be a day off.
  sim::SimCertificate c = Client("a", std::string(70, 'u') + "@varnel.com", At(2027, 1, 1, 0, 30));
  c.issuerName = "Varnel Root";
  c.issuerDomain = "varnel";
  c.friendlyName = "Wireless \xC3\xA9t\xC3\xA9";  // UTF-8 é, as Latin-1 in the ANSI code page
  // UTC-1: NotAfter falls on the last day of 2026 in local time.
  Certs().SetTimeZoneBias(60);
  Add(c);

  plat::HCERTSTORE store = plat::CertOpenSystemStoreA(0, "MY");
  const plat::DWORD prop = plat::CERT_KEY_PROV_INFO_PROP_ID;
  // The search is by property: it returns the first certificate that carries key provider
  // information, here the only one in the store.
  plat::PCCERT_CONTEXT cert =
      plat::CertFindCertificateInStore(store, plat::X509_ASN_ENCODING, 0, plat::CERT_FIND_PROPERTY, &prop, nullptr);
  ASSERT_NE(cert, nullptr);
  zoro::CertificateInfoPtr info = zoro::BuildCertificateInfo(cert);
  // The context and the store are released before the record is examined, so its strings and hash
  // have to be its own copies.
  plat::CertFreeCertificateContext(cert);
  plat::CertCloseStore(store, 0);

  ASSERT_NE(info, nullptr);
  // The UPN takes precedence over the certificate's own display name, "a", and is kept here in
  // full, all 81 characters.
  EXPECT_STREQ(info->pszDisplayName.get(), c.upn.c_str());
  // The UPN buffer holds 59 characters and its terminator.
  EXPECT_EQ(std::string(info->pszUpn.get()), c.upn.substr(0, 59));
  EXPECT_STREQ(info->pszIssuerName.get(), "Varnel Root");
  EXPECT_STREQ(info->pszIssuerDomain.get(), "varnel");
  EXPECT_STREQ(info->pszExpiryDate.get(), "12/31/2026");
  EXPECT_TRUE(info->bExpiryKnown);
  EXPECT_DOUBLE_EQ(info->dExpiry, 46387.0) << "the local date's midnight";
  EXPECT_STREQ(info->pszFriendlyName.get(), "Wireless \xE9t\xE9");
  EXPECT_EQ(std::vector<std::uint8_t>(info->rgbHash, info->rgbHash + info->cbHash), sim::Certificates::HashOf(c));
  EXPECT_EQ(info->dwUsageClass, zoro::kUsageClientAuth);
  // Building the record does not rate it: the match class stays 0 until ClassifyUserMatch is given
  // an account.
  EXPECT_EQ(info->dwMatchClass, 0u);
}

struct UsageCase {
  const char* name;
  std::vector<std::string> usages;
  // 0 for no usage at all, 1 for client authentication, 2 for smart-card logon, 3 for other usages
  // only.
  plat::DWORD expected;
};

// WithParamInterface adds the parameter to the existing fixture, so each case still gets a world
// and the leak check.
class UsageClassTest : public CertificateLookupTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageClassTest, WalksTheUsages) {
  sim::SimCertificate c = Client("a", "", At(2027, 6, 1));
  c.usages = GetParam().usages;
  Add(c);
  zoro::CertificateHashBlob blob = BlobOf(c);
  // The lookup by hash builds the record of every certificate but those for smart-card logon.
  zoro::CertificateInfoPtr info = zoro::FindCertificateByHash(blob);
  // A smart-card certificate yields no record from this lookup, so its class cannot be read and
  // the null result stands in for it.
  if (GetParam().expected == zoro::kUsageSmartCardLogon) {
    EXPECT_EQ(info, nullptr);
  } else {
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dwUsageClass, GetParam().expected);
  }
}

// The strongest usage decides, not the first: client authentication wins between two e-mail
// usages, and smart-card logon wins although it comes after client authentication.
INSTANTIATE_TEST_SUITE_P(Usages, UsageClassTest,
                         ::testing::Values(UsageCase{"none", {}, 0}, UsageCase{"clientAuth", {kClientAuth}, 1},
                                           UsageCase{"otherOnly", {kEmail}, 3},
                                           UsageCase{"clientAuthWinsOverOther", {kEmail, kClientAuth, kEmail}, 1},
                                           UsageCase{"smartCardWins", {kClientAuth, kSmartCard}, 2}),
                         [](const ::testing::TestParamInfo<UsageCase>& testInfo) {
                           return std::string(testInfo.param.name);
                         });

TEST_F(CertificateLookupTest, DisplayNameFallsBackToTheSimpleNameThenTheDnsName) {
  // The UPNs are empty in all three, otherwise the UPN would become the display name and the
  // fallbacks would not be reached.
  sim::SimCertificate simple = Client("simple", "", At(2027, 6, 1));
  sim::SimCertificate dns = Client("dns", "", At(2027, 6, 1));
  dns.displayName = "";
  dns.dnsName = "host.varnel.com";
  sim::SimCertificate none = Client("none", "", At(2027, 6, 1));
  none.displayName = "";
  for (const auto& c : {simple, dns, none}) Add(c);
  auto simpleInfo = zoro::FindCertificateByHash(BlobOf(simple));
  auto dnsInfo = zoro::FindCertificateByHash(BlobOf(dns));
  auto noneInfo = zoro::FindCertificateByHash(BlobOf(none));
  ASSERT_TRUE(simpleInfo && dnsInfo && noneInfo);
  EXPECT_STREQ(simpleInfo->pszDisplayName.get(), "simple");
  EXPECT_STREQ(dnsInfo->pszDisplayName.get(), "host.varnel.com");
  // With no name at all the pointer is null, whereas a missing UPN is an empty string. Code that
  // reads these fields must treat the two differently.
  EXPECT_EQ(noneInfo->pszDisplayName, nullptr);
  EXPECT_STREQ(noneInfo->pszUpn.get(), "");
  EXPECT_EQ(noneInfo->pszIssuerDomain, nullptr);
}

// ---- the ranking ------------------------------------------------------------------------------

TEST_F(CertificateLookupTest, RanksByMatchThenUsageThenLatestExpiry) {
  sim::SimCertificate early = Client("early", "alice@varnel.com", At(2030, 1, 1));
  sim::SimCertificate late = Client("late", "alice@varnel.com", At(2031, 5, 1));
  sim::SimCertificate bare = Client("bare", "alice@varnel.com", At(2035, 1, 1));
  // Without any usage the certificate is still accepted, but it ranks below those that state
  // client authentication.
  bare.usages = {};
  sim::SimCertificate domainOnly = Client("domainOnly", "bob@varnel.com", At(2040, 1, 1));
  sim::SimCertificate nameOnly = Client("nameOnly", "alice@other.org", At(2040, 1, 1));
  sim::SimCertificate neither = Client("neither", "bob@other.org", At(2040, 1, 1));
  // Whatever the store order.
  for (const auto& c : {neither, bare, early, domainOnly, late, nameOnly}) Add(c);
  // Match comes first, then usage, then date. "bare" runs until 2035 and still stands behind
  // "early" from 2030, because usage is compared before expiry. The last three all expire in 2040
  // and are ordered by match class alone: 2, 3, 4.
  EXPECT_EQ(Ranked("alice", "VARNEL"),
            (std::vector<std::string>{"late", "early", "bare", "domainOnly", "nameOnly", "neither"}));
}

TEST_F(CertificateLookupTest, OfTwoWithTheSameDateTheOneEnumeratedLaterComesFirst) {
  // 08:00 and 20:00 on one day tie, because the recorded expiry is the midnight of the local date.
  Add(Client("first", "alice@varnel.com", At(2030, 1, 1, 8)));
  Add(Client("second", "alice@varnel.com", At(2030, 1, 1, 20)));
  EXPECT_EQ(Ranked("alice", "varnel"), (std::vector<std::string>{"second", "first"}));
}

TEST_F(CertificateLookupTest, AnUnparsableDateEndsBehindTheParsableOnesOfItsGroup) {
  Add(Client("a", "alice@varnel.com", At(2030, 1, 1)));
  Add(Client("undated", "alice@varnel.com", At(2040, 1, 1)));
  Add(Client("b", "alice@varnel.com", At(2031, 1, 1)));
  sim::SimCertificate bare = Client("bare", "alice@varnel.com", At(2032, 1, 1));
  bare.usages = {};
  Add(bare);
  // The second certificate's expiry cannot be had in local time. A date that only cannot be
  // formatted still ranks: the text is for display.
  sim::FaultSpec fault;
  fault.when = sim::FaultSpec::When::Nth;
  // Each certificate's expiry is converted once, in store order, so the second call belongs to
  // "undated".
  fault.n = 2;
  sim::W().InjectFault("SystemTimeToTzSpecificLocalTime", fault);
  sim::FaultSpec format;
  format.when = sim::FaultSpec::When::Nth;
  // "a" uses formatting calls 1 and 2, one for the length and one for the text, and "undated" uses
  // none, which makes call 3 the first one for "b".
  format.n = 3;  // "b"'s length: the second date reaches no formatting (two calls per date)
  sim::W().InjectFault("GetDateFormatA", format);
  // "undated" falls behind "a" although it really runs ten years longer. It stays ahead of "bare",
  // since usage is compared before the date.
  EXPECT_EQ(Ranked("alice", "varnel"), (std::vector<std::string>{"b", "a", "undated", "bare"}));
}

TEST_F(CertificateLookupTest, DropsWhatCannotServeAsTheUsersClientCertificate) {
  sim::SimCertificate smartCard = Client("smartCard", "alice@varnel.com", At(2030, 1, 1));
  // Client authentication is present too, but the smart-card usage beside it rules the certificate
  // out.
  smartCard.usages = {kClientAuth, kSmartCard};
  sim::SimCertificate email = Client("email", "alice@varnel.com", At(2030, 1, 1));
  email.usages = {kEmail};
  sim::SimCertificate noKeyInfo = Client("noKeyInfo", "alice@varnel.com", At(2030, 1, 1));
  noKeyInfo.keyProvider = false;
  sim::SimCertificate keyGone = Client("keyGone", "alice@varnel.com", At(2030, 1, 1));
  keyGone.key = sim::CertKey::Missing;
  sim::SimCertificate pin = Client("pin", "alice@varnel.com", At(2030, 1, 2));
  pin.key = sim::CertKey::NeedsUser;
  sim::SimCertificate cng = Client("cng", "alice@varnel.com", At(2030, 1, 3));
  cng.key = sim::CertKey::NCrypt;
  sim::SimCertificate tomorrow = Client("tomorrow", "alice@varnel.com", At(2030, 1, 1));
  // Exactly one day after the world's clock.
  tomorrow.notBefore = At(2026, 12, 2, 8);
  sim::SimCertificate expired = Client("expired", "alice@varnel.com", kNow - kSecond);
  sim::SimCertificate startsNow = Client("startsNow", "alice@varnel.com", At(2030, 1, 1));
  // Both bounds are exclusive: a certificate that starts at this very moment is dropped, and so is
  // "endsNow", which ends at it.
  startsNow.notBefore = kNow;
  sim::SimCertificate endsNow = Client("endsNow", "alice@varnel.com", kNow);
  sim::SimCertificate revokedMy = Client("revokedMy", "alice@varnel.com", At(2030, 1, 1));
  sim::SimCertificate revokedCa = Client("revokedCa", "alice@varnel.com", At(2030, 1, 1));
  for (const auto& c :
       {smartCard, email, noKeyInfo, keyGone, pin, cng, tomorrow, expired, startsNow, endsNow, revokedMy, revokedCa})
    Add(c);
  // One revocation is listed in "MY" and the other in "CA"; both certificates drop out, so both
  // stores are consulted.
  Certs().Revoke("", "MY", "revokedMy");
  Certs().Revoke("", "CA", "revokedCa");
  // A key that only needs the user's PIN still counts; a CNG key is freed with NCryptFreeObject.
  EXPECT_EQ(Ranked("alice", "varnel"), (std::vector<std::string>{"cng", "pin"}));
}

TEST_F(CertificateLookupTest, AStoreWithoutPrivateKeysGivesNothing) {
  sim::SimCertificate c = Client("c", "alice@varnel.com", At(2030, 1, 1));
  // Enumeration and the hash lookup both pass over a certificate that has no key provider
  // information, so even its exact hash does not find it.
  c.keyProvider = false;
  Add(c);
  EXPECT_TRUE(Ranked("alice", "varnel").empty());
  EXPECT_EQ(zoro::FindCertificateByHash(BlobOf(c)), nullptr);
}

TEST_F(CertificateLookupTest, BoundsAtTheEndOfTheCalendarAreComparedAsTheyAre) {
  // No well-defined expiry (9999-12-31 23:59:59): valid up to that bound; one that only
  // begins in 3001 is not valid yet.
  Add(Client("forever", "alice@varnel.com", At(9999, 12, 31, 23, 59, 59)));
  sim::SimCertificate future = Client("future", "alice@varnel.com", At(9999, 12, 31));
  // Its end date ties with "forever" and it is enumerated later, so it would come first if the
  // start date were not checked.
  future.notBefore = At(3001, 1, 1);
  Add(future);
  Add(Client("later", "alice@varnel.com", At(2030, 1, 1)));
  EXPECT_EQ(Ranked("alice", "varnel"), (std::vector<std::string>{"forever", "later"}));
}

TEST_F(CertificateLookupTest, AFailedRecordStopsTheEnumerationKeepingWhatWasAccepted) {
  Add(Client("kept", "alice@varnel.com", At(2030, 1, 1)));
  sim::SimCertificate longHash = Client("longHash", "alice@varnel.com", At(2030, 1, 1));
  // A hash of this length makes building the record fail, which is treated differently from a
  // certificate that is merely unsuitable and skipped.
  longHash.hash.assign(151, 0xAB);
  Add(longHash);
  // A perfectly good certificate that is not reached, because the failure in front of it ends the
  // walk. The one accepted before it stays in the list.
  Add(Client("never", "alice@varnel.com", At(2030, 1, 1)));
  EXPECT_EQ(Ranked("alice", "varnel"), (std::vector<std::string>{"kept"}));
  // The same record ends the lookup by hash before the certificate behind it.
  EXPECT_EQ(zoro::FindCertificateByHash(BlobOf(Client("never", "", 0))), nullptr);
}

TEST_F(CertificateLookupTest, StoresThatCannotBeOpened) {
  Add(Client("c", "alice@varnel.com", At(2030, 1, 1)));
  Certs().Revoke("", "CA", "c");
  // Without the "CA" store its CRLs are not consulted.
  sim::W().InjectFault("CertOpenStore:CA", sim::FaultSpec{});
  // The certificate is revoked in "CA" and still listed: failing to open that store only leaves
  // its revocations out.
  EXPECT_EQ(Ranked("alice", "varnel"), (std::vector<std::string>{"c"}));
  sim::W().InjectFault("CertOpenSystemStoreA:MY", sim::FaultSpec{});
  CertificateInfoList list;
  // Failing to open "MY" is reported to the caller as FALSE, unlike the "CA" failure above, and
  // the list stays empty.
  EXPECT_EQ(zoro::EnumerateClientCertificates(list, "alice", "varnel"), plat::FALSE);
  EXPECT_TRUE(list.empty());
  // The fault is injected again for the hash lookup, which opens the store on its own and reports
  // the failure as null.
  sim::W().InjectFault("CertOpenSystemStoreA:MY", sim::FaultSpec{});
  EXPECT_EQ(zoro::FindCertificateByHash(BlobOf(Client("c", "", 0))), nullptr);
}

TEST_F(CertificateLookupTest, GetUserClientCertificatesRanksForTheImpersonatedAccount) {
  sim::W().Sess().SetMachineName("VARNEL");
  ASSERT_TRUE(sim::W().Sess().Impersonate(sim::W().CurrentThreadId(), "alice"));
  // These go straight into alice's store; the Add helper would put them into the service's.
  Certs().Add("alice", "MY", Client("other", "bob@elsewhere.org", At(2040, 1, 1)));
  Certs().Add("alice", "MY", Client("mine", "alice@varnel.com", At(2030, 1, 1)));
  // The service's own store is not the user's.
  Add(Client("service", "alice@varnel.com", At(2045, 1, 1)));
  CertificateInfoList list;
  zoro::GetUserClientCertificates(list);
  // "mine" comes first although "other" runs ten years longer, because it matches both name and
  // domain. The service's certificate, valid until 2045, does not appear.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"mine", "other"}));
  EXPECT_EQ(list[0]->dwMatchClass, zoro::kMatchNameAndDomain);
  sim::W().Sess().Revert(sim::W().CurrentThreadId());

  // The account name cannot be read: an empty list.
  sim::W().InjectFault("GetUserNameExA", sim::FaultSpec{.when = sim::FaultSpec::When::Always});
  // The service's store still holds a valid certificate at this point. An empty list therefore
  // shows that the failure stops the work before enumeration, rather than going on with an empty
  // account.
  CertificateInfoList none;
  zoro::GetUserClientCertificates(none);
  EXPECT_TRUE(none.empty());
}

// ---- the lookup by hash ------------------------------------------------------------------------

TEST_F(CertificateLookupTest, FindsTheFirstCertificateWithTheHash) {
  // It shares its hash with "wanted" and stands in front of it. Being for smart-card logon it is
  // passed over, and the search goes on to the next certificate with that hash.
  sim::SimCertificate smartCard = Client("smartCard", "", At(2030, 1, 1));
  smartCard.usages = {kSmartCard};
  smartCard.hash.assign(20, 0x11);
  sim::SimCertificate wanted = Client("wanted", "", At(2030, 1, 1));
  wanted.hash.assign(20, 0x11);
  sim::SimCertificate twin = Client("twin", "", At(2031, 1, 1));
  // A third certificate with the same hash, expiring later: the lookup takes the first usable one
  // in store order and does not rank.
  twin.hash.assign(20, 0x11);
  // Expired or revoked certificates are still found: only the ranking checks them.
  sim::SimCertificate expired = Client("expired", "", At(2020, 1, 1));
  for (const auto& c : {smartCard, wanted, twin, expired}) Add(c);
  Certs().Revoke("", "MY", "expired");

  auto found = zoro::FindCertificateByHash(BlobOf(wanted));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->pszFriendlyName.get(), "wanted");
  auto old = zoro::FindCertificateByHash(BlobOf(expired));
  ASSERT_NE(old, nullptr);
  EXPECT_STREQ(old->pszFriendlyName.get(), "expired");

  zoro::CertificateHashBlob empty;
  EXPECT_EQ(zoro::FindCertificateByHash(empty), nullptr);
  zoro::CertificateHashBlob shorter = BlobOf(wanted);
  // The first 19 bytes still agree with the stored hash, but the lengths differ, so a prefix is no
  // match.
  shorter.cbHash = 19;
  EXPECT_EQ(zoro::FindCertificateByHash(shorter), nullptr);
}

// ---- dates --------------------------------------------------------------------------------------

TEST(CertDateTest, DayCountsRoundHalfASecondAwayFromZero) {
  // The count is the difference in days with its fraction cut off: 45000 - 44999.2 = 0.8 gives 0,
  // and 45029 - 44999.33 = 29.67 gives 29. Differences are accepted up to 3615897 days; one day
  // more, in either direction, gives no value instead of a number.
  struct Case {
    double expiry, now;
    std::optional<std::int32_t> days;
  } cases[] = {
      {45000.0, 44990.0, 10},
      {45000.0, 44999.2, 0},                    // tomorrow's midnight, now past today's: 0
      {45000.0, 45000.0 - 1.0 / 86400 / 4, 0},  // a quarter of a second before
      {45000.0, 45000.5, 0},                    // expired today: still 0 (truncated toward zero)
      {45000.0, 45003.0, -3},
      {45000.0 + 29.0, 44999.0 + 1.0 / 3, 29},
      {3615897.0, 0.0, 3615897},
      {3615898.0, 0.0, std::nullopt},
      {-3615898.0, 0.0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(zoro::DaysUntil(c.expiry, c.now), c.days) << c.expiry << " " << c.now;
  // Before day 0 the fraction counts forward from the negative day number.
  EXPECT_DOUBLE_EQ(zoro::LinearDays(-1.25), -0.75);
  // In the case above, -1.25 stands for day -1 plus a quarter of a day, which is -0.75 on a
  // straight scale. From day 0 onwards the two scales agree, so 2.5 stays as it is.
  EXPECT_DOUBLE_EQ(zoro::LinearDays(2.5), 2.5);
}

TEST(CertDateTest, CalendarFieldsBecomeOleDates) {
  // Day 0 is 30 December 1899, so 1 January 1900 is 2.0, and 06:00 adds 6/24 = 0.25. For 29
  // December at 18:00 the day is -1 and the fraction 0.75, written together as -1.75.
  struct Case {
    plat::WORD year, month, day, hour;
    double date;
  } cases[] = {
      {1899, 12, 30, 0, 0.0},
      {1899, 12, 30, 12, 0.5},
      {1900, 1, 1, 0, 2.0},
      {2027, 1, 3, 6, 46390.25},
      // Before day 0 the time of day stays a positive fraction after the minus sign.
      {1899, 12, 29, 18, -1.75},
      {1899, 12, 28, 6, -2.25},
  };
  for (const Case& c : cases) {
    const plat::SYSTEMTIME fields{c.year, c.month, 0, c.day, c.hour, 0, 0, 0};
    plat::DATE date = 0;
    ASSERT_TRUE(zoro::SystemTimeAsDate(fields, &date)) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_DOUBLE_EQ(date, c.date) << c.year << "-" << c.month << "-" << c.day << " " << c.hour;
  }
  // Month 13 makes the conversion fail, and the 7 shows that the output is not touched then. A
  // null output fails too, even for a valid date.
  plat::DATE untouched = 7;
  EXPECT_FALSE(zoro::SystemTimeAsDate(plat::SYSTEMTIME{2027, 13, 0, 1, 0, 0, 0, 0}, &untouched));
  EXPECT_EQ(untouched, 7.0);
  EXPECT_FALSE(zoro::SystemTimeAsDate(plat::SYSTEMTIME{2027, 1, 0, 1, 0, 0, 0, 0}, nullptr));
}

int g_plantedFrees = 0;
// It reports success without freeing anything, so a caller could not tell it from the real
// function; only the counter gives it away.
plat::SECURITY_STATUS PlantedFreeObject(plat::NCRYPT_HANDLE) {
  ++g_plantedFrees;
  return 0;
}

// ncrypt comes from the system directory: a CNG key is freed by the system's NCryptFreeObject
// (the fixture's end checks that no key is left), not by a copy planted on the search path.
TEST_F(CertificateLookupTest, ACopyOfTheCngLibraryOnTheSearchPathIsNotUsed) {
  // The counter is global, so it is cleared in case the test runs more than once in the same
  // process.
  g_plantedFrees = 0;
  // The inner cast makes the compiler check the function against the expected signature before the
  // outer one turns it into a generic pointer.
  const testsupport::PlantedLibrary planted(
      "C:\\Program Files\\Suite\\ncrypt.dll",
      {{"NCryptFreeObject",
        reinterpret_cast<void (*)()>(static_cast<plat::PFN_NCryptFreeObject>(&PlantedFreeObject))}});
  sim::SimCertificate cng = Client("cng", "alice@varnel.com", At(2030, 1, 3));
  cng.key = sim::CertKey::NCrypt;
  Add(cng);
  EXPECT_EQ(Ranked("alice", "varnel"), (std::vector<std::string>{"cng"}));
  // Zero calls alone could also mean that the key was never freed; the fixture's check for
  // outstanding keys rules that out.
  EXPECT_EQ(g_plantedFrees, 0);
}

}  // namespace
