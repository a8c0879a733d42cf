// The certificate expiry warning, from the vendor's connection-check event to the "Cert
// expiry alert" event: the service frame's conditions, the current profile and its EAP
// data, the settings, the choice of the certificate, the day count at its bounds.
#include <optional>
#include <string>
#include <vector>

#include "sim/world/Certificates.h"
#include "sim/world/Sessions.h"
#include "sim/world/TimeZone.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace {

constexpr std::int32_t kConnectionCheckEvent = 0x405;
constexpr const char* kAlertText = "Varnel Certificate Center";
constexpr const char* kUnableToDetermine =
    "ZOroSvc: FireCertExpiryWarning : Unable to determine expiry date correctly.";
// This is also the beginning of kUnableToDetermine. EarlyEndTest expects one of them present and
// the other absent, so it relies on traces being matched by their whole text.
constexpr const char* kFired = "ZOroSvc: FireCertExpiryWarning";
constexpr const char* kNoProfile = "Unable to retrieve current profile from Varnel database";
// FILETIME counts units of 100 nanoseconds, so a second is 10,000,000 units and a day
// 864,000,000,000.
constexpr std::uint64_t kSecond = 10000000;
constexpr std::uint64_t kDay = 86400 * kSecond;
// The world's clock: 2026-12-01 08:00:00 UTC.
constexpr std::uint64_t kNow = sim::World::kDefaultEpochFileTime;

