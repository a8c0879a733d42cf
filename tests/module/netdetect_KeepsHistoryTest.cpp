// What NetDetect stores survives one failed call: a build or a read that fell short never
// leads to a deletion, a rewrite never leaves a record of values from two networks nor loses
// one, the history of one hive is never written into another, and the adapter is given only
// a list that was stored whole.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "netdetect_World.h"
#include "platform/NativeWlan.h"
#include "sim/world/NativeWlanService.h"
#include "sim/world/Sessions.h"

namespace keepshistorytest {
namespace {

using namespace netdetecttest;

constexpr const char* kAliceHistory = "HKU\\S-1-5-21-1000-1001\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory";
constexpr const char* kService = ".DEFAULT";

// One stored history record as REGEDIT5 text: the network, its channel and an old time.
std::string StoredRecord(const std::string& hiveKey, int index, const std::string& ssid, int channel, int high) {
  std::string hex;
  for (char c : ssid) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    hex += (hex.empty() ? "" : ",") + std::string(b);
  }
  char text[512];
  std::snprintf(text, sizeof text,
                "[%s\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory\\NDP%d]\n"
                "\"authAlgorithm\"=dword:00000007\n\"cipherAlgorithm\"=dword:00000004\n"
                "\"ucSSID\"=hex:%s\n\"uSSIDLength\"=dword:%08x\n\"dwHighDateTime\"=dword:%08x\n"
                "\"dwLowDateTime\"=dword:00000000\n\"dwBandType\"=dword:00000001\n\"channelHints\"=hex:%x,2c\n\n",
                hiveKey.c_str(), index, hex.c_str(), static_cast<unsigned>(ssid.size()), high, 0x30 + channel);
  return text;
}

class NetDetectKeepsTest : public NetDetectWorldTest {
 protected:
  void SetUpWorld() override {
    NetDetectWorldTest::SetUpWorld();
    moduletest::AddHomeNetwork(2, 36);
    for (const char* name : {"Home", "Office", "Cafe"}) AddProfile(name);
  }
  static void AddProfile(const std::string& name) {
    const sim::WifiProfile p = moduletest::Profile(name);
    Wifi().PutProfile(sim::ProfileStoreId::Suite, p);
    Wifi().PutProfile(sim::ProfileStoreId::Native, p);
  }
  // alice's stored history: Office (channel 1) and Cafe (channel 6), connected long ago.
  static void SeedAliceHistory() {
    ImportRegistry("Windows Registry Editor Version 5.00\n\n" +
                   StoredRecord("HKEY_CURRENT_USER", 0, "Office", 1, 0x100) +
                   StoredRecord("HKEY_CURRENT_USER", 1, "Cafe", 6, 0x90));
  }
  // A fresh world and module for the next case of a table.
  void FreshModule() {
    if (!Loaded()) return;
    Stop();
    UnloadModule();
    World().Reset();
    World().AttachDriver("test");
    SetUpWorld();
  }

