// The network record: ordering and the two equality tests, the value mappings, the channel
// hint text, and record sequences in the registry (including a rewrite cut short at every
// step).
#include <set>

#include "NetDetectWorld.h"

namespace ndtest {
namespace {

using zoro::CNetDetectProfile;

// Checks the record type on its own first, then what a rewrite of a numbered record sequence
// leaves in the registry. Stored records are compared as text from StoredSequence, in the form
// NDP1=b/3/2/1,6,11,/0: subkey, SSID, authentication, cipher, channel hints and band. The later
// tests make a chosen registry call fail, or watch the journal, while WriteIntoRegistry replaces
// one sequence with another, and then examine the key. Faults and the observer are removed before
// the next steps, since they could otherwise act on the test's own registry calls.
constexpr int kIhv = static_cast<int>(0x80000000u);

TEST(NetDetectRecordTest, OrderingAndEquality) {
  struct Case {
    const char* name;
    CNetDetectProfile a, b;
    // less is a < b and greater is b < a. Where both are false, a std::set takes the two records
    // for the same element, whatever their other fields hold.
    bool less, greater, sameNetwork, sameDriverEntry;
  };
  // Cipher is compared first, then authentication, SSID length and SSID bytes. So zz with cipher 2
  // sorts before aa with cipher 4, and zzz before aaaa because 3 is less than 4. kIhv is negative
  // as an int and therefore comes before 1. Byte 0x80 follows 0x7f only when read as unsigned; as
  // a signed char it would be -128.
  const Case cases[] = {
      {"identical", Rec("home", 6, 4, Hints({1})), Rec("home", 6, 4, Hints({1})), false, false, true, true},
      {"name, rank, time, band differ", Rec("home", 6, 4, Hints({1}), 5, 1, "A", 16, 1),
       Rec("home", 6, 4, Hints({1}), 9, 2, "B", 1, 7), false, false, true, true},
      {"channels differ", Rec("home", 6, 4, Hints({1, 6})), Rec("home", 6, 4, Hints({6, 1})), false, false, true,
       false},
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
    // The driver entry test also compares the channel hints, order included, so {1, 6} and {6, 1}
    // are the same network but different entries.
    EXPECT_EQ(zoro::IsSameDriverEntry(c.a, c.b), c.sameDriverEntry);
  }
  std::set<CNetDetectProfile> set{Rec("home", 6, 4, {}, 1, 0, "first", 16, 1)};
  // The insert is refused and the stored record keeps its old name, time and channels. Code that
  // wants the newer data in such a set has to erase the old element first.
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

  // Only an authentication of kIhv is replaced, by a value chosen from the cipher: 2 gives 3, 4
  // gives 6 and 0x101 gives 1. Cipher 1 gets no replacement, although NormalizeDot11Cipher would
  // turn it into 0x101, so the fix-up depends on the cipher being normalized beforehand.
  const struct { int cipher, auth; } fixUps[] = {{2, 3}, {4, 6}, {0x101, 1}, {0, kIhv}, {1, kIhv}};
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
  // All 32 bytes are in use, so there is no terminator and the copy has to stop by length. Once
  // byte 3 is zero, the text ends there after three characters.
  full.uSSIDLength = 32;
  std::memset(full.ucSSID, 'A', 32);
  EXPECT_EQ(zoro::SsidText(full), std::string(32, 'A'));
  full.ucSSID[3] = 0;
  EXPECT_EQ(zoro::SsidText(full), "AAA");
}

TEST(NetDetectRecordTest, ValueMappings) {
  // Values outside 1 to 7, negative ones included, become kIhv.
  const std::pair<int, int> auths[] = {{0, kIhv}, {1, 1}, {4, 4}, {7, 7}, {8, kIhv}, {-1, kIhv}, {kIhv, kIhv}};
  for (auto [in, out] : auths) EXPECT_EQ(zoro::NormalizeDot11Auth(in), out) << in;
  // 1 and 5 are folded into 0x101, while 0, 2, 4 and 0x101 pass through. The other inputs become
  // 0, so an unknown cipher cannot be told from 0 afterwards.
  const std::pair<int, int> ciphers[] = {{0, 0}, {1, 0x101}, {5, 0x101}, {0x101, 0x101}, {2, 2},
                                         {4, 4}, {3, 0},     {6, 0},     {0x100, 0},     {-1, 0}};
  for (auto [in, out] : ciphers) EXPECT_EQ(zoro::NormalizeDot11Cipher(in), out) << in;
  // Profile values use a numbering of their own: 1 to 4 carry over, but 5 becomes 6 and 6 becomes
  // 7. The result must not go through this mapping again, or a 6 would turn into 7.
  const std::pair<unsigned, int> profileAuths[] = {{1, 1}, {2, 2}, {3, 3},    {4, 4},
                                                   {5, 6}, {6, 7}, {0, kIhv}, {7, kIhv}};
  for (auto [in, out] : profileAuths) EXPECT_EQ(zoro::MapProfileAuthentication(in), out) << in;
  // 2 and 3 share the result 0x101, and values without a mapping of their own give 0, so the
  // encryption cannot be recovered from the cipher.
  const std::pair<unsigned, int> encryptions[] = {{1, 0}, {2, 0x101}, {3, 0x101}, {4, 0}, {5, 0},
                                                  {6, 2}, {7, 4},     {0, 0},     {8, 0}};
  for (auto [in, out] : encryptions) EXPECT_EQ(zoro::MapProfileEncryption(in), out) << in;
}

TEST(NetDetectRecordTest, ChannelHintText) {
  // Each number is followed by a comma, the last one too. The parser relies on this, because it
  // accepts a number only once its comma is seen.
  EXPECT_EQ(zoro::FormatChannelHints(Hints({1, 6, 11})), "1,6,11,");
  EXPECT_EQ(zoro::FormatChannelHints({}), "");
  EXPECT_EQ(zoro::FormatChannelHints(Hints({4294967295u})), "4294967295,");

  // Parsing stops at the first bad piece and keeps the numbers before it: "1,x,6," gives 1 and
  // never reaches 6. An empty piece, a sign, a missing final comma and a number above 4294967295
  // all count as bad, so "4294967296,7," gives nothing.
  const struct {
    const char* text;
    zoro::ChannelHintList hints;
  } parses[] = {
      {"1,6,11,", Hints({1, 6, 11})},
      {"1,6,11", Hints({1, 6})},
      {",1,6,", {}},
      {"1,,6,", Hints({1})},
      {"", {}},
      {"36", {}},
      {"4294967295,", Hints({4294967295u})},
      {"4294967296,7,", {}},
      {"1,x,6,", Hints({1})},
      {"-1,", {}},
      {"1,6:,11,", Hints({1})},
      {"1,6/,11,", Hints({1})},  // the characters either side of the digits
  };
  for (const auto& p : parses) {
    // The 99 must be gone afterwards, even when nothing can be parsed: the list is replaced, not
    // appended to.
    zoro::ChannelHintList out = Hints({99});
    zoro::ParseChannelHints(p.text, out);
    EXPECT_EQ(out, p.hints) << p.text;
  }
}

class NetDetectRegistryTest : public NetDetectTest {};

TEST_F(NetDetectRegistryTest, WritesTheSequenceAsNumberedSubkeys) {
  // Five records come first so that the rewrite with three has NDP3 and NDP4 to remove.
  const std::vector<CNetDetectProfile> five = {Rec("a", 6, 4, Hints({1})), Rec("b", 6, 4), Rec("c", 6, 4),
                                               Rec("d", 6, 4), Rec("e", 6, 4)};
  ASSERT_EQ(zoro::WriteIntoRegistry(five, "ConnectionHistory", 0), 0);
  const std::string key = "HKLM\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory";
  ASSERT_EQ(Reg().SubKeys(key).size(), 5u);

  Nd().s_dwOptions = 1;
  // The first record has an empty SSID, and its time has different high and low halves, so swapped
  // halves would show as 7 and 5.
  const std::vector<CNetDetectProfile> three = {Rec("", 1, 0, {}, 0x0000000500000007ull, 2, "Home", 16, 3),
                                                Rec("b", 3, 2, Hints({1, 6, 11})), Rec("c", 6, 4)};
  ASSERT_EQ(zoro::WriteIntoRegistry(three, "ConnectionHistory", 0), 0);
  EXPECT_EQ(StoredSequence(key, ""),
            (std::vector<std::string>{"NDP0=/1/0//2", "NDP1=b/3/2/1,6,11,/0", "NDP2=c/6/4//0"}));
  const std::string ndp0 = key + "\\NDP0";
  // An empty SSID is stored as a binary value of zero bytes, not left out; a record lacking the
  // value could not be told from an unfinished one.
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
  for (const char* name : {"profileName", "dwProfileType", "dwRank"})
    EXPECT_FALSE(Reg().ValueExists(ndp0, name)) << name;

  // An empty sequence removes the records but keeps the key itself.
  ASSERT_EQ(zoro::WriteIntoRegistry({}, "ConnectionHistory", 0), 0);
  EXPECT_TRUE(Reg().KeyExists(key));
  EXPECT_TRUE(Reg().SubKeys(key).empty());
}

TEST_F(NetDetectRegistryTest, ARecordThatCannotBeWrittenEndsTheRewriteAndTheOlderRecordsStay) {
  const std::vector<CNetDetectProfile> old = {Rec("a", 6, 4, Hints({1})), Rec("b", 6, 4, Hints({6}))};
  const std::vector<std::string> oldStored = {"NDP0=a/6/4/1,/0", "NDP1=b/6/4/6,/0"};
  // The first record of the rewrite goes to NDP3, as the trace of the second create shows. That is
  // past the old NDP0 and NDP1 and past the final NDP0 to NDP2, so a failure there touches neither
  // set of names.
  const std::vector<CNetDetectProfile> next = {Rec("b", 6, 4, Hints({11, 6})), Rec("c"), Rec("a", 6, 4, Hints({1}))};
  struct Case {
    const char* call;
    std::uint32_t n;  // the failing call, counted from the rewrite's start
    const char* trace;
  };
  // Creates: the sequence key, then the records. Value writes: eight per record.
  const Case cases[] = {
      {"RegCreateKeyExA", 1, "ND: CreateKey FAILED:SOFTWARE\\Varnel\\Wireless\\NetDetectDriverContent:5\n"},
      {"RegCreateKeyExA", 2, "ND: CreateKey FAILED:SOFTWARE\\Varnel\\Wireless\\NetDetectDriverContent\\NDP3:5\n"},
      {"RegSetValueExA", 1, "ND: write AUTHALGORITHM FAILED"},
      {"RegSetValueExA", 8 + 3, "ND: write UCSSID FAILED"},
      {"RegSetValueExA", 8 + 5, "ND: write DWHIGHDATETIME FAILED"},
      {"RegSetValueExA", 2 * 8 + 8, "ND: write CHANNELHINTS FAILED"},
  };
  // With eight writes per record, 8 + 3 is the third value of the second record and 2 * 8 + 8 is
  // the last value of the third. The cases thus fail at the start, in the middle and at the very
  // end of a record.
  for (const Case& c : cases) {
    ASSERT_EQ(zoro::WriteIntoRegistry(old, "NetDetectDriverContent", 0), 0);
    ASSERT_EQ(StoredSequence(kDriverContent, ""), oldStored);
    World().InjectFault(c.call, sim::FaultSpec{sim::FaultSpec::When::Nth, c.n, true, 5});
    // The error of the failed call, here 5, is passed on unchanged as the result.
    EXPECT_EQ(zoro::WriteIntoRegistry(next, "NetDetectDriverContent", 0), 5) << c.call << " " << c.n;
    World().ClearFaults();
    EXPECT_TRUE(TracesInOrder({"ND: WriteIntoRegistry:NetDetectDriverContent(0)", c.trace})) << c.trace;
    // The older records whole and nothing of the unfinished one; the records written before
    // it stand beside them as whole records.
    std::vector<std::string> stored = StoredSequence(kDriverContent, "");
    // A question mark in the text stands for a value that is missing from the record.
    for (const std::string& s : stored) EXPECT_EQ(s.find('?'), std::string::npos) << s;
    for (const std::string& o : oldStored) EXPECT_NE(std::find(stored.begin(), stored.end(), o), stored.end()) << o;
    // The next rewrite leaves exactly the new sequence.
    ASSERT_EQ(zoro::WriteIntoRegistry(next, "NetDetectDriverContent", 0), 0);
    EXPECT_EQ(StoredSequence(kDriverContent, ""),
              (std::vector<std::string>{"NDP0=b/6/4/11,6,/0", "NDP1=c/6/4//0", "NDP2=a/6/4/1,/0"}));
    // Dropping the key gives the next case a start without leftovers from this one.
    ASSERT_TRUE(Reg().DeleteKey(kDriverContent));
  }

  // The user hive cannot be opened.
  sim::FaultSpec hive;
  // A last argument of 1 selects the current user's hive. If that cannot be opened, its error is
  // returned.
  hive.error = 1312;
  World().InjectFault("RegOpenCurrentUser", hive);
  EXPECT_EQ(zoro::WriteIntoRegistry(old, "ConnectionHistory", 1), 1312);
  EXPECT_TRUE(TracesInOrder({"ND: Failed to get ROOT HKEY of current user"}));
}

// An old record that is gone by the time the rewrite deletes it counts as deleted: its name
// is free for the new sequence.
TEST_F(NetDetectRegistryTest, AnOldRecordAlreadyGoneCountsAsDeleted) {
  ASSERT_EQ(zoro::WriteIntoRegistry({Rec("a", 6, 4), Rec("b", 6, 4)}, "NetDetectDriverContent", 0), 0);
  World().InjectFault("RegDeleteTreeA", sim::FaultSpec{sim::FaultSpec::When::Nth, 1, true, plat::ERROR_FILE_NOT_FOUND});
  // Starts at -1 so that the 0 checked below must have been written by the call.
  plat::LONG trimmed = -1;
  EXPECT_EQ(
      zoro::WriteIntoRegistry({Rec("c", 6, 4), Rec("d", 6, 4), Rec("e", 6, 4)}, "NetDetectDriverContent", 0, &trimmed),
      0);
  World().ClearFaults();
  EXPECT_EQ(trimmed, 0);
  EXPECT_EQ(StoredSequence(kDriverContent, ""),
            (std::vector<std::string>{"NDP0=c/6/4//0", "NDP1=d/6/4//0", "NDP2=e/6/4//0"}));
}

TEST_F(NetDetectRegistryTest, DeleteRecreatesTheKeyEmpty) {
  ASSERT_EQ(zoro::WriteIntoRegistry({Rec("a")}, "NetDetectDriverContent", 0), 0);
  EXPECT_EQ(zoro::DeleteFromRegistry("NetDetectDriverContent", 0), 0);
  EXPECT_TRUE(Reg().KeyExists(kDriverContent));
  EXPECT_TRUE(Reg().SubKeys(kDriverContent).empty());
  // With the key gone, the delete still succeeds: it traces that nothing was found and creates an
  // empty key.
  ASSERT_TRUE(Reg().DeleteKey(kDriverContent));
  EXPECT_EQ(zoro::DeleteFromRegistry("NetDetectDriverContent", 0), 0);
  EXPECT_TRUE(TracesInOrder({"ND: RecurseDeleteKey:NetDetectDriverContent not found"}));
  EXPECT_TRUE(Reg().KeyExists(kDriverContent));
}

// A rewrite stopped anywhere (the process ending, or one failed call) leaves every network
// of the old or of the new sequence in a whole record, and no subkey that reads as a record
// of values from two of them.
class RewriteCutShortTest : public NetDetectTest {
 protected:
  // Old: n0 ... n(k-1); new: the same networks on new channels plus new ones, newest first.
  static std::vector<CNetDetectProfile> Sequence(std::size_t first, std::size_t n, std::uint32_t channel) {
    std::vector<CNetDetectProfile> records;
    for (std::size_t i = first; i < first + n; ++i) {
      // Sequence(2, 3, 20) gives n2, n3 and n4 on channels 22, 23 and 24 with times 98, 97 and 96.
      // The index must stay at or below 100, or the unsigned subtraction wraps.
      records.push_back(Rec("n" + std::to_string(i), 6, 4, Hints({channel + static_cast<std::uint32_t>(i)}), 100 - i));
    }
    return records;
  }
  static std::string Expected(const CNetDetectProfile& r) {
    // Matches the StoredSequence text after the equals sign, such as n2/6/4/22,/0; the final 0
    // holds because Sequence sets no band.
    return SsidOf(r) + "/6/4/" + zoro::FormatChannelHints(r.channelHints) + "/0";
  }
  // Compares SSIDs only, so a network counts as present with its old or its new channels. An empty
  // list is always covered.
  static bool Covers(const std::set<std::string>& whole, const std::vector<CNetDetectProfile>& records) {
    for (const CNetDetectProfile& r : records) {
      if (whole.count(SsidOf(r)) == 0) return false;
    }
    return true;
  }
  static void Check(const std::vector<std::string>& stored, const std::vector<CNetDetectProfile>& oldRecords,
                    const std::vector<CNetDetectProfile>& newRecords, const std::string& when) {
    std::set<std::string> texts, whole;
    for (const auto& r : oldRecords) texts.insert(Expected(r));
    for (const auto& r : newRecords) texts.insert(Expected(r));
    for (const std::string& s : stored) {
      // Drops the subkey name, since a record may be stored under a temporary number. Cutting at
      // the first slash further down works because the test SSIDs contain none.
      const std::string text = s.substr(s.find('=') + 1);
      if (text.find('?') != std::string::npos) continue;  // unfinished: the reader skips it
      EXPECT_EQ(texts.count(text), 1u) << when << ": " << s << " mixes two records";
      whole.insert(text.substr(0, text.find('/')));
    }
    // One of the two sequences has to be covered in full. Half of each is not enough, even though
    // every single record may be whole.
    EXPECT_TRUE(Covers(whole, oldRecords) || Covers(whole, newRecords)) << when << ": a network is lost";
  }
};

TEST_F(RewriteCutShortTest, AnEndAtAnyWriteLeavesTheOldOrTheNewRecords) {
  struct Shape {
    std::size_t oldCount, newFirst, newCount;
  };
  // In turn: a shorter sequence that drops n0 and n1, a longer one, an empty one, one with no old
  // records, and one of equal length that moves from n0 and n1 to n1 and n2.
  for (const Shape& shape : {Shape{5, 2, 3}, Shape{3, 0, 5}, Shape{4, 0, 0}, Shape{0, 0, 3}, Shape{2, 1, 2}}) {
    const auto oldRecords = Sequence(0, shape.oldCount, 1), newRecords = Sequence(shape.newFirst, shape.newCount, 20);
    ASSERT_TRUE(Reg().DeleteKey(kDriverContent) || !Reg().KeyExists(kDriverContent));
    ASSERT_EQ(zoro::WriteIntoRegistry(oldRecords, "NetDetectDriverContent", 0), 0);
    // The key's state after every change the rewrite makes, as an end there would leave it.
    std::vector<std::vector<std::string>> states;
    World().SetJournalObserver([&states](const sim::JournalEntry& e) {
      // Opening and closing keys changes nothing, so those entries are skipped. rfind with
      // position 0 is a test for the prefix.
      if (e.kind == "registry" && e.text.rfind("open", 0) != 0 && e.text.rfind("close", 0) != 0) {
        states.push_back(StoredSequence(kDriverContent, ""));
      }
    });
    ASSERT_EQ(zoro::WriteIntoRegistry(newRecords, "NetDetectDriverContent", 0), 0);
    // The observer holds a reference to states, which ends with this pass of the loop, so it has
    // to go before then.
    World().SetJournalObserver(nullptr);
    const std::string name = std::to_string(shape.oldCount) + "->" + std::to_string(shape.newCount);
    for (std::size_t i = 0; i < states.size(); ++i) {
      Check(states[i], oldRecords, newRecords, name + " after change " + std::to_string(i));
    }
    // Done: exactly the new sequence, NDP0 ... NDP(n-1).
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < newRecords.size(); ++i) {
      expected.push_back("NDP" + std::to_string(i) + "=" + Expected(newRecords[i]));
    }
    EXPECT_EQ(StoredSequence(kDriverContent, ""), expected) << name;
  }
}

TEST_F(RewriteCutShortTest, AFailedCallAnywhereKeepsTheOldOrTheNewRecords) {
  // n2 and n3 are in both sequences, on channels 3 and 4 in the old one and 22 and 23 in the new
  // one, so a record mixing the two can be recognized.
  const auto oldRecords = Sequence(0, 4, 1), newRecords = Sequence(2, 3, 20);
  for (const char* call : {"RegSetValueExA", "RegCreateKeyExA", "RegDeleteTreeA", "RegEnumKeyExA"}) {
    // The bound is 49: three records of eight values, written twice, plus one. When a call is made
    // fewer than n times the fault does not strike, and the pass checks a completed rewrite.
    for (std::uint32_t n = 1; n <= 3 * 2 * 8 + 1; ++n) {
      const std::string when = std::string(call) + " " + std::to_string(n);
      ASSERT_TRUE(Reg().DeleteKey(kHistory, ".DEFAULT") || !Reg().KeyExists(kHistory, ".DEFAULT"));
      ASSERT_EQ(zoro::WriteIntoRegistry(oldRecords, "ConnectionHistory", 1), 0);
      World().InjectFault(call, sim::FaultSpec{sim::FaultSpec::When::Nth, n, true, 1021});
      (void)zoro::WriteIntoRegistry(newRecords, "ConnectionHistory", 1);
      // Without this, a fault that has not struck yet could hit the registry reads below.
      World().ClearFaults();
      Check(StoredSequence(kHistory, ".DEFAULT"), oldRecords, newRecords, when);
      // And the history reader finds all of one of them.
      Nd().s_connectionHistory.clear();
      (void)zoro::ReadConnectionHistoryFromRegistry();
      // The list was emptied before the read, so the SSIDs gathered here come from the registry
      // and not from an earlier pass.
      std::set<std::string> read;
      for (const auto& r : Nd().s_connectionHistory) read.insert(SsidOf(r));
      EXPECT_TRUE(Covers(read, oldRecords) || Covers(read, newRecords)) << when;
    }
  }
}

}  // namespace
}  // namespace ndtest