sim::wifirec::Bytes Word(std::uint32_t v) {
  // Lowest byte first, the order of a little-endian word: 0x01020304 becomes 04 03 02 01.
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// The UPN and the issuer domain are fixed to suit the user alice and the machine name VARNEL,
// which the group-policy tests rely on. Validity starts 300 days before the default clock, so
// notAfter alone decides whether the certificate is current there.
sim::SimCertificate Certificate(const std::string& id, std::uint64_t notAfter) {
  sim::SimCertificate c;
  c.id = id;
  c.upn = "alice@varnel.com";
  c.displayName = "Alice";
  c.issuerName = "Varnel Issuing CA";
  c.issuerDomain = "varnel";
  c.notBefore = kNow - 300 * kDay;
  c.notAfter = notAfter;
  c.usages = {"1.3.6.1.5.5.7.3.2"};
  return c;
}

// The profile of the connection as the suite database keeps it.
struct ProfileSpec {
  std::uint32_t type = sim::kProfileUser;
  std::uint32_t eap = 3;
  std::uint32_t inner584 = 0;
  std::uint32_t inner2344 = 0;
  std::optional<std::uint32_t> hashLength;  // none: the hash's own length
  // Left empty by the group-policy tests, which makes the stored length 0, so their certificate
  // cannot be found by hash.
  sim::wifirec::Bytes hash;
};

// The adapter is connected with the profile "Corp", which the suite database holds too.
void Connect(const ProfileSpec& setup) {
  sim::WifiProfile p;
  p.name = "Corp";
  p.ssid = "CorpNet";
  p.profileType = setup.type;
  p.authentication = 5;
  p.encryption = 5;
  p.is8021x = 1;
  p.eapType = setup.eap;
  // Only this copy is padded to the fixed 60 bytes; setup.hash keeps its own size for the length
  // word. A 20-byte hash, for example, is followed by 40 zero bytes while the stored length stays
  // 20.
  sim::wifirec::Bytes hash = setup.hash;
  hash.resize(60, 0);
  // Pairs of an offset and the bytes placed there. The hash takes offsets 384 to 443, so its
  // length word follows directly at 444.
  p.raw = {{384, hash},
           {444, Word(setup.hashLength.value_or(static_cast<std::uint32_t>(setup.hash.size())))},
           {584, Word(setup.inner584)},
           {2344, Word(setup.inner2344)}};
  sim::Wireless& wifi = sim::W().Wifi();
  // The same profile goes to both places because the check takes the name from the current
  // connection and then reads the profile of that name from the database. SetUpWorld has already
  // connected once, so a test calls Connect again to put its own version of "Corp" in place.
  wifi.PutProfile(sim::ProfileStoreId::Suite, p);
  wifi.SetConnected(1, p.Record());
  wifi.UpdateAdapter(1, [](sim::WifiAdapter& a) {
    // The check needs 1 here and a nonzero word120, as the FrameConditionTest cases show.
    a.connection.word116 = 1;
    a.connection.word120 = 1;
  });
}

// SetUpWorld builds a world in which one check raises one alert: the policy is on, the threshold
// is 14 days, and the connected profile holds the hash of a certificate with 5 days left. A test
// changes what it is about, starts the module with Run() and then calls Check(). Keep this
// baseline alerting, or the tests that expect no alert would pass for the wrong reason.
class ExpiryWarningTest : public testsupport::ModuleTest {
 protected:
  void SetUpWorld() override {
    ModuleTest::SetUpWorld();
    sim::Wireless& wifi = World().Wifi();
    wifi.SetPolicy(480, 1);
    // The threshold is stored as text and read as a number of days; 5 days left is within 14.
    wifi.SetSettingString(481, "14");
    wifi.SetSettingString(482, kAlertText);
    m_cert = Certificate("corp", kNow + 5 * kDay);
    World().Certs().Add("alice", "MY", m_cert);
    ProfileSpec setup;
    // The hash is what ties the profile to its certificate, so both have to come from the same
    // m_cert.
    setup.hash = sim::Certificates::HashOf(m_cert);
    Connect(setup);
  }

  // The vendor service reports its connection check; the world runs until idle.
  void Check() {
    // The module handles the event as the world runs, so a test must not look at the results
    // before the world is idle.
    World().Wifi().RaiseEvent(kConnectionCheckEvent);
    World().RunUntilIdle();
  }

  static std::vector<sim::Call> Alerts() {
    std::vector<sim::Call> alerts;
    for (const sim::Call& c : Calls("EvTraceString")) {
      // Other events are recorded as well, such as "Start trace" just before the alert, so the id
      // picks out the alerts. It is compared as the recorded text, not as a number.
      if (c.Arg("eventId") == "0x80041412") alerts.push_back(c);
    }
    return alerts;
  }

  // After every check: the impersonation has ended and the stores are given back.
  void TearDown() override {
    // Without a main thread there is no impersonation to ask about.
    if (MainThreadId() != 0) {
      EXPECT_EQ(World().Sess().ImpersonatedUser(MainThreadId()), "");
    }
    // A default Usage stands for nothing still held, so a store the check opened and did not close
    // fails the test here.
    EXPECT_EQ(World().Certs().Outstanding(), sim::Certificates::Usage{});
    EXPECT_TRUE(World().Certs().Errors().empty());
    // The base class comes last so that the checks above still see the world as the test left it.
    ModuleTest::TearDown();
  }

  sim::SimCertificate m_cert;
};

// Follows the whole path once with the baseline setup: the order of the vendor calls, the thread,
// the user each read runs as, and the fields of the alert event.
TEST_F(ExpiryWarningTest, ACertificateExpiringWithinThePeriodRaisesTheAlert) {
  ASSERT_EQ(Run(), 1);
  // Start-up builds the adapter's list, which reads profiles of its own.
  const std::size_t startupProfileReads = Calls("WifiGetProfile").size();
  Check();
  const auto alerts = Alerts();
  // An ASSERT, because the lines below index the first alert.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].Arg("type"), "65");
  EXPECT_EQ(alerts[0].Arg("text"), "Cert expiry alert");
  EXPECT_EQ(alerts[0].Arg("opt1"), "null");
  // The command part carries the text of setting 482, so this also shows that the setting reached
  // the event.
  EXPECT_EQ(alerts[0].Arg("opt2"), std::string("/CMD:24|") + kAlertText);
  EXPECT_EQ(alerts[0].Arg("opt3"), "124");
  EXPECT_EQ(alerts[0].tid, MainThreadId());
  const auto fired = TracesWithText(kFired);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].level, 53u);
  EXPECT_TRUE(
      TimelineInOrder({"trace: WM_CERT_EXPIRY_MSG - enter", "WifiGetCurrentSecurityInfo", "WifiGetCurrentProfile",
                       "WifiGetSettingString", "WifiCmdInitProfMgr", "WifiCmdSelectProfileStore", "WifiGetProfile",
                       "WifiCmdUnInitProfMgr", "trace: " + std::string(kFired), "WifiGetSettingString",
                       "event: Start trace", "event: Cert expiry alert", "trace: WM_CERT_EXPIRY_MSG - exit"}));
  // The profile is read as the logged-on user; the settings as the service.
  const auto profile = Calls("WifiGetProfile");
  // Exactly one read more than at start-up, and the last one is the check's own.
  ASSERT_EQ(profile.size(), startupProfileReads + 1);
  EXPECT_EQ(profile.back().Arg("name"), "Corp");
  const auto settings = Calls("WifiGetSettingString");
  // One read for the threshold and one for the alert text. The timeline above puts the second
  // after the fired trace, so the text is fetched only once an alert is due.
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0].Arg("id"), "481");
  EXPECT_EQ(settings[0].Arg("size"), "10");
  EXPECT_EQ(settings[1].Arg("id"), "482");
  EXPECT_EQ(settings[1].Arg("size"), "512");
  EXPECT_EQ(settings[1].Arg("user"), "");

  // Every check repeats the whole work while the condition holds.
  Check();
  // Alerts() counts from the start of the world, so 2 means one alert for each of the two checks.
  EXPECT_EQ(Alerts().size(), 2u);
}

