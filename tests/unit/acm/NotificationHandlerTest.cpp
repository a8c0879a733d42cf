// The native WLAN notification handler on the world, called as the native service calls it:
// the dispatch of every source and code, the connected handling and the synchronisation's
// retry budget, the capture results, the profile names and the data records.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../netdetect/NetDetectWorld.h"
#include "acm/ZeroCfgAcmHandler.h"
#include "core/OperatingMode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr plat::DWORD kOneX = 0x4, kAcm = 0x8, kMsm = 0x10;

Bytes NameRecord(std::size_t recordSize, const std::string& name) {
  Bytes bytes(recordSize, 0);
  plat::WCHAR wide[plat::WLAN_MAX_NAME_LENGTH] = {};
  for (std::size_t i = 0; i < name.size() && i < plat::WLAN_MAX_NAME_LENGTH; ++i) {
    wide[i] = static_cast<unsigned char>(name[i]);
  }
  std::memcpy(bytes.data() + offsetof(plat::WLAN_MSM_NOTIFICATION_DATA, strProfileName), wide, sizeof wide);
  return bytes;
}
Bytes Msm(const std::string& name) { return NameRecord(sizeof(plat::WLAN_MSM_NOTIFICATION_DATA), name); }
Bytes Connection(const std::string& name) { return NameRecord(sizeof(plat::WLAN_CONNECTION_NOTIFICATION_DATA), name); }
Bytes Status(plat::DWORD status) {
  Bytes bytes(sizeof status);
  std::memcpy(bytes.data(), &status, sizeof status);
  return bytes;
}

class NotificationHandlerTest : public ndtest::NetDetectTest {
 protected:
  void SetUpWorld() override {
    Wifi().AddNetwork(Network("Home", 6));
    AddProfile("Home");
  }
  void SetUp() override {
    NetDetectTest::SetUp();
    SetUpWorld();
    zoro::SetSolvane7Mode(1);
    m_handler.Clear();
  }
  void TearDown() override {
    zoro::SetSolvane7Mode(0);
    NetDetectTest::TearDown();
  }
  void Send(plat::DWORD source, plat::DWORD code, Bytes data = {}, void* context = nullptr, bool useContext = true) {
    plat::WLAN_NOTIFICATION_DATA n{};
    n.NotificationSource = source;
    n.NotificationCode = code;
    n.dwDataSize = static_cast<plat::DWORD>(data.size());
    n.pData = data.empty() ? nullptr : data.data();
    zoro::CAcmNotificationHandler::UpdateNotificationTable(&n, useContext ? (context ? context : &m_handler) : nullptr);
  }
  // The trace lines of the handler itself, from the test's start.
  static std::vector<std::string> HandlerTraces() {
    std::vector<std::string> texts;
    for (const auto& t : Traces()) {
      if (t.unit.find("ZeroCfgAcmHandler") != std::string::npos) texts.push_back(t.text);
    }
    return texts;
  }
  static std::vector<std::string> Events() {
    std::vector<std::string> texts;
    for (const auto& e : TraceEvents()) {
      if (e.type != 65) continue;  // connection events only
      char id[16];
      std::snprintf(id, sizeof id, "%X", e.eventId);
      texts.push_back(std::to_string(e.type) + "/" + id + "/" + e.text);
    }
    return texts;
  }
  static void PutNative(const std::string& name) {
    sim::WifiProfile p;
    p.name = name;
    p.ssid = name;
    Wifi().PutProfile(sim::ProfileStoreId::Native, p);
  }
  static std::size_t Synchs() { return World().CallsTo("WifiCmdDeleteProfile").size(); }

  zoro::CAcmNotificationHandler m_handler;
};

// One notification and everything it may leave behind. The lists are complete, not samples: an
// extra trace line or connection event fails the case. Without data, the record is sent as null.
struct DispatchCase {
  const char* name;
  plat::DWORD source;
  plat::DWORD code;
  std::optional<Bytes> data;
  std::vector<std::string> traces;
  std::vector<std::string> events;
};

