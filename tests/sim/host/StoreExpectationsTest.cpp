// Scenario words of the profile stores: seeding records by offset, the suite marker, faults
// aimed at a thread or a time window, and the expectations on the stores and on who made a call.
#include <gtest/gtest.h>

#include "Expectations.h"
#include "ScenarioParser.h"

namespace zsim::storeexpectationstest {
namespace {

class NoRegistry : public RegistryView {
 public:
  bool KeyExists(const std::string&) const override { return false; }
  std::optional<Data> Value(const std::string&, const std::string&) const override { return std::nullopt; }
};

class FakeStores : public StoreView {
 public:
  std::vector<Profile> suite, native;
  std::vector<Profile> Profiles(const std::string& store) const override { return store == "suite" ? suite : native; }
  std::vector<std::uint8_t> SuiteMarker() const override { return std::vector<std::uint8_t>(16, 0x5A); }
};

FakeStores Stores() {
  FakeStores s;
  std::vector<std::uint8_t> record(3660, 0);
  record[656] = 'k';
  record[657] = 'e';
  record[2640] = 2;
  s.suite = {{"Home", 1, record, std::nullopt}, {"Corp", 16, record, std::nullopt}};
  s.native = {{"Corp", 16, record, std::vector<std::uint8_t>(16, 0x5A)}};
  return s;
}

Happening CallBy(const std::string& fn, const std::string& identity) {
  Happening h;
  h.kind = Happening::Kind::Call;
  h.t = 1000;
  h.library = "Quormalib";
  h.function = fn;
  h.args = {{"name", "Corp"}, {"store", "native"}};
  h.result = "0x43297";
  h.identity = identity;
  return h;
}

struct Case {
  const char* expect;
  bool holds;
  const char* detail;
};

class StoreExpectationCases : public ::testing::TestWithParam<Case> {};

TEST_P(StoreExpectationCases, HoldOrFailWithAReason) {
  const Scenario s = ParseScenario(std::string("expect:\n") + GetParam().expect, "t.yaml");
  const FakeStores stores = Stores();
  const std::vector<Happening> run = {CallBy("WifiCmdDeleteProfile", "service"), CallBy("WifiSetProfile", "alice")};
  const auto out = CheckExpectations(s.expectations, run, NoRegistry(), &stores);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].holds, GetParam().holds) << GetParam().expect << " -> " << out[0].detail;
  EXPECT_NE(out[0].detail.find(GetParam().detail), std::string::npos) << out[0].detail;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreExpectationCases,
    ::testing::Values(
        Case{"  - {store: suite, profiles: [Home, Corp]}", true, ""},
        Case{"  - {store: suite, profiles: [Corp, Home]}", false, "it holds [Home, Corp]"},
        Case{"  - {store: native, profiles: []}", false, "it holds [Corp]"},
        Case{"  - {store: suite, profile: Home, type: user, raw: {656: {text: ke}, 2640: {u32: 2}}}", true, ""},
        Case{"  - {store: suite, profile: Home, raw: {656: '6B 66'}}", false, "at offset 656 the record holds 6B 65"},
        Case{"  - {store: suite, profile: Home, type: group-policy}", false, "not there"},
        Case{"  - {store: suite, profile: Gone, missing: true}", true, ""},
        Case{"  - {store: suite, profile: Home, missing: true}", false, "it is there"},
        Case{"  - {store: native, profile: Corp, custom-data: marker}", true, ""},
        Case{"  - {store: suite, profile: Corp, custom-data: marker}", false, "no custom data"},
        Case{"  - {store: native, profile: Corp, custom-data: '5A 5A'}", false, "its custom data is 5A"},
        Case{"  - {call: WifiCmdDeleteProfile, as: service}", true, ""},
        Case{"  - {call: WifiCmdDeleteProfile, as: alice}", false, "not seen"},
        Case{"  - {call: WifiSetProfile, args: {store: native}, as: alice}", true, ""}));

struct BadCase {
  const char* text;
  const char* message;
};

class StoreWordErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(StoreWordErrors, AreLocatedErrors) {
  try {
    ParseScenario(GetParam().text, "b.yaml");
    FAIL() << "no error for:\n" << GetParam().text;
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreWordErrors,
    ::testing::Values(
        BadCase{"world:\n  native-store:\n    - {name: A, raw: {3659: '01 02'}}\n",
                "do not fit in the 3660-byte record"},
        BadCase{"world:\n  native-store:\n    - {name: A, raw: {10: {word: 1}}}\n", "unknown key 'word'"},
        BadCase{"world:\n  native-store:\n    - {name: A, type: nobody}\n", "profile type"},
        BadCase{"world:\n  faults:\n    - {call: X, from: 5s, until: 2s}\n", "until comes before from"},
        BadCase{"expect:\n  - {store: attic, profiles: []}\n", "the store is suite or native"},
        BadCase{"expect:\n  - {store: suite}\n", "either the profiles it holds"},
        BadCase{"expect:\n  - {store: suite, profiles: [A], type: user}\n", "belong to one profile"},
        BadCase{"expect:\n  - {store: suite, profile: A, absent: true}\n", "a store expectation is checked at the end"},
        BadCase{"expect:\n  - {store: suite, profile: A, missing: true, raw: {4: '00'}}\n", "no bytes to check"},
        BadCase{"expect:\n  - in-order:\n      - {store: suite, profile: A}\n      - {trace: x}\n", "no time"},
        BadCase{"expect:\n  - {trace: x, as: service}\n", "'as' does not belong to a trace expectation"}));

TEST(StoreWords, SeedTheRecordAndScopeTheFault) {
  const Scenario s = ParseScenario(
      "world:\n"
      "  native-store:\n"
      "    - {name: Corp, type: group-policy, custom-data: marker, protected-key: k1, raw: {220: {u32: 7}, 224: "
      "'61 62'}}\n"
      "  faults:\n"
      "    - {call: WifiCmdInitProfMgr, thread: scm, from: 3s, until: 4s}\n",
      "s.yaml");
  ASSERT_EQ(s.world.nativeStore.size(), 1u);
  const NativeProfileSpec& p = s.world.nativeStore[0];
  EXPECT_EQ(p.type, 16u);
  EXPECT_TRUE(p.suiteMarker);
  EXPECT_EQ(p.protectedKey, "k1");
  ASSERT_EQ(p.raw.size(), 2u);
  EXPECT_EQ(p.raw[0], (std::pair<std::size_t, std::vector<std::uint8_t>>{220, {7, 0, 0, 0}}));
  EXPECT_EQ(p.raw[1], (std::pair<std::size_t, std::vector<std::uint8_t>>{224, {0x61, 0x62}}));
  ASSERT_EQ(s.world.faults.size(), 1u);
  EXPECT_EQ(s.world.faults[0].thread, "scm");
  EXPECT_EQ(s.world.faults[0].from, 3000u);
  EXPECT_EQ(s.world.faults[0].until, std::optional<Ms>(4000));
}

}  // namespace
}  // namespace zsim::storeexpectationstest