// The replacement keeps the id "corp", so the profile's hash still finds it. With 30 days left
// against a threshold of 14, the silence comes from the day count, and the absence of the "Unable
// to determine" trace shows that the certificate was found.
TEST_F(ExpiryWarningTest, ACertificateWithMoreDaysLeftRaisesNothing) {
  World().Certs().Reset();
  World().Certs().Add("alice", "MY", Certificate("corp", kNow + 30 * kDay));
  ASSERT_EQ(Run(), 1);
  Check();
  EXPECT_TRUE(Alerts().empty());
  EXPECT_TRUE(TraceAbsent(kFired));
  EXPECT_TRUE(TraceAbsent(kUnableToDetermine));
}

// ---- the service frame's conditions ---------------------------------------------------------

struct FrameCase {
  // One row of conditions; checks tells whether the module should go on to look at the
  // connection's security.
  const char* name;
  std::uint32_t policy;
  bool connected;
  std::uint32_t word116, word120;
  bool checks;
};

class FrameConditionTest : public ExpiryWarningTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameConditionTest, TheCheckRunsOnlyWhenEveryConditionHolds) {
  const FrameCase& c = GetParam();
  World().Wifi().SetPolicy(480, c.policy);
  // Only the disconnected case needs a change, since SetUpWorld leaves the adapter connected.
  if (!c.connected) World().Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.connection.connected = false; });
  World().Wifi().UpdateAdapter(1, [&](sim::WifiAdapter& a) {
    a.connection.word116 = c.word116;
    a.connection.word120 = c.word120;
  });
  ASSERT_EQ(Run(), 1);
  Check();
  // This is the first vendor call after the message is entered, so its count shows whether the
  // conditions let the check begin.
  EXPECT_EQ(Calls("WifiGetCurrentSecurityInfo").size(), c.checks ? 1u : 0u);
  EXPECT_EQ(Alerts().size(), c.checks ? 1u : 0u);
  // Both traces are expected in the refused cases too, which shows that the event arrived and was
  // turned down rather than lost.
  EXPECT_TRUE(TracesInOrder({"WM_CERT_EXPIRY_MSG - enter", "WM_CERT_EXPIRY_MSG - exit"}));
}