TEST_F(NotificationHandlerTest, EverySourceAndCodeOfTheDispatchTables) {
  const std::vector<DispatchCase> cases = {
      {"none", 0, 1, std::nullopt, {}, {}},
      {"security", 0x20, 1, std::nullopt, {}, {}},
      {"ihv", 0x40, 1, std::nullopt, {}, {}},
      {"hosted network", 0x80, 1, std::nullopt, {}, {}},
      {"unknown source",
       0x100,
       1,
       std::nullopt,
       {"CAcmNotificationHandler::UpdateNotificationTable- Unsupported notification type (256)"},
       {}},
      {"onex result without data",
       kOneX,
       1,
       std::nullopt,
       {"Received OneXNotificationTypeResultUpdate notification"},
       {}},
      {"onex auth failure",
       kOneX,
       1,
       Status(4),
       {"Received OneXNotificationTypeResultUpdate notification", "Auth Failure"},
       {}},
      {"onex auth success", kOneX, 1, Status(3), {"Received OneXNotificationTypeResultUpdate notification"}, {}},
      {"onex other", kOneX, 2, std::nullopt, {"Received 8021x notification 2"}, {}},
      {"acm start",
       kAcm,
       9,
       Connection("Home"),
       {"IC: Received wlan_notification_acm_connection_start notification"},
       {}},
      {"acm complete",
       kAcm,
       10,
       Connection("Home"),
       {"IC: Received wlan_notification_acm_connection_complete notification"},
       {}},
      {"acm attempt fail",
       kAcm,
       11,
       Connection("Home"),
       {"Received wlan_notification_acm_connection_attempt_fail notification"},
       {"65/800414F2/Connection attempt fail Wireless Profile: Home"}},
      {"acm filter list", kAcm, 12, std::nullopt, {"Received ACM notification 12"}, {}},
      {"acm arrival", kAcm, 13, std::nullopt, {"Received wlan_notification_acm_interface_arrival event"}, {}},
      {"acm profile change without budget",
       kAcm,
       15,
       std::nullopt,
       {"Received wlan_notification_acm_profile_change event"},
       {}},
      {"acm profile name change", kAcm, 16, std::nullopt, {}, {}},
      {"msm associating", kMsm, 1, Msm("Home"), {"IC: wlan_notification_msm_associating"}, {}},
      {"msm associated",
       kMsm,
       2,
       Msm("Home"),
       {"IC: Received wlan_notification_msm_associated notification notification"},
       {"65/414EF/Link up Wireless Profile: Home"}},
      {"msm authenticating",
       kMsm,
       3,
       Msm("Home"),
       {"Received wlan_notification_msm_authenticating notification"},
       {"65/41CF0/Authenticating Wireless Profile: Home"}},
      {"msm connected unassociated",
       kMsm,
       4,
       Msm("Home"),
       {"IC: Received wlan_notification_msm_connected notification notification"},
       {}},
      {"msm other", kMsm, 7, std::nullopt, {"Received MSM notification 7"}, {}},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    zoro::SetSolvane7Mode(1);
    m_handler.Clear();
    Send(c.source, c.code, c.data.value_or(Bytes{}));
    EXPECT_EQ(HandlerTraces(), c.traces);
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(Programmed(), 0u) << "no driver update in Solvane 7 mode for any of these";
    // Whatever the notification, a callback without a context does nothing.
    FreshWorld();
    Send(c.source, c.code, c.data.value_or(Bytes{}), nullptr, false);
    EXPECT_TRUE(HandlerTraces().empty());
    EXPECT_TRUE(Events().empty());
  }
}

