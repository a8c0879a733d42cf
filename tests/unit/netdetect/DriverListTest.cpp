// The capability sets from the preferred lists, and the adapter's list: selection, order,
// storage, pruning of the history and when the adapter is programmed.
#include "NetDetectWorld.h"

namespace ndtest {
namespace {

using zoro::CNetDetectProfileSet;

// Lists a set by rank as "ssid:rank:kind:band". The records are copied into a vector first because
// a set cannot be sorted in place and its own order need not follow the ranks.
std::string SetText(const CNetDetectProfileSet& set) {
  std::vector<zoro::CNetDetectProfile> records(set.begin(), set.end());
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.m_dwRank < b.m_dwRank; });
  std::string text;
  for (const auto& r : records) {
    text += SsidOf(r) + ":" + std::to_string(r.m_dwRank) + ":" + std::to_string(r.dwProfileType) + ":" +
            std::to_string(r.dwBandType) + " ";
  }
  return text;
}

class CapabilitySetTest : public NetDetectTest {};

// Ranks count listings through the passes for kinds 16, 2, 4 and 1, not the records that end up in
// a set. The second "gp1" uses up rank 4, so "sso3" gets 5 and "user" 6. "sso3" may not connect
// automatically and therefore appears in the total set alone, leaving a gap in the other.
TEST_F(CapabilitySetTest, RanksFollowTheListsAndDuplicatesKeepTheFirstListing) {
  AddProfile("gp1", 16, 6, 7, 2);
  AddProfile("gp2", 16);
  AddProfile("sso1", 4);
  AddProfile("gp1", 4, 6, 7, 1);  // the same network again, of another kind
  AddProfile("sso3", 4, 6, 7, 0, false);
  AddProfile("user", 1, 1, 1);
  CNetDetectProfileSet autoSet, totalSet;
  zoro::CWPAL::BuildAutoConnectCapabilitySet(autoSet, totalSet);
  EXPECT_EQ(SetText(autoSet), "gp1:1:16:2 gp2:2:16:0 sso1:3:4:0 user:6:1:0 ");
  EXPECT_EQ(SetText(totalSet), "gp1:1:16:2 gp2:2:16:0 sso1:3:4:0 sso3:5:4:0 user:6:1:0 ");
  EXPECT_TRUE(TracesInOrder({"ND: Not added to auto capability set:(4):(0,0)gp1(3):(0x7,0x4)",
                             "ND: Not added to total capability set:(4):(0,0)gp1(3):(0x7,0x4)"}));
  // The profile of a listing that may not connect automatically is not read.
  for (const sim::Call& c : Calls("WifiGetProfile")) EXPECT_NE(c.Arg("name"), "sso3");
  // Six listings give five reads: "sso3" is skipped, but the repeated "gp1" is read, since its
  // security settings are needed to recognise it as the same network.
  EXPECT_EQ(Calls("WifiGetProfile").size(), 5u);
  // One bracket per kind, in the order 16, 2, 4, 1; nothing listed for kind 2, no failure.
  std::vector<std::string> kinds;
  for (const sim::Call& c : Calls("WifiGetPreferredProfileList")) kinds.push_back(c.Arg("kindMask"));
  EXPECT_EQ(kinds.size(), 4u);
  EXPECT_EQ(Calls("WifiCmdInitProfMgr").size(), 4u);
  EXPECT_EQ(Calls("WifiCmdUnInitProfMgr").size(), 4u);
  EXPECT_TRUE(TraceAbsent("ND: pPPUserList is NULL"));
  EXPECT_EQ(Wifi().OpenProfMgrSessions(), 0u);
  EXPECT_TRUE(Wifi().Outstanding().empty());
}

// The fault hits the first pass, the one for kind 16, so "gp" is lost. A pass that fails uses up
// no ranks, which is why "user" gets 1.
TEST_F(CapabilitySetTest, AFailedPassAddsNothingAndTheOthersRun) {
  AddProfile("gp", 16);
  AddProfile("user", 1);
  sim::FaultSpec once;
  once.error = 0x80043290;
  World().InjectFault("WifiCmdInitProfMgr", once);
  CNetDetectProfileSet autoSet, totalSet;
  zoro::CWPAL::BuildAutoConnectCapabilitySet(autoSet, totalSet);
  EXPECT_EQ(SetText(totalSet), "user:1:1:0 ");
  EXPECT_TRUE(TracesInOrder({"ND: WifiCmdInitProfMgr FAILED:0x80043290"}));
  // An initialisation that failed must not be paired with an uninitialisation, so three of the
  // four passes close their session.
  EXPECT_EQ(Calls("WifiCmdUnInitProfMgr").size(), 3u);
}

