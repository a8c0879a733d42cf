// Record expectations: one subkey must hold every value named, together.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "Expectations.h"
#include "ScenarioParser.h"

namespace zsim::recordexpectationstest {
namespace {

// The rows below spell this path out in full inside their YAML. The two must stay the same, or
// every row would run into a key that does not exist.
const std::string kHistory = "HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory";

// A registry in memory with one real key, kHistory, and its direct subkeys. Tests fill it through
// Put, and the expectation check reads it through the three overridden methods.
class Records : public RegistryView {
 public:
  std::map<std::string, std::map<std::string, Data>> keys;  // subkey name -> values
  // Type 3 is REG_BINARY: the characters are stored as plain bytes without a closing zero, so
  // "HomeNet" takes 7 bytes.
  void Put(const std::string& sub, const std::string& name, const std::string& text) {
    keys[sub][name] = Data{3, std::vector<std::uint8_t>(text.begin(), text.end())};
  }
  // Type 4 is REG_DWORD, stored with the lowest byte first: 9 becomes 09 00 00 00.
  void Put(const std::string& sub, const std::string& name, std::uint32_t v) {
    keys[sub][name] = Data{4,
                           {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}};
  }
  // The history key exists even when it has no subkeys, so "no subkey matches" and "the key does
  // not exist" stay different answers.
  bool KeyExists(const std::string& key) const override { return key == kHistory || Sub(key) != nullptr; }
  // An unknown subkey and an unknown value in a known subkey both give no value.
  std::optional<Data> Value(const std::string& key, const std::string& name) const override {
    const auto* values = Sub(key);
    if (values == nullptr || values->count(name) == 0) return std::nullopt;
    return values->at(name);
  }
  // Gives bare names without the path, in the map's sorted order, and only for the history key
  // itself.
  std::vector<std::string> SubKeys(const std::string& key) const override {
    std::vector<std::string> out;
    if (key == kHistory)
      for (const auto& [name, values] : keys) out.push_back(name);
    return out;
  }