// The associated notification sets m_bAssociated and the next connected one uses it up, so the
// same connected notification is ignored the first time and handled the second time. Because
// "Home" is in the native store, the synchronisation does not ask for retries and the budget stays
// 0.
TEST_F(NotificationHandlerTest, ConnectedActsOnlyAfterAnAssociation) {
  ConnectTo("Home");
  PutNative("Home");
  Send(kMsm, 4, Msm("Home"));
  EXPECT_STREQ(m_handler.m_szCurrentProfile, "");
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Programmed(), 0u);

  Send(kMsm, 2, Msm("Home"));
  EXPECT_EQ(m_handler.m_bAssociated, 1);
  Send(kMsm, 4, Msm("Home"));
  EXPECT_STREQ(m_handler.m_szCurrentProfile, "Home");
  EXPECT_EQ(m_handler.m_bAssociated, 0);
  EXPECT_EQ(m_handler.m_dwProfileSyncRetries, 0u);
  EXPECT_EQ(Events(), (std::vector<std::string>{"65/414EF/Link up Wireless Profile: Home",
                                                "65/414EF/Connected Wireless Profile: Home"}));
  // The capture line prints the 64-bit file time as its high and low 32-bit halves. The expected
  // text reads the clock afterwards, so it matches only if simulated time has not moved since the
  // capture.
  EXPECT_TRUE(TracesInOrder({"Currently connected to  CurrentProfile Home", "ND: CaptureConnectionRecord",
                             "ND: Captured:(" + std::to_string(World().FileTimeNow() >> 32) + "," +
                                 std::to_string(World().FileTimeNow() & 0xFFFFFFFFu) + ")Home(4):(0x7,0x4)"}));
  EXPECT_EQ(ndtest::StoredSequence(ndtest::kHistory).size(), 1u) << "the connection is in the user's history";
  EXPECT_EQ(Programmed(), 1u) << "the adapter's list was reprogrammed";

  // A second connected notification after one association is only traced.
  const std::size_t events = Events().size();
  Send(kMsm, 4, Msm("Other"));
  EXPECT_STREQ(m_handler.m_szCurrentProfile, "Home");
  EXPECT_EQ(Events().size(), events);
}

TEST_F(NotificationHandlerTest, RetryBudgetIsSpentWhileTheProfileIsMissingAndEndedByAnotherResult) {
  ConnectTo("Home");
  Send(kMsm, 2, Msm("Home"));
  Send(kMsm, 4, Msm("Home"));  // "Home" is not in the native store yet: result 3
  EXPECT_EQ(m_handler.m_dwProfileSyncRetries, 5u);
  EXPECT_TRUE(TracesInOrder({"Current profile not found in ACM DB:Setting retries to 5"}));

  for (int i = 0; i < 3; ++i) Send(kAcm, 15);
  EXPECT_EQ(m_handler.m_dwProfileSyncRetries, 2u);
  EXPECT_TRUE(
      TracesInOrder({"Profile Synch retries left 5", "Profile Synch retries left 4", "Profile Synch retries left 3"}));
  EXPECT_TRUE(TraceAbsent("Profile Synch: SUCCESS"));
  PutNative("Home");
  Send(kAcm, 15);
  EXPECT_EQ(m_handler.m_dwProfileSyncRetries, 0u);
  EXPECT_TRUE(TracesInOrder({"Profile Synch retries left 2", "Profile Synch: UNKNOWN:this is probably not an error"}));
  // With the budget at 0 a profile change starts nothing.
  const auto before = HandlerTraces();
  Send(kAcm, 15);
  auto after = HandlerTraces();
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), "Received wlan_notification_acm_profile_change event");
  EXPECT_EQ(Programmed(), 1u) << "only the connected notification wrote the list in Solvane 7 mode";
}

TEST_F(NotificationHandlerTest, FiveMissesRunTheBudgetOutSilently) {
  m_handler.m_dwProfileSyncRetries = 5;
  std::snprintf(m_handler.m_szCurrentProfile, sizeof m_handler.m_szCurrentProfile, "%s", "Nowhere");
  for (int i = 0; i < 6; ++i) Send(kAcm, 15);
  EXPECT_EQ(m_handler.m_dwProfileSyncRetries, 0u);
  const auto texts = HandlerTraces();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Received wlan_notification_acm_profile_change event"), 6);
  EXPECT_EQ(
      std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("Profile Synch", 0) == 0; }),
      5)
      << "five 'retries left' lines and no result line";
}

