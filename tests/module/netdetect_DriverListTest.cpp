// The adapter's NetDetect list through the exports: a user's log-on captures the current
// connection into the user's history and builds the list; adapter bind and unbind rebuild
// it; the adapter is programmed only when the list changed.
#include <cstdint>
#include <string>
#include <vector>

#include "netdetect_World.h"
#include "sim/world/NativeWlanService.h"

namespace driverlisttest {
namespace {

using namespace netdetecttest;

constexpr std::uint32_t kConsoleConnect = 1;
constexpr std::int32_t kUnbind = 0x104;

class NetDetectModuleTest : public NetDetectWorldTest {
 protected:
  void SetUpWorld() override {
    NetDetectWorldTest::SetUpWorld();
    moduletest::AddHomeNetwork(2, 36);
    AddProfile("Home");
    AddProfile("Office");
  }
  static void AddProfile(const std::string& name) {
    Wifi().PutProfile(sim::ProfileStoreId::Suite, moduletest::Profile(name));
  }
  static std::vector<std::string> Subkeys(const std::string& key, const std::string& user = "") {
    return Reg().SubKeys(key, user.empty() ? std::string("alice") : user);
  }
  static std::string Ssid(const std::string& key, const std::string& user = "alice") {
    auto v = Reg().GetBinary(key, "ucSSID", user);
    return v ? std::string(v->begin(), v->end()) : "?";
  }
};

TEST_F(NetDetectModuleTest, LogonCapturesTheConnectionAndProgramsTheList) {
  // Connected after start-up, which already captures and programs what it finds.
  ASSERT_EQ(Run(), 1);
  ConnectHome();
  Control(kSessionChange, kLogon);
  // The user's history holds the connection with its channel and band.
  ASSERT_EQ(Subkeys(kHistory), (std::vector<std::string>{"NDP0"}));
  const std::string ndp0 = std::string(kHistory) + "\\NDP0";
  EXPECT_EQ(Ssid(ndp0), "Home");
  EXPECT_EQ(*Reg().GetDword(ndp0, "dwBandType", "alice"), 2u);
  EXPECT_EQ(*Reg().GetBinary(ndp0, "channelHints", "alice"), (std::vector<std::uint8_t>{'3', '6', ','}));
  // The adapter's list: the one auto-connect profile the user was connected to.
  ASSERT_EQ(Reg().SubKeys(kDriverContent), (std::vector<std::string>{"NDP0"}));
  EXPECT_EQ(Ssid(std::string(kDriverContent) + "\\NDP0", ""), "Home");
  EXPECT_EQ(Wifi().ICProfileListCalls(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}}));
  EXPECT_TRUE(
      TracesInOrder({"ASTK: WTS_SESSION_LOGON:1", "ND: UpdateConnectionHistoryInMiddlewareForCurrentLogonUser",
                     "ND: Current user is:alice", "ND: CaptureConnectionRecord",
                     "-->> CDriver::UpdateProfilesInDriver()", "ND: WriteNetDetectProfileListIntoDriver SUCCESS"}));

  // The same list at a console connect: stored again, not programmed again.
  Control(kSessionChange, kConsoleConnect);
  EXPECT_EQ(Programmed(), 1u);
  EXPECT_TRUE(TracesInOrder(
      {"ND: WTS_CONSOLE_CONNECT:1", "ND: ND profile list unchanged; WriteNetDetectProfileListIntoDriver SKIPPED"}));
}

TEST_F(NetDetectModuleTest, BindRebuildsTheListAndUnbindForgetsWhatTheAdapterHas) {
  ConnectHome();
  ASSERT_EQ(Run(), 1);
  Control(kSessionChange, kLogon);
  ASSERT_EQ(Programmed(), 1u);

  Raise(kBind);
  EXPECT_EQ(Programmed(), 1u);  // unchanged
  // Unbind clears what the adapter was given: the next bind programs the same list again.
  Raise(kUnbind);
  EXPECT_TRUE(Reg().SubKeys(kDriverContent).empty());
  Raise(kBind);
  EXPECT_EQ(Programmed(), 2u);
  EXPECT_EQ(Reg().SubKeys(kDriverContent).size(), 1u);

  // The profile goes: the next bind prunes the history and empties the list.
  ASSERT_TRUE(Wifi().DeleteProfile(sim::ProfileStoreId::Suite, "Home"));
  Wifi().SetDisconnected(1);
  Raise(kBind);
  EXPECT_EQ(Programmed(), 3u);
  EXPECT_TRUE(Reg().SubKeys(kDriverContent).empty());
  EXPECT_TRUE(Subkeys(kHistory).empty());
}

TEST_F(NetDetectModuleTest, AutomaticConnectionOffInSolvane7ModeKeepsTheHistory) {
  ConnectHome();
  Wifi().SetUserSetting("alice", 201, 1);
  ASSERT_EQ(Run(), 1);
  Control(kSessionChange, kLogon);
  // No capability set, and the profile manager is not asked for one: a skipped build says
  // nothing about which profiles are gone, so the captured network stays in the history.
  // No auto-connect profile is listed; the current connection is.
  EXPECT_EQ(Subkeys(kHistory), (std::vector<std::string>{"NDP0"}));
  ASSERT_EQ(Reg().SubKeys(kDriverContent), (std::vector<std::string>{"NDP0"}));
  EXPECT_EQ(Ssid(std::string(kDriverContent) + "\\NDP0", ""), "Home");
  EXPECT_TRUE(TraceAbsent("ND: BuildAutoConnectCapabilitySet():WifiGetPreferredProfileList"));
  EXPECT_TRUE(
      TracesInOrder({"ND: Captured:(" + std::to_string(World().FileTimeNow() >> 32) + "," +
                     std::to_string(static_cast<std::uint32_t>(World().FileTimeNow())) + ")Home(4):(0x7,0x4)"}));
  EXPECT_EQ(Programmed(), 1u);
}

TEST_F(NetDetectModuleTest, ACaptureWithoutAConnectionLeavesTheHistory) {
  ASSERT_EQ(Run(), 1);
  Control(kSessionChange, kLogon);
  EXPECT_TRUE(TracesInOrder(
      {"ND: WlanQueryInterface is disconnected", "ND: wlanApi.CurrentConnection( s_currentConnectionRecord FAILED!"}));
  EXPECT_TRUE(Subkeys(kHistory).empty());
  EXPECT_TRUE(Reg().SubKeys(kDriverContent).empty());
  EXPECT_EQ(Programmed(), 0u);  // an empty list found equal to the empty cache
  EXPECT_EQ(sim::NativeWlan().OpenHandles(), 1u) << "only the notification handler's client stays open";
}

}  // namespace
}  // namespace driverlisttest