  // Every subkey of a record key as "ssid/channels" when it holds a whole record; a subkey
  // whose values do not all belong to one network as "mixed:<ssid>".
  static std::map<std::string, std::string> Records(const std::string& key, const std::string& user) {
    std::map<std::string, std::string> out;
    for (const std::string& name : Reg().SubKeys(key, user)) {
      const std::string sub = key + "\\" + name;
      auto ssid = Reg().GetBinary(sub, "ucSSID", user);
      auto length = Reg().GetDword(sub, "uSSIDLength", user);
      auto hints = Reg().GetBinary(sub, "channelHints", user);
      auto band = Reg().GetDword(sub, "dwBandType", user);
      if (!ssid || !length || !hints || !band) continue;  // unfinished: the reader skips it
      const std::string text(ssid->begin(), ssid->end());
      const std::string channels(hints->begin(), hints->end());
      // Home is captured on 5 GHz channel 36; the seeded ones are on 2.4 GHz.
      const bool whole = *length == text.size() && ((text == "Home" && *band == 2 && channels.rfind("36,", 0) == 0) ||
                                                    (text == "Office" && *band == 1 && channels == "1,") ||
                                                    (text == "Cafe" && *band == 1 && channels == "6,"));
      out[name] = (whole ? "" : "mixed:") + text + "/" + channels;
    }
    return out;
  }
  static std::vector<std::string> Networks(const std::string& key, const std::string& user = "alice") {
    std::vector<std::string> out;
    for (const auto& [name, record] : Records(key, user)) out.push_back(record);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A build that did not read every list says nothing about which profiles are gone.
TEST_F(NetDetectKeepsTest, AFailedCapabilityBuildLeavesTheHistory) {
  for (const char* failing : {"WifiCmdInitProfMgr", "WifiGetPreferredProfileList:1"}) {
    SCOPED_TRACE(failing);
    FreshModule();
    SeedAliceHistory();
    World().InjectFault(failing, sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 0x80004005});
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(Networks(kHistory), (std::vector<std::string>{"Cafe/6,", "Office/1,"}));
    // Once the lists can be read, the prune runs on the whole picture.
    World().ClearFaults();
    ASSERT_TRUE(Wifi().DeleteProfile(sim::ProfileStoreId::Suite, "Cafe"));
    Raise(kBind);
    EXPECT_EQ(Networks(kHistory), (std::vector<std::string>{"Office/1,"}));
  }
}

// Automatic connection off in Solvane 7 mode skips the build: the history stays, the list
// for the adapter is empty.
TEST_F(NetDetectKeepsTest, ASkippedCapabilityBuildLeavesTheHistory) {
  SeedAliceHistory();
  Wifi().SetUserSetting("alice", 201, 1);
  ConnectHome();
  ASSERT_EQ(Run(), 1);
  Control(kSessionChange, kLogon);
  EXPECT_TRUE(TraceAbsent("ND: BuildAutoConnectCapabilitySet():WifiGetPreferredProfileList"));
  EXPECT_EQ(Networks(kHistory), (std::vector<std::string>{"Cafe/6,", "Home/36,", "Office/1,"}));
  // No auto-connect profile is listed; the current connection is, as always.
  EXPECT_EQ(Networks(kDriverContent, ""), (std::vector<std::string>{"Home/36,"}));
}

// A read that failed is not an empty history: nothing is written over the stored one until a
// read succeeds, and then the capture joins what was stored.
TEST_F(NetDetectKeepsTest, AFailedHistoryReadLeavesTheStoredHistory) {
  SeedAliceHistory();
  ConnectHome();
  World().InjectFault(std::string("RegOpenKeyExA:") + kAliceHistory,
                      sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 5});
  ASSERT_EQ(Run(), 1);
  EXPECT_TRUE(
      TracesInOrder({"ND: OpenKey FAILED:SOFTWARE\\Varnel\\Wireless\\ConnectionHistory:5",
                     "ND: Captured:(" + std::to_string(World().FileTimeNow() >> 32) + "," +
                         std::to_string(static_cast<std::uint32_t>(World().FileTimeNow())) + ")Home(4):(0x7,0x4)",
                     "ND: Connection history of this hive not read; UpdateConnectionHistoryInRegistry SKIPPED"}));
  EXPECT_EQ(Networks(kHistory), (std::vector<std::string>{"Cafe/6,", "Office/1,"}));