TEST_F(NotificationHandlerTest, OutsideSolvane7ModeAProfileChangeSucceedsWithoutSynchronisingAndRebuilds) {
  zoro::SetSolvane7Mode(0);
  m_handler.m_dwProfileSyncRetries = 5;
  Send(kAcm, 15);
  EXPECT_EQ(m_handler.m_dwProfileSyncRetries, 0u);
  EXPECT_TRUE(TracesInOrder(
      {"Profile Synch retries left 5", "Profile Synch: SUCCESS", "-->> CDriver::UpdateProfilesInDriver()"}));
  EXPECT_TRUE(TraceAbsent("SynchSolvaneProfileDatabase"));
  EXPECT_EQ(Synchs(), 0u);
  // The name change rebuilds outside Solvane 7 mode too.
  const std::size_t updates = TracesWithText("-->> CDriver::UpdateProfilesInDriver()").size();
  Send(kAcm, 16);
  EXPECT_EQ(TracesWithText("-->> CDriver::UpdateProfilesInDriver()").size(), updates + 1);
}

// An outcome of the connection capture, chosen by the error that WlanQueryInterface is made to
// return. Error 1062 (service not active) is reported as inactive; other errors are reported as
// failures in hex, so 31 shows as 0x1f.
struct CaptureCase {
  const char* name;
  std::optional<std::uint32_t> queryError;  // none: connected, capture succeeds
  std::vector<std::string> traces;
  bool driverUpdated;
};

TEST_F(NotificationHandlerTest, CaptureResultsOfConnectedAndRoamingEnd) {
  const std::vector<CaptureCase> cases = {
      {"inactive", 1062u, {"CaptureConnectionRecord inactive"}, false},
      {"failed", 31u, {"CaptureConnectionRecord FAILED:0x1f"}, false},
      {"captured", std::nullopt, {}, true},
  };
  for (const CaptureCase& c : cases) {
    for (const plat::DWORD code : {4u, 6u}) {
      SCOPED_TRACE(std::string(c.name) + (code == 4 ? " connected" : " roaming end"));
      FreshWorld();
      zoro::SetSolvane7Mode(0);
      m_handler.Clear();
      ConnectTo("Home");
      if (c.queryError) {
        World().InjectFault("WlanQueryInterface", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, *c.queryError});
      }
      Nd().s_bICAdapterIdle = 1;
      if (code == 4) Send(kMsm, 2, Msm("Home"));
      Send(kMsm, code, Msm("Home"));
      for (const auto& t : c.traces) EXPECT_TRUE(TracesInOrder({t}));
      EXPECT_EQ(TracesWithText("-->> CDriver::UpdateProfilesInDriver()").size(), c.driverUpdated ? 1u : 0u);
      EXPECT_EQ(m_handler.m_bAssociated, 0) << "cleared in every outcome";
      if (code == 6) {
        EXPECT_EQ(Nd().s_bICAdapterIdle, 0);
        const auto texts = TraceTexts();
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](const std::string& t) {
                                  return t.rfind("ICP: wlan_notification_msm_roaming_end Rearming: ", 0) == 0;
                                }),
                  c.driverUpdated ? 1 : 0);
      }
    }
  }
}

TEST_F(NotificationHandlerTest, DisconnectResetsTheCurrentConnectionButKeepsItsHints) {
  ConnectTo("Home");
  Send(kMsm, 2, Msm("Home"));
  Send(kMsm, 4, Msm("Home"));
  zoro::CNetDetectProfile& current = Nd().s_currentConnectionRecord;
  ASSERT_EQ(ndtest::SsidOf(current), "Home");
  const zoro::ChannelHintList hints = current.channelHints;
  const plat::DWORD band = current.dwBandType;
  ASSERT_FALSE(hints.empty());

  Send(kMsm, 10, Msm("Home"));
  EXPECT_STREQ(m_handler.m_szCurrentProfile, "");
  EXPECT_EQ(current.ssid.uSSIDLength, 0u);
  EXPECT_TRUE(
      std::all_of(std::begin(current.ssid.ucSSID), std::end(current.ssid.ucSSID), [](auto b) { return b == 0; }));
  EXPECT_EQ(current.authAlgorithm, 1);
  EXPECT_EQ(current.cipherAlgorithm, 0);
  EXPECT_EQ(current.Timestamp64(), 0u);
  EXPECT_EQ(current.channelHints, hints);
  EXPECT_EQ(current.dwBandType, band);
  EXPECT_EQ(Events().back(), "65/41CF0/Link down Wireless Profile: Home");
  EXPECT_TRUE(TracesInOrder({"IC: wlan_notification_msm_disconnected", "-->> CDriver::UpdateProfilesInDriver()"}));
}