// Apart from the two rows that alert, each row breaks a single condition. word116 has to be
// exactly 1, as 2 is refused, while word120 only has to be nonzero, as 7 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Conditions, FrameConditionTest,
    ::testing::Values(FrameCase{"all", 1, true, 1, 1, true}, FrameCase{"policyOff", 0, true, 1, 1, false},
                      FrameCase{"notConnected", 1, false, 1, 1, false}, FrameCase{"word116Not1", 1, true, 2, 1, false},
                      FrameCase{"word120Zero", 1, true, 1, 0, false}, FrameCase{"word120Any", 1, true, 1, 7, true}),
    [](const ::testing::TestParamInfo<FrameCase>& testInfo) { return std::string(testInfo.param.name); });

// The cases inject this before Run(), so the named call already fails during start-up, not just in
// the check.
const sim::FaultSpec kAlways{.when = sim::FaultSpec::When::Always};

// ---- what ends the check early ---------------------------------------------------------------

struct EarlyEndCase {
  // trace names the one text the check must leave, exactly once; the other two known texts must
  // then be absent. change is a plain function pointer, so its lambdas capture nothing and reach
  // the world through sim::W().
  const char* name;
  void (*change)();
  const char* trace;  // null: no trace of the check at all
};

class EarlyEndTest : public ExpiryWarningTest, public ::testing::WithParamInterface<EarlyEndCase> {};

TEST_P(EarlyEndTest, EndsWithoutAlert) {
  // SetUpWorld has run by now and the module has not started, so the change spoils a complete
  // baseline before anything reads it.
  GetParam().change();
  ASSERT_EQ(Run(), 1);
  Check();
  EXPECT_TRUE(Alerts().empty());
  for (const char* text : {kFired, kUnableToDetermine, kNoProfile}) {
    // The null test has to come first, because comparing a std::string with a null pointer is
    // undefined.
    if (GetParam().trace != nullptr && std::string(text) == GetParam().trace) {
      EXPECT_EQ(TracesWithText(text).size(), 1u) << text;
    } else {
      EXPECT_TRUE(TraceAbsent(text));
    }
  }
  EXPECT_TRUE(TracesInOrder({"WM_CERT_EXPIRY_MSG - exit"}));
}

// hashLength stays unset, so Connect stores the real size of the hash unless a case overrides it.
ProfileSpec HashedProfile(const sim::wifirec::Bytes& hash) {
  ProfileSpec setup;
  setup.hash = hash;
  return setup;
}
// An expiry of 0 will do because the hash does not depend on it: EapTest uses this hash and still
// expects alerts for m_cert, which has a different expiry.
sim::wifirec::Bytes CorpHash() { return sim::Certificates::HashOf(Certificate("corp", 0)); }

