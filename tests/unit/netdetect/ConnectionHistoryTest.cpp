// The connection history: the capture of the current connection from the native WLAN
// service, the merge into the history, the user's stored history, and the active session.
#include "NetDetectWorld.h"

namespace ndtest {
namespace {

using sim::NativeConnection;

// Every test starts on a world with the access point "home" on channel 6 and a connection to it,
// so a capture succeeds unless a test changes something first. Tests replace the connection
// through Report() or break a service call through Fault(), then compare the history in memory,
// the stored one and the traces.
class ConnectionHistoryTest : public NetDetectTest {
 protected:
  void SetUpWorld() override {
    Wifi().AddNetwork(Network("home", 6));
    ConnectTo("home");
  }
  // A complete report for the access point set up above. Its BSSID has to match that network,
  // because the band is taken from the BSS list entry of the access point in use. Tests change
  // single fields of this copy, so whatever differs in the result comes from that field.
  static NativeConnection Reported() {
    NativeConnection c;
    c.ssid = "home";
    c.bssid = Network("home", 6).bssid;
    c.authAlgorithm = 7;
    c.cipherAlgorithm = 4;
    c.channel = 6;
    return c;
  }
  static void Report(const NativeConnection& c) { Wlan().SetConnection(sim::NativeWlanService::DefaultGuid(), c); }
  // Renders the records in the set's own order, which is not the order of recency: a "cafe" with
  // time 0 prints before a much newer "home". Hints end in a comma, so channel 6 on band 1 gives
  // "home/6,/1 ". Authentication and cipher are left out, so two networks that differ just in
  // those look alike here and need a check of the size or of the stored records.
  static std::string History() {
    std::string text;
    for (const auto& r : Nd().s_connectionHistory) {
      text += SsidOf(r) + "/" + zoro::FormatChannelHints(r.channelHints) + "/" + std::to_string(r.dwBandType) + " ";
    }
    return text;
  }
  // The fault fires on every matching call until ClearFaults(), unlike a FaultSpec whose when is
  // left at its default.
  static void Fault(const std::string& call, std::uint32_t error) {
    sim::FaultSpec fault;
    fault.when = sim::FaultSpec::When::Always;
    fault.error = error;
    World().InjectFault(call, fault);
  }
};

TEST_F(ConnectionHistoryTest, FirstCaptureOfANetwork) {
  ASSERT_EQ(zoro::CaptureConnectionRecord(), 0u);
  EXPECT_EQ(History(), "home/6,/1 ");
  const auto& current = Nd().s_currentConnectionRecord;
  EXPECT_EQ(SsidOf(current), "home");
  EXPECT_EQ(current.authAlgorithm, 7);  // the profile's authentication 6 reported as RSNA_PSK
  EXPECT_EQ(current.cipherAlgorithm, 4);
  // The simulated clock moves when a test runs it, so the time of the capture and the time read
  // here are equal.
  EXPECT_EQ(current.Timestamp64(), World().FileTimeNow());
  // Stored in the hive of the user at the console.
  EXPECT_EQ(StoredSequence(kHistory), (std::vector<std::string>{"NDP0=home/7/4/6,/1"}));
  // The trace prints the 64-bit file time as two decimal halves, high part first: 0x100000002
  // would show as (1,2).
  const unsigned high = static_cast<unsigned>(World().FileTimeNow() >> 32);
  const unsigned low = static_cast<unsigned>(World().FileTimeNow());
  EXPECT_TRUE(TracesInOrder({"ND: CaptureConnectionRecord",
                             "ND: Captured:(" + std::to_string(high) + "," + std::to_string(low) + ")home(4):(0x7,0x4)",
                             "ND: UpdateConnectionHistoryInRegistry"}));
  EXPECT_EQ(Wlan().BssListRequests(), (std::vector<std::pair<std::string, bool>>{{"home", true}}));
  // Everything the service handed out was released, the handle closed.
  EXPECT_EQ(Wlan().OutstandingBlocks(), 0u);
  EXPECT_EQ(Wlan().OpenHandles(), 0u);
}

TEST_F(ConnectionHistoryTest, ReconnectionsMergeBandAndChannels) {
  struct Step {
    const char* name;
    std::uint32_t channel, band;
    bool inBssList;
    const char* history;
  };
  const Step steps[] = {
      {"first", 6, 1, true, "home/6,/1 "},
      {"new channel", 11, 1, true, "home/11,6,/1 "},
      {"known channel moves to the front", 6, 1, true, "home/6,11,/1 "},
      {"the other band", 36, 2, true, "home/36,6,11,/3 "},
      {"no band found keeps the stored one", 40, 2, false, "home/40,36,6,11,/3 "},
      {"the fifth channel drops the oldest", 1, 1, true, "home/1,40,36,6,/3 "},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    World().RunFor(1000);
    NativeConnection c = Reported();
    c.channel = s.channel;
    Report(c);
    Wlan().SetCentreFrequency(c.bssid,
                              s.inBssList ? sim::NativeWlanService::CentreFrequencyKHz(s.band, s.channel) : 7000000);
    ASSERT_EQ(zoro::CaptureConnectionRecord(), 0u);
    EXPECT_EQ(History(), s.history);
    EXPECT_EQ(Nd().s_connectionHistory.begin()->Timestamp64(), World().FileTimeNow());
  }
  // The same SSID with another cipher is another network; a roam to another access point of
  // the same network is a reconnection.
  NativeConnection tkip = Reported();
  tkip.authAlgorithm = 3;
  tkip.cipherAlgorithm = 2;
  Report(tkip);
  ASSERT_EQ(zoro::CaptureConnectionRecord(), 0u);
  EXPECT_EQ(Nd().s_connectionHistory.size(), 2u);
  World().RunFor(1000);
  NativeConnection roam = Reported();
  roam.bssid[5] = 9;
  roam.channel = 11;
  Report(roam);
  ASSERT_EQ(zoro::CaptureConnectionRecord(), 0u);
  EXPECT_EQ(Nd().s_connectionHistory.size(), 2u);
  // Stored most recent first.
  EXPECT_EQ(StoredSequence(kHistory), (std::vector<std::string>{"NDP0=home/7/4/11,1,40,36,/3", "NDP1=home/3/2/6,/1"}));
}

TEST_F(ConnectionHistoryTest, EveryFailureOfTheServiceIsTracedAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::uint32_t result;
    std::vector<std::string> traces;
  };
  auto report = [](std::function<void(NativeConnection&)> change) {
    return [change] {
      NativeConnection c = Reported();
      change(c);
      Report(c);
    };
  };
  const Case cases[] = {
      {"no client handle",
       [] { Fault("WlanOpenHandle", 1062); },
       6,
       {"ND:WlanOpenHandle failed:0x426", "ND: WlanQueryInterface failed:0x6"}},
      {"no interface list",
       [] { Fault("WlanEnumInterfaces", 5); },
       1168,
       {"ND:WlanEnumInterfaces failed:0x5", "ND: WlanQueryInterface failed:0x490"}},
      {"no interface", [] { Wlan().SetInterfaces({}); }, 1168, {"ND:No wireless adapter in the system"}},
      {"disconnected", [] { Wifi().SetDisconnected(1); }, 5023, {"ND: WlanQueryInterface is disconnected"}},
      {"query fails",
       [] { Fault("WlanQueryInterface:current_connection", 0x80); },
       0x80,
       {"ND: WlanQueryInterface failed:0x80"}},
      {"no data",
       report([](NativeConnection& c) { c.noData = true; }),
       31,
       {"ND: WlanQueryInterface returned NO DATA"}},
      {"associating", report([](NativeConnection& c) { c.state = 5; }), 31, {"ND: WlanQueryInterface: Not Connected"}},
      {"unknown authentication",
       report([](NativeConnection& c) { c.authAlgorithm = static_cast<int>(0x80000001u); }),
       31,
       {"ND: WlanQueryInterface: Invalid dot11AuthAlgorithm: 0x80000001"}},
      {"unknown cipher",
       report([](NativeConnection& c) { c.cipherAlgorithm = 0x102; }),
       31,
       {"ND: WlanQueryInterface: Invalid dot11CipherAlgorithm: 0x102"}},
      {"channel query fails",
       [] { Fault("WlanQueryInterface:channel_number", 0x57); },
       0x57,
       {"ND: ChannelConnected failed:0x57", "ND: ChannelConnected failed: 0x57"}},
      {"channel without data",
       report([](NativeConnection& c) { c.channelNoData = true; }),
       31,
       {"ND: ChannelConnected pData is NULL", "ND: ChannelConnected failed: 0x1f"}},
      {"channel 0", report([](NativeConnection& c) { c.channel = 0; }), 31, {"ND: !channelConnected.uChannelNumber"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    ASSERT_EQ(zoro::CaptureConnectionRecord(), 0u);
    const auto before = StoredSequence(kHistory);
    ASSERT_EQ(before.size(), 1u);
    const std::string history = History();
    World().RunFor(1000);
    c.arrange();
    EXPECT_EQ(zoro::CaptureConnectionRecord(), c.result);
    std::vector<std::string> expected = c.traces;
    expected.push_back("ND: wlanApi.CurrentConnection( s_currentConnectionRecord FAILED!");
    EXPECT_TRUE(TracesInOrder(expected));
    EXPECT_EQ(History(), history);
    EXPECT_EQ(StoredSequence(kHistory), before);
    EXPECT_EQ(Wlan().OutstandingBlocks(), 0u);
    EXPECT_EQ(Wlan().OpenHandles(), 0u);
    World().ClearFaults();
  }
}

TEST_F(ConnectionHistoryTest, TheBandIsUnknownWhenTheBssListDoesNotTell) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* trace;
    std::uint32_t level;
  };
  const Case cases[] = {
      {"list fails", [] { Fault("WlanGetNetworkBssList", 0x5); }, "ND: WlanGetNetworkBssList failed:0x5", 54},
      {"no list", [] { Wlan().SetBssListNull(true); }, "ND: pWlanBssList is NULL", 55},
      {"odd frequency", [] { Wlan().SetCentreFrequency(Network("home", 6).bssid, 2000000); },
       "ND: Unable to determine band type from WlanGetNetworkBssList", 54},
      {"another access point",
       [] {
         Wifi().RemoveNetwork("home");
         Wifi().AddNetwork(Network("home", 6, 1, 7));
       },
       "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    Report(Reported());  // connected through the first access point
    c.arrange();
    EXPECT_EQ(zoro::CaptureConnectionRecord(), 0u);
    EXPECT_EQ(History(), "home/6,/0 ");
    if (*c.trace != 0) {
      ASSERT_EQ(TracesWithText(c.trace).size(), 1u);
      EXPECT_EQ(TracesWithText(c.trace)[0].level, c.level);
    }
    EXPECT_EQ(Wlan().OutstandingBlocks(), 0u);
  }
}

// The reported length is what the capture must not believe: 77 is cut to the 32 bytes an SSID can
// hold, and the clamped name is also the one used to ask for the BSS list.
TEST_F(ConnectionHistoryTest, AnSsidLengthAboveTheBufferIsClamped) {
  NativeConnection c = Reported();
  c.ssid = std::string(32, 'L');
  c.ssidLength = 77;
  Report(c);
  ASSERT_EQ(zoro::CaptureConnectionRecord(), 0u);
  EXPECT_EQ(Nd().s_currentConnectionRecord.ssid.uSSIDLength, 32u);
  EXPECT_TRUE(TracesInOrder({"ND: WlanQueryInterface: SSID length 77 clamped to 32"}));
  EXPECT_EQ(Wlan().BssListRequests().back().first, std::string(32, 'L'));
}

TEST_F(ConnectionHistoryTest, ReadsTheStoredHistorySkippingBadRecords) {
  // "other" holds an SSID of the full 32 bytes, the longest one that is read.
  const std::string longest(32, 'c');
  std::string longestHex;
  for (std::size_t i = 0; i < longest.size(); ++i) longestHex += i == 0 ? "63" : ",63";
  const std::string reg =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_USERS\\S-1-5-21-1000-1001\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory\\NDP0]\n"
      "\"authAlgorithm\"=dword:00000007\n\"cipherAlgorithm\"=dword:00000004\n\"ucSSID\"=hex:68,6f,6d,65\n"
      "\"uSSIDLength\"=dword:00000004\n\"dwHighDateTime\"=dword:00000001\n\"dwLowDateTime\"=dword:00000002\n"
      "\"dwBandType\"=dword:00000002\n\"channelHints\"=hex:33,36,2c,34,30,2c\n\n"
      "[HKEY_USERS\\S-1-5-21-1000-1001\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory\\NDP1]\n"
      "\"authAlgorithm\"=dword:00000007\n\"cipherAlgorithm\"=dword:00000004\n\"ucSSID\"=hex:68,6f,6d,65\n"
      "\"uSSIDLength\"=dword:00000004\n\"dwHighDateTime\"=dword:00000000\n\"dwLowDateTime\"=dword:00000009\n"
      "\"dwBandType\"=dword:00000001\n\"channelHints\"=hex:\n\n"
      "[HKEY_USERS\\S-1-5-21-1000-1001\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory\\NDP2]\n"
      "\"authAlgorithm\"=dword:00000001\n\"cipherAlgorithm\"=dword:00000000\n\"ucSSID\"=hex:61\n"
      "\"uSSIDLength\"=dword:00000028\n\"dwHighDateTime\"=dword:00000000\n\"dwLowDateTime\"=dword:00000000\n"
      "\"dwBandType\"=dword:00000000\n\"channelHints\"=hex:\n\n"
      "[HKEY_USERS\\S-1-5-21-1000-1001\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory\\other]\n"
      "\"authAlgorithm\"=dword:00000001\n\"cipherAlgorithm\"=dword:00000000\n\"ucSSID\"=hex:" +
      longestHex +
      "\n"
      "\"uSSIDLength\"=dword:00000020\n\"dwHighDateTime\"=dword:00000000\n\"dwLowDateTime\"=dword:00000000\n"
      "\"dwBandType\"=dword:00000000\n\"channelHints\"=hex:\n\n"
      "[HKEY_USERS\\S-1-5-21-1000-1001\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory\\zz]\n"
      "\"authAlgorithm\"=dword:00000001\n";
  ImportRegistry(reg);
  Wifi().SetDisconnected(1);
  EXPECT_EQ(zoro::UpdateConnectionHistoryInMiddlewareForCurrentLogonUser(), 2u);
  // NDP1 repeats NDP0's network; NDP2's length is above 32; "zz" misses values. The last
  // subkey read decides the result: "zz" misses its cipher.
  EXPECT_EQ(History(), longest + "//0 home/36,40,/2 ");
  EXPECT_EQ(Nd().s_connectionHistory.rbegin()->Timestamp64(), 0x100000002ull);
  EXPECT_TRUE(TracesInOrder(
      {"ND: UpdateConnectionHistoryInMiddlewareForCurrentLogonUser", "ND: Current user is:alice",
       "ND: ClearConnectionHistory", " ND: Read:home", "ND: Duplicated SSID in connection history in the registry",
       "ND: read USSIDLENGTH out of range:40", " ND: Read:" + longest, "ND: read CIPHERALGORITHM FAILED",
       "ND: Failed ReadConnectionHistoryFromRegistry:0x2", "ND: CaptureConnectionRecord"}));
  // The other user's history replaces this one at the next adoption.
  Nd().s_connectionHistory.insert(Rec("stale"));
  ASSERT_TRUE(Reg().DeleteKey("HKU\\S-1-5-21-1000-1001\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory\\zz"));
  EXPECT_EQ(zoro::UpdateConnectionHistoryInMiddlewareForCurrentLogonUser(), 0u);
  EXPECT_EQ(History(), longest + "//0 home/36,40,/2 ");
}

TEST_F(ConnectionHistoryTest, AFailedImpersonationKeepsTheHistory) {
  ASSERT_EQ(zoro::CaptureConnectionRecord(), 0u);
  Fault("ImpersonateLoggedOnUser", 5);
  // Impersonation comes before the clearing, so a failure leaves the records in place. The capture
  // still runs afterwards and merges the same connection, which changes neither channel nor band.
  EXPECT_EQ(zoro::UpdateConnectionHistoryInMiddlewareForCurrentLogonUser(), 31u);
  EXPECT_EQ(History(), "home/6,/1 ");
  EXPECT_EQ(TracesWithText("ND: Failed to impersonate logon user").size(), 2u);  // and the capture's rewrite
}

// 0 stands both for no active session and for a failed enumeration; the trace is what tells the
// failure apart.
TEST_F(ConnectionHistoryTest, ActiveSession) {
  EXPECT_EQ(zoro::GetActiveSessionId(), 1u);
  ASSERT_TRUE(sim::W().Sess().SetSessionState(1, plat::WTSDisconnected));
  EXPECT_EQ(zoro::GetActiveSessionId(), 0u);
  Fault("WTSEnumerateSessionsA", 5);
  EXPECT_EQ(zoro::GetActiveSessionId(), 0u);
  EXPECT_TRUE(TracesInOrder({"ND: WTSEnumerateSessions FAILED:0x5"}));
}

}  // namespace
}  // namespace ndtest