// With Zozozuv Erivoru off the adapter's list is not programmed and the update answers 1
// (skipped): traced as a failure by the connected, roaming-end and disconnected handling alike.
TEST_F(NotificationHandlerTest, ASkippedDriverUpdateIsTracedByEveryHandlerThatUpdatesTheList) {
  zoro::SetSolvane7Mode(0);
  ConnectTo("Home");
  Nd().s_bICEnabled = 0;
  const std::string skipped = "UpdateProfilesInDriver() FAILED:0x1";
  Send(kMsm, 2, Msm("Home"));
  Send(kMsm, 4, Msm("Home"));
  EXPECT_TRUE(TracesInOrder({"ND: UpdateProfilesInDriver(): !s_bICEnabled", skipped}));
  EXPECT_EQ(TracesWithText(skipped).size(), 1u);
  EXPECT_EQ(TracesWithText(skipped)[0].level, 55u);
  Send(kMsm, 6, Msm("Home"));
  EXPECT_EQ(TracesWithText(skipped).size(), 2u);
  // A profile change rebuilds the list (its result is not traced), so that it still holds
  // Home once the connection is gone.
  Send(kAcm, 15);
  EXPECT_EQ(TracesWithText(skipped).size(), 2u);
  Send(kMsm, 10, Msm("Home"));
  EXPECT_EQ(TracesWithText(skipped).size(), 3u);
  EXPECT_EQ(Programmed(), 0u);
}

// Two limits are at work. A name of 70 characters fits the event text but not m_szCurrentProfile,
// so the link-up event shows it in full while the connected event shows nothing. A name of 256
// characters needs 257 bytes with its terminator and fits neither.
TEST_F(NotificationHandlerTest, ANameTooLongForTheCurrentProfileLeavesItEmpty) {
  const std::string name(70, 'L');
  ConnectTo("Home");
  // The old name is there to show that the handler empties the field and does not merely leave it
  // alone.
  std::snprintf(m_handler.m_szCurrentProfile, sizeof m_handler.m_szCurrentProfile, "%s", "Before");
  Send(kMsm, 2, Msm(name));
  Send(kMsm, 4, Msm(name));
  EXPECT_STREQ(m_handler.m_szCurrentProfile, "") << "not a cut name that names another profile";
  EXPECT_TRUE(TracesInOrder({"Currently connected to  CurrentProfile "}));
  EXPECT_EQ(Events(), (std::vector<std::string>{"65/414EF/Link up Wireless Profile: " + name,
                                                "65/414EF/Connected Wireless Profile: "}));
  EXPECT_EQ(m_handler.m_dwProfileSyncRetries, 0u) << "an empty name is a failure, not a missing profile";

  // A name that fills all 256 characters without a terminator is cut at 256 and does not
  // fit the 256-byte buffers either.
  Bytes unterminated = Msm(std::string(256, 'U'));
  Send(kMsm, 10, unterminated);
  EXPECT_EQ(Events().back(), "65/41CF0/Link down Wireless Profile: ");
}