// The expected trace shows how far the check got. kNoProfile means the database read failed,
// kUnableToDetermine that no certificate was found, and kFired that the alert was due but had no
// text. A null trace marks an end that leaves none of these.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyEndTest,
    ::testing::Values(
        EarlyEndCase{"securityNotCertificate",
                     [] { sim::W().Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.securityInfo = 3; }); },
                     nullptr},
        EarlyEndCase{"securityCallFails", [] { sim::W().InjectFault("WifiGetCurrentSecurityInfo", kAlways); }, nullptr},
        EarlyEndCase{"noCurrentProfile", [] { sim::W().InjectFault("WifiGetCurrentProfile", kAlways); }, nullptr},
        EarlyEndCase{"thresholdMissing", [] { sim::W().Wifi().EraseSetting(sim::SettingKind::String, 481); }, nullptr},
        EarlyEndCase{"thresholdNotANumber", [] { sim::W().Wifi().SetSettingString(481, "soon"); }, nullptr},
        EarlyEndCase{"thresholdZero", [] { sim::W().Wifi().SetSettingString(481, "0"); }, nullptr},
        EarlyEndCase{"alertTextMissing", [] { sim::W().Wifi().EraseSetting(sim::SettingKind::String, 482); }, kFired},
        EarlyEndCase{"alertTextEmpty", [] { sim::W().Wifi().SetSettingString(482, ""); }, kFired},
        EarlyEndCase{"profileManagerClosed", [] { sim::W().InjectFault("WifiCmdInitProfMgr", kAlways); }, nullptr},
        EarlyEndCase{"profileNotInTheDatabase",
                     [] { sim::W().Wifi().DeleteProfile(sim::ProfileStoreId::Suite, "Corp"); }, kNoProfile},
        EarlyEndCase{"noCertificateWithTheHash", [] { sim::W().Certs().Reset(); }, kUnableToDetermine},
        EarlyEndCase{"certificateOnlyInTheServicesStore",
                     [] {
                       sim::W().Certs().Reset();
                       // The empty user name stands for the service's own store. The certificate
                       // has the right hash and 5 days left, so finding it there would raise an
                       // alert.
                       sim::W().Certs().Add("", "MY", Certificate("corp", kNow + 5 * kDay));
                     },
                     kUnableToDetermine},
        EarlyEndCase{"hashLengthZero",
                     [] {
                       ProfileSpec setup = HashedProfile(CorpHash());
                       // The hash bytes stay correct in this case and the next two, so only the
                       // length word can make the lookup fail.
                       setup.hashLength = 0;
                       Connect(setup);
                     },
                     kUnableToDetermine},
        // A stored length past the 60-byte field (and past the 152-byte blob) reads nothing.
        EarlyEndCase{"hashLengthPastTheField",
                     [] {
                       ProfileSpec setup = HashedProfile(CorpHash());
                       // The smallest length that no longer fits the 60-byte field.
                       setup.hashLength = 61;
                       Connect(setup);
                     },
                     kUnableToDetermine},
        EarlyEndCase{"hashLengthHuge",
                     [] {
                       ProfileSpec setup = HashedProfile(CorpHash());
                       // A length this large wraps when added to a 32-bit offset: 384 + 0xFFFFFFF0
                       // gives 368, which a bounds test on the sum would accept.
                       setup.hashLength = 0xFFFFFFF0u;
                       Connect(setup);
                     },
                     kUnableToDetermine},
        EarlyEndCase{"expiredThreeDaysAgo",
                     [] {
                       sim::W().Certs().Reset();
                       // This certificate is found by its hash, so no "Unable to determine" trace
                       // is due; being past its date, it raises no alert either.
                       sim::W().Certs().Add("alice", "MY", Certificate("corp", kNow - 3 * kDay));
                     },
                     nullptr},
        EarlyEndCase{"expiryWithoutLocalDate", [] { sim::W().InjectFault("SystemTimeToTzSpecificLocalTime", kAlways); },
                     nullptr}),
    [](const ::testing::TestParamInfo<EarlyEndCase>& testInfo) { return std::string(testInfo.param.name); });

// ---- the EAP data of the profile --------------------------------------------------------------

struct EapCase {
  // certificate says whether this combination of method words should lead to a certificate check.
  const char* name;
  std::uint32_t eap, inner584, inner2344;
  bool certificate;
};

class EapTest : public ExpiryWarningTest, public ::testing::WithParamInterface<EapCase> {};

TEST_P(EapTest, OnlyCertificateMethodsAreChecked) {
  ProfileSpec setup = HashedProfile(CorpHash());
  setup.eap = GetParam().eap;
  setup.inner584 = GetParam().inner584;
  setup.inner2344 = GetParam().inner2344;
  // Replaces the profile of SetUpWorld; the matching certificate with 5 days left stays in the
  // store, so only the method words decide the outcome.
  Connect(setup);
  ASSERT_EQ(Run(), 1);
  Check();
  EXPECT_EQ(Alerts().size(), GetParam().certificate ? 1u : 0u);
  if (!GetParam().certificate) {
    // No lookup failure is traced either, so the method ended the check before a certificate was
    // looked for.
    EXPECT_TRUE(TraceAbsent(kUnableToDetermine));
    EXPECT_TRUE(TraceAbsent(kFired));
  }
}