 private:
  // Finds a subkey's values from its full path: kHistory followed by "\NDP0" gives "NDP0". The
  // match is exact, including case, and a deeper path finds nothing because the rest is looked up
  // as a single name. The pointer leads into keys and is valid while that entry stays.
  const std::map<std::string, Data>* Sub(const std::string& key) const {
    if (key.rfind(kHistory + "\\", 0) != 0) return nullptr;
    auto it = keys.find(key.substr(kHistory.size() + 1));
    return it == keys.end() ? nullptr : &it->second;
  }
};

// Parses one entry of the durable section and judges it against the registry alone. An outcome
// refers to its expectation by pointer, so the scenario is handed to the caller through keep and
// must live as long as the outcome is used.
Outcome CheckOne(const std::string& yaml, const RegistryView& reg, Scenario& keep) {
  keep = ParseScenario("durable:\n" + yaml, "t.yaml");
  auto out = CheckExpectations(keep.durable, {}, reg);
  EXPECT_EQ(out.size(), 1u);
  // at() throws if the check gave no outcome, where an index would read past the end.
  return out.at(0);
}

struct Case {
  const char* name;
  const char* expect;
  // The outcome must agree both in its result and in a fragment of its explanation, so that a row
  // cannot fail or hold for the wrong reason.
  bool holds;
  const char* detail;
};

class RecordCases : public ::testing::TestWithParam<Case> {};

// NDP0 is OfficeNet whole; NDP1 has HomeNet's name with OfficeNet's length and band (a
// record mixed from two networks).
TEST_P(RecordCases, OneSubkeyMustHoldTheValuesTogether) {
  // Every row is judged on the same two subkeys, so the rows differ in their expectation only.
  Records reg;
  reg.Put("NDP0", "ucSSID", "OfficeNet");
  reg.Put("NDP0", "uSSIDLength", 9);
  reg.Put("NDP0", "dwBandType", 1);
  reg.Put("NDP0", "channelHints", "1,6,");
  reg.Put("NDP1", "ucSSID", "HomeNet");
  // HomeNet has 7 characters. The 9 stored here is what the Mixed row must notice, and it also
  // makes both subkeys match in the Counted row.
  reg.Put("NDP1", "uSSIDLength", 9);
  reg.Put("NDP1", "dwBandType", 1);
  Scenario keep;
  Outcome o = CheckOne(GetParam().expect, reg, keep);
  EXPECT_EQ(o.holds, GetParam().holds) << o.detail;
  EXPECT_NE(o.detail.find(GetParam().detail), std::string::npos) << o.detail;
}

// ValuesFromTwoSubkeys asks for a name that only NDP1 has and hints that only NDP0 has: each value
// exists, but no single subkey holds both. Counted and CountedWrong see the same 2 subkeys and
// differ in the number asked for. The last argument makes each row's name part of the test's name,
// so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordCases,
    ::testing::Values(
        Case{"Whole",
             "  - {registry-record: 'HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory', where: {ucSSID: OfficeNet}, "
             "values: {uSSIDLength: 9, dwBandType: 1, channelHints: '1,6,'}}",
             true, "1 subkey holds"},
        Case{"Mixed",
             "  - {registry-record: 'HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory', where: {ucSSID: HomeNet}, "
             "values: {uSSIDLength: 7}}",
             false, "NDP1 has uSSIDLength = dword:00000009"},
        Case{"ValuesFromTwoSubkeys",
             "  - {registry-record: 'HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory', values: {ucSSID: HomeNet, "
             "channelHints: '1,6,'}}",
             false, "no subkey holds all"},
        Case{"Counted",
             "  - {registry-record: 'HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory', values: {uSSIDLength: 9}, "
             "count: 2}",
             true, "2 subkeys"},
        Case{"CountedWrong",
             "  - {registry-record: 'HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory', values: {uSSIDLength: 9}, "
             "count: 1}",
             false, "2 subkeys"},
        Case{"Absent",
             "  - {registry-record: 'HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory', where: {ucSSID: CafeNet}, "
             "absent: true}",
             true, "no subkey matches"},
        Case{"AbsentButThere",
             "  - {registry-record: 'HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory', where: {ucSSID: OfficeNet}, "
             "absent: true}",
             false, "1 subkey"},
        Case{"NoKey",
             "  - {registry-record: 'HKCU\\SOFTWARE\\Varnel\\Wireless\\Elsewhere', where: {ucSSID: OfficeNet}}", false,
             "the key does not exist"}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(DurableSection, RefusesWhatIsNotStored) {
  // The durable section takes neither a trace nor a time window, and a record must say which
  // values it looks for. Among the power cuts, a write number of 0 and a repeated cut are refused.
  for (const char* bad :
       {"durable:\n  - {trace: 'x'}\n", "durable:\n  - {registry-record: 'HKCU\\X', where: {a: 1}, after: 3s}\n",
        "durable:\n  - {registry-record: 'HKCU\\X'}\n", "timeline:\n  - {power-cut: {store: disk, write: 1}}\n",
        "timeline:\n  - {power-cut: {key: 'HKLM\\X'}}\n", "timeline:\n  - {at: 1s, power-cut: {write: 0}}\n",
        "timeline:\n  - {at: 1s, every: 2s, power-cut: true}\n"}) {
    EXPECT_THROW(ParseScenario(bad, "t.yaml"), ScenarioError) << bad;
  }
  // The accepted form, for contrast. The cut names a write instead of a time, and stays ahead of
  // the restart at 5s.
  Scenario s = ParseScenario(
      "timeline:\n  - {power-cut: {write: 3, key: 'HKCU\\A', restart-after: 1s}}\n  - {at: 5s, restart: true}\n",
      "t.yaml");
  ASSERT_EQ(s.timeline.size(), 2u);
  const auto* cut = std::get_if<PowerCut>(&s.timeline[0].body);
  // The pointer is null when the entry is of another kind, so this has to stop the test before it
  // is used.
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->write, 3u);
  EXPECT_EQ(cut->key, "HKCU\\A");
  EXPECT_EQ(cut->restartAfter, 1000u);
  EXPECT_TRUE(std::holds_alternative<Restart>(s.timeline[1].body));
}

}  // namespace
}  // namespace zsim::recordexpectationstest