class DriverListTest : public NetDetectTest {
 protected:
  // A profile and its network in the history, connected at time t on channel.
  static void Known(const std::string& name, std::uint64_t t, std::uint32_t channel = 6, std::uint32_t kind = 1) {
    AddProfile(name, kind);
    Nd().s_connectionHistory.insert(Rec(name, 7, 4, Hints({channel}), t, 1));
  }
  static std::vector<std::string> DriverContent() { return StoredSequence(kDriverContent, ""); }
};

TEST_F(DriverListTest, TheTenMostRecentInRankOrderWithTheirChannels) {
  // Twelve profiles all connected: p0 is ranked best but connected longest ago.
  for (std::uint32_t i = 0; i < 12; ++i) Known("p" + std::to_string(i), 100 + i, 1 + i);
  AddProfile("never");  // never connected: never in the list
  EXPECT_EQ(zoro::UpdateProfilesInDriver(1), 0u);
  std::vector<std::string> expected;
  for (int i = 2; i < 12; ++i) {
    expected.push_back("NDP" + std::to_string(i - 2) + "=p" + std::to_string(i) + "/7/4/" + std::to_string(1 + i) +
                       ",/1");
  }
  EXPECT_EQ(DriverContent(), expected);
  for (int i = 0; i < 10; ++i) {
    const std::string key = std::string(kDriverContent) + "\\NDP" + std::to_string(i);
    EXPECT_EQ(*Reg().GetDword(key, "dwHighDateTime"), 0u);
    EXPECT_EQ(*Reg().GetDword(key, "dwLowDateTime"), 0u);
  }
  ASSERT_EQ(Wifi().ICProfileListCalls(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}}));
  EXPECT_TRUE(
      TracesInOrder({"-->> CDriver::UpdateProfilesInDriver()", "ND: UpdateProfilesInDriver():1",
                     "ND: UpdateProfilesInDriver():Entering lock",
                     "ND: UpdateProfilesInDriver():Entering BuildAutoConnectCapabilitySet",
                     "ND: UpdateProfilesInDriver():Entering WriteNetDetectProfileListIntoDriver",
                     "ND: WriteNetDetectProfileListIntoDriver SUCCESS", "<<-- CDriver::UpdateProfilesInDriver()"}));
  EXPECT_EQ(Nd().s_driverContentCache.size(), 10u);
}

TEST_F(DriverListTest, TheCurrentConnectionComesFirstAndKeepsItsBand) {
  Known("home", 10);
  AddProfile("cafe", 1, 1, 1, 0, false);  // listed, but not for automatic connection
  Nd().s_connectionHistory.insert(Rec("cafe", 1, 0, Hints({11, 1}), 20, 3));
  // "cafe" is not in the automatic set, yet as the current connection it takes the first place.
  // Its channels 11,1 come from the history, while its band 1 comes from the current record and
  // not from the history's 3.
  Nd().s_currentConnectionRecord = Rec("cafe", 1, 0, Hints({11}), 20, 1);
  EXPECT_EQ(zoro::UpdateProfilesInDriver(1), 0u);
  EXPECT_EQ(DriverContent(), (std::vector<std::string>{"NDP0=cafe/1/0/11,1,/1", "NDP1=home/7/4/6,/1"}));
  EXPECT_TRUE(TracesInOrder({"ND: Current connection added"}));
  // A profile restricted to one band keeps it; one of both bands takes the history's.
  AddProfile("office", 1, 6, 7, 2);
  Nd().s_connectionHistory.insert(Rec("office", 7, 4, Hints({36}), 30, 1));
  EXPECT_EQ(zoro::UpdateProfilesInDriver(1), 0u);
  // The profile's band 2 wins over the 1 in the history, which applies when the profile allows
  // both bands, as for "home".
  EXPECT_EQ(DriverContent()[2], "NDP2=office/7/4/36,/2");
}