// Method 3 is checked by itself. Method 5 goes by the word at 584 and method 7 by the word at
// 2344, with 7 meaning a certificate in both. The refused rows put a 7 in the word that must be
// ignored: (5, 2, 7) and (7, 7, 1) raise nothing.
INSTANTIATE_TEST_SUITE_P(Methods, EapTest,
                         ::testing::Values(EapCase{"tls", 3, 0, 0, true}, EapCase{"peapTls", 5, 7, 0, true},
                                           EapCase{"peapMschap", 5, 2, 7, false}, EapCase{"ttlsTls", 7, 0, 7, true},
                                           EapCase{"ttlsOther", 7, 7, 1, false}, EapCase{"none", 0, 7, 7, false}),
                         [](const ::testing::TestParamInfo<EapCase>& testInfo) {
                           return std::string(testInfo.param.name);
                         });

// ---- group-policy profiles ------------------------------------------------------------------

TEST_F(ExpiryWarningTest, AGroupPolicyProfileTakesTheUsersBestCandidate) {
  // Matches the issuer domain "varnel" of the test certificates apart from case, which makes them
  // the better candidates.
  World().Sess().SetMachineName("VARNEL");
  World().Certs().Reset();
  // The best candidate (name and domain match) expires in 5 days; another one much later.
  World().Certs().Add("alice", "MY", Certificate("best", kNow + 5 * kDay));
  sim::SimCertificate other = Certificate("other", kNow + 300 * kDay);
  // Neither the name nor the domain fits now. Choosing this certificate would give 300 days left
  // and no alert, so the single alert proves that "best" was taken.
  other.upn = "bob@elsewhere.org";
  other.issuerDomain = "elsewhere";
  World().Certs().Add("alice", "MY", other);
  ProfileSpec setup;
  setup.type = sim::kProfileGroupPolicy;
  Connect(setup);
  ASSERT_EQ(Run(), 1);
  Check();
  EXPECT_EQ(Alerts().size(), 1u);
}

TEST_F(ExpiryWarningTest, TheBestCandidateIsRankedByItsDateWhateverTheShortDateKeeps) {
  // A two-digit year would rank 9999-12-31 as 1999, last, behind one that ends in 5 days.
  for (const char* pattern : {"M/d/yy", "dd.MM.yy", "M/d/yyyy"}) {
    SCOPED_TRACE(pattern);
    // The fixture has already loaded the module into a world, so each pattern unloads it, resets
    // and rebuilds the world, and loads the module again only when the world is complete.
    UnloadModule();
    World().Reset();
    World().AttachDriver("test");
    SetUpWorld();
    World().Sess().SetMachineName("VARNEL");
    World().Certs().Reset();
    World().Certs().SetShortDateFormat(pattern);
    World().Certs().Add("alice", "MY", Certificate("soon", kNow + 5 * kDay));
    // Under "M/d/yy" this date becomes 12/31/99, the text that loses the century.
    World().Certs().Add("alice", "MY", Certificate("forever", 2650467743990000000ull));  // 9999-12-31 23:59:59
    ProfileSpec setup;
    setup.type = sim::kProfileGroupPolicy;
    Connect(setup);
    LoadModule();
    ASSERT_EQ(Run(), 1);
    Check();
    // "soon" would raise an alert with its 5 days, so silence means that "forever" was ranked
    // first.
    EXPECT_TRUE(Alerts().empty()) << "the best candidate lasts to the end of the calendar";
    EXPECT_TRUE(TraceAbsent(kFired));
    // Ends this round's run before the next one unloads the module.
    Stop();
  }
}