TEST_F(NotificationHandlerTest, NullOrShortDataSkipsOnlyTheUsesOfTheName) {
  struct Short {
    plat::DWORD source, code;
    std::size_t bytes;
    plat::BOOL associated;  // the flag afterwards
    const char* current;    // m_szCurrentProfile afterwards
  };
  const std::vector<Short> cases = {
      {kMsm, 2, 0, 1, "Home"},  {kMsm, 2, sizeof(plat::WLAN_MSM_NOTIFICATION_DATA) - 1, 1, "Home"},
      {kMsm, 3, 8, 0, "Home"},  {kMsm, 10, 0, 0, ""},
      {kAcm, 11, 0, 0, "Home"}, {kAcm, 11, 100, 0, "Home"},
      {kOneX, 1, 2, 0, "Home"},
  };
  for (const Short& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + "/" + std::to_string(c.code) + "/" + std::to_string(c.bytes));
    FreshWorld();
    m_handler.Clear();
    std::snprintf(m_handler.m_szCurrentProfile, sizeof m_handler.m_szCurrentProfile, "%s", "Home");
    Bytes data = c.source == kOneX ? Bytes(c.bytes, 4) : Msm("Home");
    data.resize(c.bytes);
    Send(c.source, c.code, data);
    const auto texts = HandlerTraces();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1], "Ignored notification " + std::to_string(c.code) + " of source " + std::to_string(c.source) +
                            ": " + std::to_string(c.bytes) + " bytes of data");
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m_handler.m_bAssociated, c.associated);
    EXPECT_STREQ(m_handler.m_szCurrentProfile, c.current);
  }
  // A connected notification with short data after an association: no name and no event,
  // but the association is used up.
  Send(kMsm, 2, Msm("Home"));
  Send(kMsm, 4, Bytes(16, 0));
  EXPECT_EQ(m_handler.m_bAssociated, 0);
  EXPECT_STREQ(m_handler.m_szCurrentProfile, "");
  EXPECT_EQ(Events(), (std::vector<std::string>{"65/414EF/Link up Wireless Profile: Home"}));
}

