// The network record: ordering and the two equality tests, the value mappings, the channel
// hint text, and record sequences in the registry (including a rewrite cut short at every
// step).
#include <set>

#include "NetDetectWorld.h"

namespace ndtest {
namespace {

using zoro::CNetDetectProfile;

constexpr int kIhv = static_cast<int>(0x80000000u);

TEST(NetDetectRecordTest, OrderingAndEquality) {
  struct Case {
    const char* name;
    CNetDetectProfile a, b;
    bool less, greater, sameNetwork, sameDriverEntry;
  };
  const Case cases[] = {
      {"identical", Rec("home", 6, 4, Hints({1})), Rec("home", 6, 4, Hints({1})), false, false, true, true},
      {"name, rank, time, band differ", Rec("home", 6, 4, Hints({1}), 5, 1, "A", 16, 1),
       Rec("home", 6, 4, Hints({1}), 9, 2, "B", 1, 7), false, false, true, true},
      {"channels differ", Rec("home", 6, 4, Hints({1, 6})), Rec("home", 6, 4, Hints({6, 1})), false, false, true, false},
      {"fewer channels", Rec("home", 6, 4, Hints({1})), Rec("home", 6, 4, Hints({1, 6})), false, false, true, false},
      {"cipher first", Rec("zz", 7, 2), Rec("aa", 1, 4), true, false, false, false},
      {"then authentication", Rec("zz", 3, 4), Rec("aa", 6, 4), true, false, false, false},
      {"unnamed authentication sorts first", Rec("aa", kIhv, 0), Rec("aa", 1, 0), true, false, false, false},
      {"then SSID length", Rec("zzz", 6, 4), Rec("aaaa", 6, 4), true, false, false, false},
      {"then SSID bytes, unsigned", Rec("a\x7f", 6, 4), Rec("a\x80", 6, 4), true, false, false, false},
      {"other cipher, same SSID", Rec("home", 6, 2), Rec("home", 6, 4), true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.b < c.a, c.greater);
    EXPECT_EQ(zoro::IsSameNetwork(c.a, c.b), c.sameNetwork);
    EXPECT_EQ(zoro::IsSameDriverEntry(c.a, c.b), c.sameDriverEntry);
  }
  std::set<CNetDetectProfile> set{Rec("home", 6, 4, {}, 1, 0, "first", 16, 1)};
  EXPECT_FALSE(set.insert(Rec("home", 6, 4, Hints({11}), 2, 2, "second", 1, 9)).second);
  EXPECT_EQ(set.begin()->profileName, "first");
}

TEST(NetDetectRecordTest, DefaultsAndAuthenticationFixUp) {
  const CNetDetectProfile d;
  EXPECT_EQ(d.ssid.uSSIDLength, 0u);
  EXPECT_EQ(d.cipherAlgorithm, 0);
  EXPECT_EQ(d.authAlgorithm, 1);
  EXPECT_EQ(d.dwProfileType, 1u);
  EXPECT_EQ(d.m_dwRank, 0u);
  EXPECT_TRUE(d.channelHints.empty());

  const struct {
    int cipher, auth;
  } fixUps[] = {{2, 3}, {4, 6}, {0x101, 1}, {0, kIhv}, {1, kIhv}};
  for (const auto& f : fixUps) {
    EXPECT_EQ(Rec("x", kIhv, f.cipher).authAlgorithm, f.auth) << "cipher " << f.cipher;
  }
  EXPECT_EQ(Rec("x", 4, 4).authAlgorithm, 4);  // a named authentication is kept

  // An SSID length above 32 is never kept.
  plat::DOT11_SSID longSsid{};
  longSsid.uSSIDLength = 200;
  EXPECT_EQ(CNetDetectProfile(longSsid, 1, 0, {}, {}, 0, nullptr, 1, 0).ssid.uSSIDLength, 32u);
  // A trace copy never runs past the 32 bytes, with or without NUL bytes inside.
  plat::DOT11_SSID full{};
  full.uSSIDLength = 32;
  std::memset(full.ucSSID, 'A', 32);
  EXPECT_EQ(zoro::SsidText(full), std::string(32, 'A'));
  full.ucSSID[3] = 0;
  EXPECT_EQ(zoro::SsidText(full), "AAA");
}

TEST(NetDetectRecordTest, ValueMappings) {
  const std::pair<int, int> auths[] = {{0, kIhv}, {1, 1}, {4, 4}, {7, 7}, {8, kIhv}, {-1, kIhv}, {kIhv, kIhv}};
  for (auto [in, out] : auths) EXPECT_EQ(zoro::NormalizeDot11Auth(in), out) << in;
  const std::pair<int, int> ciphers[] = {{0, 0}, {1, 0x101}, {5, 0x101}, {0x101, 0x101}, {2, 2},
                                         {4, 4}, {3, 0},     {6, 0},     {0x100, 0},     {-1, 0}};
  for (auto [in, out] : ciphers) EXPECT_EQ(zoro::NormalizeDot11Cipher(in), out) << in;
  const std::pair<unsigned, int> profileAuths[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 7}, {0, kIhv}, {7, kIhv}};
  for (auto [in, out] : profileAuths) EXPECT_EQ(zoro::MapProfileAuthentication(in), out) << in;
  const std::pair<unsigned, int> encryptions[] = {{1, 0}, {2, 0x101}, {3, 0x101}, {4, 0}, {5, 0},
                                                  {6, 2}, {7, 4},     {0, 0},     {8, 0}};
  for (auto [in, out] : encryptions) EXPECT_EQ(zoro::MapProfileEncryption(in), out) << in;
}

TEST(NetDetectRecordTest, ChannelHintText) {
  EXPECT_EQ(zoro::FormatChannelHints(Hints({1, 6, 11})), "1,6,11,");
  EXPECT_EQ(zoro::FormatChannelHints({}), "");
  EXPECT_EQ(zoro::FormatChannelHints(Hints({4294967295u})), "4294967295,");

  const struct {
    const char* text;
    zoro::ChannelHintList hints;
  } parses[] = {
      {"1,6,11,", Hints({1, 6, 11})}, {"1,6,11", Hints({1, 6})}, {",1,6,", {}},       {"1,,6,", Hints({1})},
      {"", {}},                       {"36", {}},                {"4294967295,", Hints({4294967295u})},
      {"4294967296,7,", {}},          {"1,x,6,", Hints({1})},    {"-1,", {}},
      {"1,6:,11,", Hints({1})},       {"1,6/,11,", Hints({1})},  // the characters either side of the digits
  };
  for (const auto& p : parses) {
    zoro::ChannelHintList out = Hints({99});
    zoro::ParseChannelHints(p.text, out);
    EXPECT_EQ(out, p.hints) << p.text;
  }
}

class NetDetectRegistryTest : public NetDetectTest {};

TEST_F(NetDetectRegistryTest, WritesTheSequenceAsNumberedSubkeys) {
  const std::vector<CNetDetectProfile> five = {Rec("a", 6, 4, Hints({1})), Rec("b", 6, 4), Rec("c", 6, 4),
                                               Rec("d", 6, 4), Rec("e", 6, 4)};
  ASSERT_EQ(zoro::WriteIntoRegistry(five, "ConnectionHistory", 0), 0);
  const std::string key = "HKLM\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory";
  ASSERT_EQ(Reg().SubKeys(key).size(), 5u);

  Nd().s_dwOptions = 1;
  const std::vector<CNetDetectProfile> three = {Rec("", 1, 0, {}, 0x0000000500000007ull, 2, "Home", 16, 3),
                                                Rec("b", 3, 2, Hints({1, 6, 11})), Rec("c", 6, 4)};
  ASSERT_EQ(zoro::WriteIntoRegistry(three, "ConnectionHistory", 0), 0);
  EXPECT_EQ(StoredSequence(key, ""), (std::vector<std::string>{"NDP0=/1/0//2", "NDP1=b/3/2/1,6,11,/0", "NDP2=c/6/4//0"}));
  const std::string ndp0 = key + "\\NDP0";
  EXPECT_EQ(Reg().GetBinary(ndp0, "ucSSID")->size(), 0u);
  EXPECT_EQ(*Reg().GetDword(ndp0, "uSSIDLength"), 0u);
  EXPECT_EQ(*Reg().GetDword(ndp0, "dwHighDateTime"), 5u);
  EXPECT_EQ(*Reg().GetDword(ndp0, "dwLowDateTime"), 7u);
  EXPECT_EQ(*Reg().GetBinary(ndp0, "profileName"), (std::vector<std::uint8_t>{'H', 'o', 'm', 'e'}));
  EXPECT_EQ(*Reg().GetDword(ndp0, "dwProfileType"), 16u);
  EXPECT_EQ(*Reg().GetDword(ndp0, "dwRank"), 3u);
  EXPECT_EQ(Reg().GetValue(ndp0, "ucSSID")->type, plat::REG_BINARY);

  // Without diagnostics the three values are neither written nor left over from before.
  Nd().s_dwOptions = 0;
  ASSERT_EQ(zoro::WriteIntoRegistry(three, "ConnectionHistory", 0), 0);
  for (const char* name : {"profileName", "dwProfileType", "dwRank"}) EXPECT_FALSE(Reg().ValueExists(ndp0, name)) << name;

  ASSERT_EQ(zoro::WriteIntoRegistry({}, "ConnectionHistory", 0), 0);
  EXPECT_TRUE(Reg().KeyExists(key));
  EXPECT_TRUE(Reg().SubKeys(key).empty());
}

TEST_F(NetDetectRegistryTest, FailuresAreTracedAndTheLastRecordDecides) {
  const std::vector<CNetDetectProfile> two = {Rec("a"), Rec("b")};
  // The first record's key cannot be created: it leaves a gap, the second is NDP1.
  sim::FaultSpec first;
  first.when = sim::FaultSpec::When::Nth;
  first.n = 2;  // after the sequence key itself
  first.error = 5;
  World().InjectFault("RegCreateKeyExA", first);
  EXPECT_EQ(zoro::WriteIntoRegistry(two, "NetDetectDriverContent", 0), 0);
  EXPECT_EQ(Reg().SubKeys(kDriverContent), (std::vector<std::string>{"NDP1"}));
  EXPECT_TRUE(TracesInOrder({"ND: WriteIntoRegistry:NetDetectDriverContent(0)",
                             "ND: CreateKey FAILED:SOFTWARE\\Varnel\\Wireless\\NetDetectDriverContent\\NDP0:5\n"}));
  World().ClearFaults();

  // A failed value write ends that part of the record; the derived part is still written,
  // and its result is the record's.
  auto failSetValue = [](std::uint32_t n) {
    World().ClearFaults();
    sim::FaultSpec set;
    set.when = sim::FaultSpec::When::Nth;
    set.n = n;
    set.error = 1;
    World().InjectFault("RegSetValueExA", set);
  };
  failSetValue(8 + 3);  // the second record's ucSSID
  EXPECT_EQ(zoro::WriteIntoRegistry(two, "NetDetectDriverContent", 0), 0);
  EXPECT_TRUE(TracesInOrder({"ND: write UCSSID FAILED"}));
  EXPECT_TRUE(Reg().ValueExists(std::string(kDriverContent) + "\\NDP1", "channelHints"));
  failSetValue(8 + 8);  // the second record's channelHints
  EXPECT_EQ(zoro::WriteIntoRegistry(two, "NetDetectDriverContent", 0), 1);
  EXPECT_TRUE(TracesInOrder({"ND: write CHANNELHINTS FAILED", "ND: WriteIntoRegistry FAILED"}));
  failSetValue(8);  // the first record's channelHints: only traced
  EXPECT_EQ(zoro::WriteIntoRegistry(two, "NetDetectDriverContent", 0), 0);

  // The user hive cannot be opened.
  World().ClearFaults();
  sim::FaultSpec hive;
  hive.error = 1312;
  World().InjectFault("RegOpenCurrentUser", hive);
  EXPECT_EQ(zoro::WriteIntoRegistry(two, "ConnectionHistory", 1), 1312);
  EXPECT_TRUE(TracesInOrder({"ND: Failed to get ROOT HKEY of current user"}));
}

TEST_F(NetDetectRegistryTest, DeleteRecreatesTheKeyEmpty) {
  ASSERT_EQ(zoro::WriteIntoRegistry({Rec("a")}, "NetDetectDriverContent", 0), 0);
  EXPECT_EQ(zoro::DeleteFromRegistry("NetDetectDriverContent", 0), 0);
  EXPECT_TRUE(Reg().KeyExists(kDriverContent));
  EXPECT_TRUE(Reg().SubKeys(kDriverContent).empty());
  ASSERT_TRUE(Reg().DeleteKey(kDriverContent));
  EXPECT_EQ(zoro::DeleteFromRegistry("NetDetectDriverContent", 0), 0);
  EXPECT_TRUE(TracesInOrder({"ND: RecurseDeleteKey:NetDetectDriverContent not found"}));
  EXPECT_TRUE(Reg().KeyExists(kDriverContent));
}

// A rewrite cut short anywhere keeps at least as many records as the shorter of the two
// sequences, each one the old or the new record of its index but for the one being written.
class RewriteCutShortTest : public NetDetectTest {
 protected:
  static std::vector<CNetDetectProfile> Sequence(const std::string& prefix, std::size_t n) {
    std::vector<CNetDetectProfile> records;
    for (std::size_t i = 0; i < n; ++i) {
      records.push_back(Rec(prefix + std::to_string(i), 6, 4, Hints({static_cast<std::uint32_t>(i + 1)}), 100 - i));
    }
    return records;
  }
  static std::string Expected(const CNetDetectProfile& r) {
    return SsidOf(r) + "/6/4/" + zoro::FormatChannelHints(r.channelHints) + "/0";
  }
  // How many of the stored records are whole old or new ones; the rest are torn.
  static void Check(const std::vector<std::string>& stored, const std::vector<CNetDetectProfile>& oldRecords,
                    const std::vector<CNetDetectProfile>& newRecords, std::size_t maxTorn, const std::string& when) {
    const std::size_t floor = std::min(oldRecords.size(), newRecords.size());
    std::size_t torn = 0;
    for (const std::string& s : stored) {
      const std::size_t index = std::stoul(s.substr(3, s.find('=') - 3));
      const std::string text = s.substr(s.find('=') + 1);
      const bool isOld = index < oldRecords.size() && text == Expected(oldRecords[index]);
      const bool isNew = index < newRecords.size() && text == Expected(newRecords[index]);
      if (!isOld && !isNew) ++torn;
    }
    EXPECT_GE(stored.size(), floor) << when;
    EXPECT_LE(torn, maxTorn) << when;
  }
};

TEST_F(RewriteCutShortTest, AnEndAtAnyWriteLeavesTheOldOrTheNewRecords) {
  for (auto [oldCount, newCount] : {std::pair<std::size_t, std::size_t>{5, 3}, {3, 5}, {4, 0}}) {
    const auto oldRecords = Sequence("old", oldCount), newRecords = Sequence("new", newCount);
    ASSERT_EQ(zoro::WriteIntoRegistry(oldRecords, "NetDetectDriverContent", 0), 0);
    // The key's state after every change the rewrite makes, as a crash there would leave it.
    std::vector<std::vector<std::string>> states;
    World().SetJournalObserver([&states](const sim::JournalEntry& e) {
      if (e.kind == "registry" && e.text.rfind("open", 0) != 0 && e.text.rfind("close", 0) != 0) {
        states.push_back(StoredSequence(kDriverContent, ""));
      }
    });
    ASSERT_EQ(zoro::WriteIntoRegistry(newRecords, "NetDetectDriverContent", 0), 0);
    World().SetJournalObserver(nullptr);
    ASSERT_FALSE(states.empty());
    for (std::size_t i = 0; i < states.size(); ++i) {
      Check(states[i], oldRecords, newRecords, 1, std::to_string(oldCount) + "->" + std::to_string(newCount) +
                                                     " after change " + std::to_string(i));
    }
    Check(states.back(), oldRecords, newRecords, 0, "at the end");
    EXPECT_EQ(StoredSequence(kDriverContent, "").size(), newCount);
  }
}

TEST_F(RewriteCutShortTest, AFailedWriteOfAnyValueLosesAtMostThatRecord) {
  const auto oldRecords = Sequence("old", 4), newRecords = Sequence("new", 3);
  for (std::uint32_t n = 1; n <= 3 * 8 + 1; ++n) {
    ASSERT_EQ(zoro::WriteIntoRegistry(oldRecords, "ConnectionHistory", 1), 0);
    sim::FaultSpec fault;
    fault.when = sim::FaultSpec::When::Nth;
    fault.n = n;
    fault.error = 1021;
    World().InjectFault("RegSetValueExA", fault);
    (void)zoro::WriteIntoRegistry(newRecords, "ConnectionHistory", 1);
    World().ClearFaults();
    Check(StoredSequence(kHistory, ".DEFAULT"), oldRecords, newRecords, 1, "write " + std::to_string(n) + " failed");
    // And the history reader still finds every whole record.
    Nd().s_connectionHistory.clear();
    (void)zoro::ReadConnectionHistoryFromRegistry();
    EXPECT_GE(Nd().s_connectionHistory.size(), newRecords.size() - 1) << n;
  }
}

}  // namespace
}  // namespace ndtest