TEST_F(ExpiryWarningTest, ValidityIsJudgedInUniversalTimeAcrossADaylightSavingChange) {
  // 2027-03-14 09:29 UTC, 01:29 Pacific standard time; the clocks go forward at 02:00. The
  // certificate ends at 10:15 UTC, 03:15 daylight time: still valid for 45 minutes, and
  // expiring today.
  World().SetEpochFileTime(134494901400000000ull);
  sim::TimeZone pacific;
  pacific.name = "Pacific Standard Time";
  // Minutes to add to local time to get UTC: 01:29 + 480 minutes is 09:29 UTC.
  pacific.bias = 480;
  pacific.daylight = true;
  // Month, week, weekday and minute of the day: the second Sunday of March at 120 minutes, or
  // 02:00, which in 2027 is the 14th.
  pacific.daylightStart = {3, 2, 0, 120};
  pacific.daylightEnd = {11, 1, 0, 120};
  World().Sess().SetMachineName("VARNEL");
  World().Certs().Reset();
  World().Certs().SetTimeZone(pacific);
  // 27,600,000,000 units after the clock set above, or 2,760 seconds, with the change to daylight
  // time in between.
  sim::SimCertificate ending = Certificate("ending", 134494929000000000ull);
  // Certificate() counts back from kNow, not from the clock of this test, so the start is set
  // again relative to the certificate's own end.
  ending.notBefore = 134494929000000000ull - 300 * kDay;
  World().Certs().Add("alice", "MY", ending);
  ProfileSpec setup;
  setup.type = sim::kProfileGroupPolicy;
  Connect(setup);
  ASSERT_EQ(Run(), 1);
  Check();
  EXPECT_TRUE(TraceAbsent(kUnableToDetermine)) << "the certificate is a candidate";
  EXPECT_EQ(Alerts().size(), 1u);
}

TEST_F(ExpiryWarningTest, AKeyInACngKeyStorageProviderMakesACandidate) {
  World().Sess().SetMachineName("VARNEL");
  World().Certs().Reset();
  sim::SimCertificate cng = Certificate("cng", kNow + 5 * kDay);
  // The one difference from a normal candidate is where the key is kept; if such a key were
  // refused, the "Unable to determine" trace would appear.
  cng.key = sim::CertKey::NCrypt;
  World().Certs().Add("alice", "MY", cng);
  ProfileSpec setup;
  setup.type = sim::kProfileGroupPolicy;
  Connect(setup);
  ASSERT_EQ(Run(), 1);
  Check();
  EXPECT_TRUE(TraceAbsent(kUnableToDetermine));
  EXPECT_EQ(Alerts().size(), 1u);
}

TEST_F(ExpiryWarningTest, AGroupPolicyProfileWithoutCandidateCannotDetermineTheDate) {
  // The user's only certificate is revoked.
  World().Certs().Revoke("alice", "CA", "corp");
  // No hash is set, so the check depends on finding a candidate, and m_cert from SetUpWorld is the
  // only one in alice's store.
  ProfileSpec setup;
  setup.type = sim::kProfileGroupPolicy;
  Connect(setup);
  ASSERT_EQ(Run(), 1);
  Check();
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(TracesWithText(kUnableToDetermine).size(), 1u);
  EXPECT_EQ(TracesWithText(kUnableToDetermine)[0].level, 53u);
}

// ---- the day count at its bounds ----------------------------------------------------------

struct DayCase {
  // The threshold is text, as the setting stores it. The bias is in minutes and positive west of
  // Greenwich, so 420 is UTC-7. A negative offset is a certificate that has already expired.
  const char* name;
  const char* threshold;
  std::int64_t offsetSeconds;  // NotAfter from now
  std::int32_t bias;           // time zone
  bool alert;
};

class DayBoundTest : public ExpiryWarningTest, public ::testing::WithParamInterface<DayCase> {};