// The start-up halves: one attempt of each before start-up is signalled; the rest only for a
// failure that a later attempt may mend (the service not running yet), never for one that
// cannot change (not implemented, not supported, refused, no such service).
TEST_F(NotificationHandlerTest, StartUpRetriesOnlyWhatALaterAttemptMayMend) {
  // A call that keeps failing with one error. retried is both the expected answer of BeginStartUp
  // and whether FinishStartUp tries again.
  struct AttemptCase {
    const char* call;
    plat::DWORD error;
    bool retried;
  };
  const std::vector<AttemptCase> cases = {
      {"WlanOpenHandle", plat::ERROR_SERVICE_NOT_ACTIVE, true},
      {"WlanOpenHandle", 1726 /* RPC_S_CALL_FAILED */, true},
      {"WlanOpenHandle", plat::ERROR_CALL_NOT_IMPLEMENTED, false},
      {"WlanOpenHandle", plat::ERROR_SERVICE_DOES_NOT_EXIST, false},
      {"WlanOpenHandle", plat::ERROR_SERVICE_DISABLED, false},
      {"WlanRegisterNotification", plat::ERROR_SERVICE_NOT_ACTIVE, true},
      {"WlanRegisterNotification", plat::ERROR_CALL_NOT_IMPLEMENTED, false},
      {"WlanRegisterNotification", plat::ERROR_NOT_SUPPORTED, false},
      {"WlanRegisterNotification", plat::ERROR_INVALID_PARAMETER, false},
  };
  // Counts the failures that the world noted in its journal when the injected fault struck, so it
  // sees attempts that the handler does not trace.
  auto attempts = [](const std::string& call) {
    std::size_t n = 0;
    for (const sim::JournalEntry& e : World().Journal()) {
      if (e.kind == "fault" && e.text.rfind(call + " fails", 0) == 0) ++n;
    }
    return n;
  };
  for (const AttemptCase& c : cases) {
    const bool open = std::string(c.call) == "WlanOpenHandle";
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.error));
    FreshWorld();
    m_handler.Clear();
    World().InjectFault(c.call, sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, c.error});
    const auto start = World().Now();
    // True means that there is work left for FinishStartUp; false means that the failure is final.
    EXPECT_EQ(m_handler.BeginStartUp(), c.retried);
    EXPECT_EQ(World().Now(), start) << "no wait before start-up is signalled";
    EXPECT_EQ(attempts(c.call), 1u);
    m_handler.FinishStartUp();
    // 50 opens in all, or the first registration try and 50 retries, 250 ms apart.
    const std::size_t all = open ? 50 : 51;
    EXPECT_EQ(attempts(c.call), c.retried ? all : 1u);
    // The waits lie between attempts, so there is one fewer than attempts: 49 × 250 = 12250 ms for
    // opening and 50 × 250 = 12500 ms for registering.
    EXPECT_EQ(World().Now() - start, c.retried ? (all - 1) * 250u : 0u);
    // A failed open is traced at every attempt, unlike a failed registration. When opening fails,
    // the registration is reported as failed too, which is why its line is expected once in both
    // kinds of case.
    EXPECT_EQ(TracesWithText("Failed OpenMsAcmHandle").size(), open ? attempts(c.call) : 0u);
    EXPECT_EQ(TracesWithText("Failed WlanRegisterNotification").size(), 1u) << "traced once";
    // A failed registration leaves the client handle open, so only the open cases end without a
    // client.
    EXPECT_EQ(!m_handler.HasClient(), open);
    // Without a client the NetDetect start-up does not run.
    EXPECT_EQ(TracesWithText("ND: ClearDriverContentCache").size(), open ? 0u : 1u);
    // The registration cases still hold a client here, which must be closed before the next case
    // starts from a new world.
    if (m_handler.HasClient()) m_handler.CloseMsAcmHandle();
    World().ClearFaults();
  }
  // A service that comes up during the retries: the open passes on its third attempt and the
  // registration follows at once.
  FreshWorld();
  m_handler.Clear();
  World().InjectFault("WlanOpenHandle", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 1062});
  ASSERT_TRUE(m_handler.BeginStartUp());
  // Attempts fall at 0, 250 and 500 ms. With the fault lifted at 300, the first two fail and the
  // third passes, hence the two failure lines below.
  World().Schedule(300, [] { World().ClearFaults(); });
  m_handler.FinishStartUp();
  EXPECT_EQ(TracesWithText("Failed OpenMsAcmHandle").size(), 2u);
  EXPECT_TRUE(TracesInOrder({"ND: ClearDriverContentCache", "Success WlanRegisterNotification"}));
  EXPECT_EQ(sim::NativeWlan().Registrations(), 1u);
  // In the native WLAN API, registering for source 0 withdraws the registration; here it must
  // answer 0 for success.
  EXPECT_EQ(m_handler.RegisterForNotifications(0, nullptr), 0u);
  m_handler.CloseMsAcmHandle();
}

// The client handle is given back once, whichever way the handler lets go of it: closed
// (traced), cleared, or with the handler.
TEST_F(NotificationHandlerTest, TheClientHandleIsGivenBackOnce) {
  ASSERT_EQ(m_handler.OpenMsAcmHandle(), plat::TRUE);
  EXPECT_TRUE(m_handler.HasClient());
  // The second open reports success without taking another handle, so the count stays at 1 and a
  // single release is enough.
  EXPECT_EQ(m_handler.OpenMsAcmHandle(), plat::TRUE) << "already open";
  EXPECT_EQ(Wlan().OpenHandles(), 1u);
  m_handler.Clear();
  EXPECT_FALSE(m_handler.HasClient());
  EXPECT_EQ(Wlan().OpenHandles(), 0u);
  {
    // The inner scope makes the destructor run before the next check.
    zoro::CAcmNotificationHandler other;
    ASSERT_EQ(other.OpenMsAcmHandle(), plat::TRUE);
    EXPECT_EQ(Wlan().OpenHandles(), 1u);
  }
  EXPECT_EQ(Wlan().OpenHandles(), 0u);
  // Two handles have been given back by now, one by Clear and one by the destructor, yet the
  // success line is expected once.
  EXPECT_EQ(TracesWithText("Success CloseMsAcmHandle").size(), 1u);
  EXPECT_TRUE(TracesWithText("Failed CloseMsAcmHandle").empty());
}

}  // namespace