  World().ClearFaults();
  Control(kSessionChange, kLogon);
  EXPECT_EQ(Networks(kHistory), (std::vector<std::string>{"Cafe/6,", "Home/36,", "Office/1,"}));
}

// One failed call inside the rewrite of alice's history (Home joins it, newest first):
// every stored network is still there in a whole record, none of values from two networks.
TEST_F(NetDetectKeepsTest, AFailedCallInsideTheRewriteLosesNoNetworkAndMixesNone) {
  const std::string ndp0 = std::string(kAliceHistory) + "\\NDP0", ndp1 = std::string(kAliceHistory) + "\\NDP1";
  const std::vector<std::string> faults = {
      "RegCreateKeyExA:" + ndp1,              // a record's key
      "RegSetValueExA:" + ndp0 + "\\ucSSID",  // a value of a record written where another was
      "RegSetValueExA:" + ndp1 + "\\dwBandType",
  };
  for (const std::string& fault : faults) {
    SCOPED_TRACE(fault);
    FreshModule();
    SeedAliceHistory();
    ASSERT_EQ(Run(), 1);
    World().InjectFault(fault, sim::FaultSpec{sim::FaultSpec::When::Once, 1, true, 5});
    ConnectHome();
    World().RunUntilIdle();
    const std::vector<std::string> networks = Networks(kHistory);
    for (const std::string& n : networks) EXPECT_EQ(n.rfind("mixed:", 0), std::string::npos) << n;
    for (const char* known : {"Office/1,", "Cafe/6,"}) {
      EXPECT_NE(std::find(networks.begin(), networks.end(), known), networks.end()) << known;
    }
    // The next rewrite stores the whole history in the key's layout again.
    World().ClearFaults();
    Control(kSessionChange, kLogon);
    EXPECT_EQ(Reg().SubKeys(kHistory, "alice"), (std::vector<std::string>{"NDP0", "NDP1", "NDP2"}));
    EXPECT_EQ(Networks(kHistory), (std::vector<std::string>{"Cafe/6,", "Home/36,", "Office/1,"}));
  }
}

// A list that could not be stored whole is not given to the adapter, and is not taken for
// what the adapter holds: the next update with the same list programs it.
TEST_F(NetDetectKeepsTest, ADriverListNotStoredWholeIsNotProgrammed) {
  ASSERT_EQ(Run(), 1);
  World().InjectFault(std::string("RegSetValueExA:") + kDriverContent + "\\NDP0\\channelHints",
                      sim::FaultSpec{sim::FaultSpec::When::Once, 1, true, 5});
  ConnectHome();
  World().RunUntilIdle();
  EXPECT_TRUE(TracesInOrder({"ND: write CHANNELHINTS FAILED", "ND: WriteIntoRegistry FAILED",
                             "ND: NetDetectDriverContent not stored; WriteNetDetectProfileListIntoDriver SKIPPED",
                             "UpdateProfilesInDriver() FAILED:0x5"}));
  EXPECT_EQ(Programmed(), 0u);
  EXPECT_TRUE(Reg().SubKeys(kDriverContent).empty()) << "no unfinished record is left";

  Raise(kBind);
  EXPECT_EQ(Programmed(), 1u);
  EXPECT_EQ(Networks(kDriverContent, ""), (std::vector<std::string>{"Home/36,"}));
}

// After alice logs off, a capture belongs to the service account's own history: its record
// stays and none of alice's networks are copied into its hive.
TEST_F(NetDetectKeepsTest, ACaptureAfterALogOffJoinsTheServiceAccountsOwnHistory) {
  SeedAliceHistory();
  ImportRegistry("Windows Registry Editor Version 5.00\n\n" +
                 StoredRecord("HKEY_USERS\\.DEFAULT", 0, "Office", 1, 0x80));
  ConnectHome();
  ASSERT_EQ(Run(), 1);
  Control(kSessionChange, kLogon);
  ASSERT_EQ(Networks(kHistory), (std::vector<std::string>{"Cafe/6,", "Home/36,", "Office/1,"}));

  ASSERT_TRUE(World().Sess().LogOff(1));
  Control(kSessionChange, 6);
  ASSERT_TRUE(Wifi().SetDisconnected(1));
  World().RunUntilIdle();
  ConnectHome();
  World().RunUntilIdle();
  EXPECT_EQ(Networks(kHistory, kService), (std::vector<std::string>{"Home/36,", "Office/1,"}));
  EXPECT_EQ(Networks(kHistory), (std::vector<std::string>{"Cafe/6,", "Home/36,", "Office/1,"})) << "alice's stays";
}

// A notification without its payload still does what does not need the profile's name.
TEST_F(NetDetectKeepsTest, ANotificationWithoutItsPayloadStillUpdatesTheConnection) {
  // A network without a profile is in the adapter's list only while it is the connection.
  sim::WifiNetwork guest;
  guest.ssid = "Guest";
  guest.bssid = sim::Bssid{0, 1, 2, 3, 4, 9};
  guest.band = 1;
  guest.channel = 11;
  Wifi().AddNetwork(guest);
  ASSERT_EQ(Run(), 1);
  ASSERT_TRUE(Wifi().SetConnected(1, moduletest::Profile("Guest").Record()));
  World().RunUntilIdle();
  ASSERT_EQ(Programmed(), 1u);
  ASSERT_EQ(Reg().SubKeys(kDriverContent).size(), 1u);
  auto notify = [](std::uint32_t code) {
    sim::NativeNotification n;
    n.source = 0x10;
    n.code = code;
    n.guid = sim::NativeWlanService::DefaultGuid();
    sim::NativeWlan().Notify(n);
    sim::W().RunUntilIdle();
  };
  // Disconnected: the current connection goes from the adapter's list.
  notify(10);
  EXPECT_TRUE(
      TracesInOrder({"IC: wlan_notification_msm_disconnected", "Ignored notification 10 of source 16: 0 bytes of data",
                     "-->> CDriver::UpdateProfilesInDriver()"}));
  EXPECT_EQ(Programmed(), 2u);
  EXPECT_TRUE(Reg().SubKeys(kDriverContent).empty());

  // Associated then connected: the connection is captured and the association flag cleared,
  // so a second connected notification is not acted upon.
  const std::size_t captures = TracesWithText("ND: CaptureConnectionRecord").size();
  notify(2);
  notify(4);
  EXPECT_EQ(TracesWithText("ND: CaptureConnectionRecord").size(), captures + 1);
  EXPECT_EQ(Programmed(), 3u) << "the connection is listed again";
  notify(4);
  EXPECT_EQ(TracesWithText("ND: CaptureConnectionRecord").size(), captures + 1);
}

}  // namespace
}  // namespace keepshistorytest