TEST_F(DriverListTest, TheAdapterIsProgrammedOnlyWhenTheListChanged) {
  Known("home", 10);
  struct Step {
    const char* name;
    std::function<void()> before;
    plat::BOOL rebuild;
    std::uint32_t result;
    std::size_t programmed;  // WifiSetICProfileList calls so far
    const char* trace;
  };
  const Step steps[] = {
      {"first list", [] {}, 1, 0, 1, "ND: WriteNetDetectProfileListIntoDriver SUCCESS"},
      {"same list", [] {}, 1, 0, 1, "ND: ND profile list unchanged; WriteNetDetectProfileListIntoDriver SKIPPED"},
      {"only band and kind differ",
       [] {
         for (auto& r : Nd().s_driverContentCache) {
           r.dwBandType = 2;
           r.dwProfileType = 16;
           r.profileName = "other";
         }
       },
       0, 0, 1, "ND: ND profile list unchanged; WriteNetDetectProfileListIntoDriver SKIPPED"},
      {"after clearing the cache", [] { zoro::ClearDriverContentCache(); }, 0, 0, 2,
       "ND: WriteNetDetectProfileListIntoDriver SUCCESS"},
      {"disabled",
       [] {
         Nd().s_bICEnabled = 0;
         Nd().s_connectionHistory.erase(Rec("home", 7, 4));
         Nd().s_connectionHistory.insert(Rec("home", 7, 4, Hints({11, 6}), 11));
       },
       0, 1, 2, "ND: UpdateProfilesInDriver(): !s_bICEnabled"},
      {"indication pending",
       [] {
         Nd().s_bICEnabled = 1;
         Nd().s_bICIndicationPending = 1;
       },
       0, 1, 2, "IC: UpdateProfilesInDriver(): s_bICIndicationPending"},
      {"allowed again",
       [] {
         // While held back the cache kept the older list.
         EXPECT_EQ(zoro::FormatChannelHints(Nd().s_driverContentCache[0].channelHints), "6,");
         Nd().s_bICIndicationPending = 0;
       },
       0, 0, 3, "ND: WriteNetDetectProfileListIntoDriver SUCCESS"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.before();
    const std::size_t tracesBefore = TracesWithText(s.trace).size();
    EXPECT_EQ(zoro::UpdateProfilesInDriver(s.rebuild), s.result);
    EXPECT_EQ(Programmed(), s.programmed);
    EXPECT_EQ(TracesWithText(s.trace).size(), tracesBefore + 1);
    // The key is written at every update.
    EXPECT_EQ(DriverContent().size(), 1u);
  }
  EXPECT_EQ(zoro::FormatChannelHints(Nd().s_driverContentCache[0].channelHints), "11,6,");
}

TEST_F(DriverListTest, AFailedProgrammingIsRetriedAndNoAdapterLeavesTheCache) {
  Known("home", 10);
  sim::FaultSpec once;
  once.error = 0x5;
  World().InjectFault("WifiSetICProfileList", once);
  EXPECT_EQ(zoro::UpdateProfilesInDriver(1), 0u);
  EXPECT_TRUE(
      TracesInOrder({"ND: WifiSetICProfileList FAILED:0x5", "ND: WriteNetDetectProfileListIntoDriver FAILED:0x1f"}));
  EXPECT_TRUE(Nd().s_driverContentCache.empty());
  EXPECT_EQ(zoro::UpdateProfilesInDriver(0), 0u);
  EXPECT_EQ(Programmed(), 1u);
  EXPECT_EQ(Calls("WifiSetICProfileList").size(), 2u);

  zoro::ClearDriverContentCache();
  zoro::DeleteCurrentAdapter();
  EXPECT_EQ(zoro::UpdateProfilesInDriver(0), 0u);
  EXPECT_TRUE(TracesInOrder({"ND: WriteNetDetectProfileListIntoDriver Cannot get hAdapter"}));
  EXPECT_TRUE(Nd().s_driverContentCache.empty());
  EXPECT_EQ(DriverContent().size(), 1u);  // the key holds the list all the same
}

// A rebuild drops networks that no profile covers any more, both from memory and from the user's
// stored history.
TEST_F(DriverListTest, ARebuildPrunesNetworksWithoutAProfile) {
  Known("home", 10);
  Known("gone", 20);
  // Known() fills the history in memory alone, so it is written out here to have something stored
  // that the rebuild can remove.
  zoro::UpdateConnectionHistoryInRegistry();  // as the user at the console
  ASSERT_EQ(StoredSequence(kHistory).size(), 2u);
  ASSERT_TRUE(Wifi().DeleteProfile(sim::ProfileStoreId::Suite, "gone"));
  EXPECT_EQ(zoro::UpdateProfilesInDriver(1), 0u);
  EXPECT_EQ(Nd().s_connectionHistory.size(), 1u);
  EXPECT_EQ(StoredSequence(kHistory), (std::vector<std::string>{"NDP0=home/7/4/6,/1"}));
  // A list that is not an auto-connect one still keeps its networks in the history.
  AddProfile("gone", 1, 6, 7, 0, false);
  // Pruning goes by the total set, so a profile that may not connect automatically is enough to
  // keep its network. The adapter's list is built from the automatic set and stays at one entry.
  Nd().s_connectionHistory.insert(Rec("gone", 7, 4, Hints({1}), 30, 1));
  EXPECT_EQ(zoro::UpdateProfilesInDriver(1), 0u);
  EXPECT_EQ(Nd().s_connectionHistory.size(), 2u);
  EXPECT_EQ(DriverContent().size(), 1u);
}

TEST_F(DriverListTest, DiagnosticsCopyTheAutoCapabilitySet) {
  Known("home", 10, 6, 16);
  AddProfile("spare", 1);
  // With this option set, an update also stores the automatic set and adds rank, profile name and
  // kind to the entries of the adapter's list.
  Nd().s_dwOptions = 1;
  EXPECT_EQ(zoro::UpdateProfilesInDriver(1), 0u);
  EXPECT_EQ(StoredSequence(kAutoCapability).size(), 2u);
  const std::string ndp0 = std::string(kDriverContent) + "\\NDP0";
  // The first entry is stored with rank 0, whereas ranks in the capability sets start at 1.
  EXPECT_EQ(*Reg().GetDword(ndp0, "dwRank"), 0u);
  EXPECT_EQ(*Reg().GetBinary(ndp0, "profileName"), (std::vector<std::uint8_t>{'h', 'o', 'm', 'e'}));
  EXPECT_EQ(*Reg().GetDword(ndp0, "dwProfileType"), 16u);
  Nd().s_dwOptions = 0;
  World().RunUntilIdle();
  // The copy from the first update is removed, so its absence after the next one shows that
  // nothing was written with the option off.
  ASSERT_TRUE(Reg().DeleteKey(kAutoCapability, kUser));
  EXPECT_EQ(zoro::UpdateProfilesInDriver(1), 0u);
  EXPECT_FALSE(Reg().KeyExists(kAutoCapability, kUser));
}

TEST_F(DriverListTest, AFailedImpersonationChangesNothing) {
  Known("home", 10);
  Known("gone", 20);
  // "gone" has no profile now, so a rebuild that got as far as pruning would remove it. Both
  // records surviving shows that the update stops at the impersonation, before it touches the
  // history, the adapter or the key.
  ASSERT_TRUE(Wifi().DeleteProfile(sim::ProfileStoreId::Suite, "gone"));
  sim::FaultSpec fault;
  fault.error = 5;
  World().InjectFault("ImpersonateLoggedOnUser", fault);
  EXPECT_EQ(zoro::UpdateProfilesInDriver(1), 31u);
  EXPECT_TRUE(TracesInOrder({"ND: Failed to impersonate logon user"}));
  EXPECT_EQ(Nd().s_connectionHistory.size(), 2u);
  EXPECT_EQ(Programmed(), 0u);
  EXPECT_FALSE(Reg().KeyExists(kDriverContent));
}

TEST_F(DriverListTest, ReadsTheSettings) {
  EXPECT_EQ(zoro::ReadNetDetectSettings(), 2u);
  EXPECT_TRUE(TracesInOrder({"ND: OpenKey FAILED:SOFTWARE\\Varnel\\Wireless\\NetDetect:2"}));
  ASSERT_TRUE(Reg().SetDword(kSettings, "dwOptions", 1));
  // A missing value makes the whole read return 2, but the values that are present still take
  // effect: the option becomes 1 and the timer length stays at 15000.
  EXPECT_EQ(zoro::ReadNetDetectSettings(), 2u);
  EXPECT_TRUE(TracesInOrder({"ND: read ICI_PENDING_TIMER_LENGTH FAILED"}));
  EXPECT_EQ(Nd().s_dwOptions, 1u);
  EXPECT_EQ(Nd().s_dwICIPendingTimerLength, 15000u);
  ASSERT_TRUE(Reg().SetDword(kSettings, "ICIPendingTimerLength", 9000));
  EXPECT_EQ(zoro::ReadNetDetectSettings(), 0u);
  EXPECT_EQ(Nd().s_dwICIPendingTimerLength, 9000u);
  // The other value missing gives the same result, so the trace is needed to tell which one it
  // was.
  ASSERT_TRUE(Reg().DeleteValue(kSettings, "dwOptions"));
  EXPECT_EQ(zoro::ReadNetDetectSettings(), 2u);
  EXPECT_TRUE(TracesInOrder({"ND: read OPTIONS FAILED"}));
}

}  // namespace
}  // namespace ndtest
