// Zozozuv Erivoru pieces that the exports cannot reach before the NetDetect settings are
// read: the lookup of an indication in the adapter's list, the pending timer's due time,
// and the "ICIPerf" diagnostics values.
#include <cstring>

#include "NetDetectWorld.h"

namespace ndtest {
namespace {

// Feeds hand-built indication buffers to the lookup and sets a simulated timer, then judges them
// by return codes, traces, registry values and timer state. The fixture loads four records into
// the list that the lookup searches, and bit 0 of the options decides whether a lookup also writes
// its outcome under the key below. The diagnostics test depends on its order: the reset runs
// first, so that later values can be told from the ones it leaves. The timer test must publish its
// handle before a pending time can be set.
constexpr const char* kICIPerf = "HKLM\\SOFTWARE\\Varnel\\Wireless\\ICIPerf";

// Fields go to fixed offsets: length at 0, SSID bytes at 4, cipher at 36, authentication at 40, so
// the buffer holds the last two in the reverse of the parameter order. A length of 0 means the
// SSID's own size. Another length is stored as given while at most 32 bytes are copied, which lets
// a case claim 33 bytes.
std::vector<std::uint8_t> Indication(const std::string& ssid, std::uint32_t auth, std::uint32_t cipher,
                                     std::uint32_t length = 0) {
  std::vector<std::uint8_t> data(zoro::kICIndicationSize, 0);
  if (length == 0) length = static_cast<std::uint32_t>(ssid.size());
  std::memcpy(data.data(), &length, 4);
  std::memcpy(data.data() + 4, ssid.data(), std::min<std::size_t>(ssid.size(), 32));
  std::memcpy(data.data() + 36, &cipher, 4);
  std::memcpy(data.data() + 40, &auth, 4);
  return data;
}

class ICIndicationUnitTest : public NetDetectTest {
 protected:
  void SetUp() override {
    NetDetectTest::SetUp();
    // Cafe has no profile name, Corp has type 16 instead of 1, and the last SSID fills all 32
    // bytes. The miss test expects the records to be traced in this order.
    Nd().s_driverContentCache = {Rec("Home", 7, 4, {}, 0, 0, "Home", 1), Rec("Cafe", 1, 0, {}, 0, 0, nullptr, 1),
                                 Rec("Corp", 7, 4, {}, 0, 0, "Corp", 16),
                                 Rec(std::string(32, 'L'), 7, 4, {}, 0, 0, "Long", 1)};
  }
};

// The expected name and type are checked on a miss too, where they are an empty name and type 1.
struct LookupCase {
  const char* what;
  std::vector<std::uint8_t> indication;
  bool found;
  const char* name;
  std::uint32_t type;
};

TEST_F(ICIndicationUnitTest, TheIndicationIsLookedUpByNetworkInTheAdaptersList) {
  const LookupCase cases[] = {
      {"a user profile", Indication("Home", 7, 4), true, "Home", 1},
      {"the current-connection entry has no name", Indication("Cafe", 1, 0), true, "", 1},
      {"a group-policy profile", Indication("Corp", 7, 4), true, "Corp", 16},
      {"another authentication", Indication("Home", 6, 4), false, "", 1},
      {"another cipher", Indication("Home", 7, 2), false, "", 1},
      {"a length past 32 with the same 32 bytes", Indication(std::string(32, 'L'), 7, 4, 33), false, "", 1},
      {"a huge length", Indication("Home", 7, 4, 0xFFFFFFFFu), false, "", 1},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    // No case expects these start values, so an output that the lookup leaves unset shows up on a
    // hit and on a miss.
    std::string name = "stale";
    plat::DWORD type = 99;
    EXPECT_EQ(zoro::GetWiFiProfileNameAndType(c.indication.data(), name, type), c.found ? 1 : 0);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(type, c.type);
  }
  std::string name;
  plat::DWORD type = 0;
  EXPECT_EQ(zoro::GetWiFiProfileNameAndType(nullptr, name, type), 0);
  EXPECT_TRUE(TracesInOrder({"IC: GetWiFiProfileNameAndType: pNDProfile is NULL"}));
}

TEST_F(ICIndicationUnitTest, AMissTracesTheIndicationAndEveryListedRecord) {
  Nd().s_dwOptions = 1;
  const auto data = Indication("Office", 6, 4);
  std::string name;
  plat::DWORD type = 0;
  ASSERT_EQ(zoro::GetWiFiProfileNameAndType(data.data(), name, type), 0);
  // The network that was not found comes first, then the list from front to back, with the profile
  // name and type after each arrow. The 32-byte SSID prints 31 characters while its length still
  // reads 32.
  EXPECT_TRUE(TracesInOrder(
      {"IC: GetWiFiProfileNameAndType FAILED:Office(6) AuthAlgo:6 UnicastCipher:4",
       "IC: print_NetDetectProfile:Home(4) AuthAlgo:7 UnicastCipher:4 --> Home(1)",
       "IC: print_NetDetectProfile:Cafe(4) AuthAlgo:1 UnicastCipher:0 --> (1)",
       "IC: print_NetDetectProfile:Corp(4) AuthAlgo:7 UnicastCipher:4 --> Corp(16)",
       "IC: print_NetDetectProfile:" + std::string(31, 'L') + "(32) AuthAlgo:7 UnicastCipher:4 --> Long(1)"}));
  // With diagnostics on, the miss is recorded with an empty name and kind 1.
  std::vector<std::uint8_t> ssid(32, 0);
  // Six bytes of text and 26 zeros: the value holds the whole 32-byte field and is not cut to the
  // SSID length.
  std::memcpy(ssid.data(), "Office", 6);
  EXPECT_EQ(Reg().GetBinary(kICIPerf, "ucSSID"), ssid);
  EXPECT_EQ(Reg().GetBinary(kICIPerf, "ICProfileName"), std::vector<std::uint8_t>{});
  EXPECT_EQ(Reg().GetDword(kICIPerf, "ICProfileType"), std::optional<std::uint32_t>(1));
}

TEST_F(ICIndicationUnitTest, DiagnosticsValuesAreWrittenOnlyWithBit0OfTheOptions) {
  const auto data = Indication("Home", 7, 4);
  std::string name;
  plat::DWORD type = 0;
  // Off: the suspend's reset still creates and clears the key; nothing else is written.
  ASSERT_EQ(zoro::ResetICIPerf(), 0u);
  for (const char* value : {"dwIndicationSeqNum", "dwICIndicationTimestamp", "dwMsmAssociatingTimestamp",
                            "dwAcmConnectionCompleteTimestamp", "dwZOroProcessedSeqNum", "dwNetworkFoundTimestamp",
                            "dwDequeueTimestamp", "dwWlanConnectTimestamp", "ICProfileType", "dwRearmTimestamp"}) {
    EXPECT_EQ(Reg().GetDword(kICIPerf, value), std::optional<std::uint32_t>(0)) << value;
  }
  // The reset leaves a single zero byte in the binary values, which differs from the empty name
  // that a miss writes.
  EXPECT_EQ(Reg().GetBinary(kICIPerf, "ucSSID"), (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(Reg().GetBinary(kICIPerf, "ICProfileName"), (std::vector<std::uint8_t>{0}));
  ASSERT_EQ(zoro::GetWiFiProfileNameAndType(data.data(), name, type), 1);
  EXPECT_EQ(zoro::WriteICIPerfTimestamps(), 0u);
  // The lookup above succeeded, yet the name is still the reset's zero byte because bit 0 is
  // clear.
  EXPECT_EQ(Reg().GetBinary(kICIPerf, "ICProfileName"), (std::vector<std::uint8_t>{0}));

  // On: the found profile and the rearm time.
  Nd().s_dwOptions = 1;
  // Moves the simulated clock on, so that a rearm value still at the reset's 0 cannot pass for the
  // tick count.
  World().RunFor(1234);
  ASSERT_EQ(zoro::GetWiFiProfileNameAndType(data.data(), name, type), 1);
  EXPECT_EQ(Reg().GetBinary(kICIPerf, "ICProfileName"), (std::vector<std::uint8_t>{'H', 'o', 'm', 'e'}));
  EXPECT_EQ(Reg().GetDword(kICIPerf, "ICProfileType"), std::optional<std::uint32_t>(1));
  ASSERT_EQ(zoro::RecordRearmTimestamp(0), 0u);
  EXPECT_EQ(Reg().GetDword(kICIPerf, "dwRearmTimestamp"),
            std::optional<std::uint32_t>(static_cast<std::uint32_t>(World().TickCount())));
}

struct LengthCase {
  std::uint32_t length;
  sim::Ms dueMs;
};

TEST_F(ICIndicationUnitTest, ThePendingTimerIsDueRelativeToNowForEveryLength) {
  plat::HANDLE timer = plat::CreateWaitableTimerA(nullptr, plat::FALSE, nullptr);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(zoro::SetQueryICIndicationPendingTimer(1000), 0) << "no timer published yet";
  zoro::PublishICPendingTimer(timer);
  // Waitable timers count in units of 100 ns, 10000 to a millisecond. 214748 ms gives 2147480000,
  // which fits a signed 32-bit integer; 214749 ms gives 2147490000, which is above the limit of
  // 2147483647.
  const LengthCase cases[] = {{0, 0},
                              {15000, 15000},
                              {214748, 214748},
                              {214749, 214749},  // past the reach of a 32-bit product
                              {3600000, 3600000},
                              {0x7FFFFFFFu, 0x7FFFFFFF},
                              {0x80000000u, 0},  // negative as signed: the wait ends at once
                              {0xFFFFFFFFu, 0}};
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.length);
    Nd().s_dwICIPendingTimerLength = c.length;
    ASSERT_NE(zoro::SetQueryICIndicationPendingTimer(zoro::GetICPendingTimeMs()), 0);
    const auto state = World().Timers().at(0);
    // A timer due at once may have left the armed state already, so being armed is required only
    // for later due times.
    EXPECT_TRUE(state.armed || c.dueMs == 0);
    if (c.dueMs != 0) {
      EXPECT_EQ(state.dueAt, World().Now() + c.dueMs);
    }
    // A period of 0 makes the timer fire once per setting.
    EXPECT_EQ(state.periodMs, 0u);
  }
  // Cancelling counts as success and returns nonzero. A return of 0 is seen when no timer is
  // published or when s_bICEnabled is 0.
  EXPECT_NE(zoro::SetQueryICIndicationPendingTimer(-1), 0);
  EXPECT_FALSE(World().Timers().at(0).armed) << "a negative length cancels";
  Nd().s_bICEnabled = 0;
  EXPECT_EQ(zoro::SetQueryICIndicationPendingTimer(1000), 0);
  EXPECT_FALSE(World().Timers().at(0).armed);
  // Withdrawn before the close, so that the published handle does not outlive the timer.
  zoro::PublishICPendingTimer(nullptr);
  plat::CloseHandle(timer);
}

}  // namespace
}  // namespace ndtest