// The count runs from the local time now to the midnight that begins the expiry date. The clock
// stands at 08:00 UTC, so at bias 0 an expiry exactly 30 days ahead has its midnight 29.67 days
// away and alerts at a threshold of 30; 31 days ahead gives 30.67 and does not.
TEST_P(DayBoundTest, CountsWholeDaysToTheLocalMidnightOfTheExpiryDate) {
  const DayCase& c = GetParam();
  World().Wifi().SetSettingString(481, c.threshold);
  World().Certs().Reset();
  World().Certs().SetTimeZoneBias(c.bias);
  // The sum is made in signed arithmetic because an offset may be negative, then turned back into
  // the unsigned file time.
  World().Certs().Add(
      "alice", "MY",
      Certificate("corp", static_cast<std::uint64_t>(static_cast<std::int64_t>(kNow) +
                                                     c.offsetSeconds * static_cast<std::int64_t>(kSecond))));
  ASSERT_EQ(Run(), 1);
  Check();
  EXPECT_EQ(Alerts().size(), c.alert ? 1u : 0u);
  // Every certificate found traces nothing unless it alerts.
  EXPECT_EQ(TracesWithText(kFired).size(), c.alert ? 1u : 0u);
}

// Signed seconds, unlike kDay, so that -3 * kDaySeconds stays negative.
constexpr std::int64_t kDaySeconds = 86400;

// The threshold " 5 days" is read as 5, which a certificate with 2 days left meets. The largest
// offset, 251606188799 seconds, leads from the world's clock to 9999-12-31 23:59:59.
INSTANTIATE_TEST_SUITE_P(
    Bounds, DayBoundTest,
    ::testing::Values(DayCase{"tenOfThirty", "30", 10 * kDaySeconds, 0, true},
                      // 30 days ahead: that date's midnight is 29.x days away.
                      DayCase{"exactlyThirty", "30", 30 * kDaySeconds, 0, true},
                      DayCase{"thirtyOne", "30", 31 * kDaySeconds, 0, false},
                      DayCase{"laterToday", "30", 12 * 3600, 0, true},
                      DayCase{"tomorrowWithThresholdOne", "1", kDaySeconds, 0, true},
                      DayCase{"threeDaysAgo", "30", -3 * kDaySeconds, 0, false},
                      DayCase{"thresholdWithSpaceAndText", " 5 days", 2 * kDaySeconds, 0, true},
                      // 2026-12-16 04:00 UTC: at UTC-7 the 15th, whose midnight is 13.96 days
                      // after 01:00 local on the 1st; at UTC the 16th, 14.67 days after 08:00.
                      DayCase{"localDateOfAWestZone", "14", 14 * kDaySeconds + 20 * 3600, 420, true},
                      DayCase{"sameInUtc", "14", 14 * kDaySeconds + 20 * 3600, 0, false},
                      // Past what the calendar conversion represents: never an alert, no end.
                      DayCase{"noWellDefinedExpiry", "30", 251606188799LL, 0, false}),
    [](const ::testing::TestParamInfo<DayCase>& testInfo) { return std::string(testInfo.param.name); });

// The certificate ends on 2026-12-06, written here as 06.12.2026. Read with the month first that
// would be 12 June 2026, already past, and no alert would come; the alert shows that the date is
// read in the order it was written.
TEST_F(ExpiryWarningTest, TheDateTextOfAnotherLocaleRoundTrips) {
  World().Certs().SetShortDateFormat("dd.MM.yyyy");
  ASSERT_EQ(Run(), 1);
  Check();
  EXPECT_EQ(Alerts().size(), 1u);
}

TEST_F(ExpiryWarningTest, AFailedImpersonationChecksNoCertificateRatherThanTheServicesOwn) {
  World().InjectFault("ImpersonateLoggedOnUser", sim::FaultSpec{.when = sim::FaultSpec::When::Always});
  World().Certs().Reset();
  // The connected profile still holds the hash of m_cert, so a check that went on as the service
  // would find this copy and raise an alert.
  World().Certs().Add("", "MY", m_cert);  // the service's own store holds an expiring one
  ASSERT_EQ(Run(), 1);
  Check();
  EXPECT_EQ(Alerts().size(), 0u);
  EXPECT_EQ(
      TracesWithText("FireCertExpiryWarning : cannot run as the logged-on user; the certificate is not checked").size(),
      1u);
}

}  // namespace
