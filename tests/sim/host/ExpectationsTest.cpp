// The expectation engine on hand-made runs: what holds, what fails, and what it says.
#include <gtest/gtest.h>

#include <map>

#include "Expectations.h"
#include "ScenarioParser.h"

namespace zsim::expectationstest {
namespace {

Happening Trace(Ms t, std::uint32_t level, std::string text, std::string thread = "auto-apply") {
  Happening h;
  h.kind = Happening::Kind::Trace;
  h.t = t;
  h.level = level;
  h.text = std::move(text);
  h.thread = std::move(thread);
  return h;
}
Happening Call(Ms t, std::string lib, std::string fn, std::vector<std::pair<std::string, std::string>> args,
               std::string result) {
  Happening h;
  h.kind = Happening::Kind::Call;
  h.t = t;
  h.library = std::move(lib);
  h.function = std::move(fn);
  h.args = std::move(args);
  h.result = std::move(result);
  return h;
}
Happening Event(Ms t, std::string name, std::string op) {
  Happening h;
  h.kind = Happening::Kind::Event;
  h.t = t;
  h.function = std::move(name);
  h.text = std::move(op);
  return h;
}
Happening Export(Ms t, std::string name, std::string result, std::optional<std::uint32_t> status = std::nullopt) {
  Happening h;
  h.kind = Happening::Kind::Export;
  h.t = t;
  h.function = std::move(name);
  h.result = std::move(result);
  h.status = status;
  return h;
}

Happening Other(Happening::Kind kind, Ms t, std::string text, std::string thread = "main", std::string name = "",
                std::string detail = "") {
  Happening h;
  h.kind = kind;
  h.t = t;
  h.text = std::move(text);
  h.thread = std::move(thread);
  h.function = std::move(name);
  h.detail = std::move(detail);
  return h;
}

class FakeRegistry : public RegistryView {
 public:
  std::map<std::pair<std::string, std::string>, Data> values;
  bool KeyExists(const std::string& key) const override {
    for (const auto& [k, v] : values) {
      if (k.first == key) return true;
    }
    return false;
  }
  std::optional<Data> Value(const std::string& key, const std::string& name) const override {
    auto it = values.find({key, name});
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

const std::vector<Happening> kRun = {
    Trace(2000, 53, "AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT"),
    Trace(2000, 53, "InitiateAutoConnection -- Begin"),
    Other(Happening::Kind::Stdout, 0, "Service started"),
    Other(Happening::Kind::Object, 0, "event", "main", "Global\\VARNEL_SETTINGS_UPDATE_EVENT", "D:(A;;GA;;;SY)"),
    Other(Happening::Kind::Object, 0, "event", "main", "Local\\ZCFGSVC7_LINKUP_APPLY_EVENT"),
    Call(2001, "KestoApi", "WiFiCmdApplyProfile", {{"adapterId", "1"}, {"profile", "\"Office\""}}, "0"),
    Trace(2001, 55, "WiFiCmdApplyProfile failed with error 0000001f"),
    Event(3500, "Local\\ZCFGSVC7_LINKUP_APPLY_EVENT", "set"),
    Call(3501, "Quormalib", "WifiSetLastProfile", {{"profile", "Office"}}, "0x43297"),
    Trace(62000, 53, "AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT"),
    Other(Happening::Kind::RegistryWrite, 30000,
          "HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration FeatureSet1 = dword:02000001"),
    Other(Happening::Kind::RegistryWrite, 31000,
          "HKU\\S-1-5-21-1000-1001\\SOFTWARE\\Varnel\\Wireless\\My Key Last Net = \"Home\""),
    Other(Happening::Kind::Debug, 80000, "Unknown message"),
    Export(119000, "VE7ConnectToProfile", "0", 0x80045202u),
    Call(9000, "KestoApi", "WifiSetAssetTrackConfig", {{"adapterId", "1"}, {"record", "01 00 00 00 43 6f 72 70 00 3c"}},
         "0"),
};

// Runs the expectations of a small scenario file against kRun.
std::vector<Outcome> Check(const std::string& expectYaml, Scenario& keep, const RegistryView& reg) {
  keep = ParseScenario("expect:\n" + expectYaml, "t.yaml");
  return CheckExpectations(keep.expectations, kRun, reg);
}

struct Case {
  const char* expect;
  bool holds;
  const char* detail;  // a part of the detail, "" for any
};

class ExpectationCases : public ::testing::TestWithParam<Case> {};

TEST_P(ExpectationCases, HoldOrFailWithAReason) {
  FakeRegistry reg;
  reg.values[{"HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration", "FeatureSet1"}] = {4, {0, 0, 0, 2}};
  reg.values[{"HKLM\\SOFTWARE\\X", "Name"}] = {1, {'h', 'i', 0}};
  Scenario s;
  auto out = Check(GetParam().expect, s, reg);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].holds, GetParam().holds) << GetParam().expect << " -> " << out[0].detail;
  EXPECT_NE(out[0].detail.find(GetParam().detail), std::string::npos) << out[0].detail;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectationCases,
    ::testing::Values(
        Case{"  - {trace: 'InitiateAutoConnection -- Begin', level: 53}", true, "first at 2.000s"},
        Case{"  - {trace: 'InitiateAutoConnection -- Begin', level: 55}", false, "seen instead: trace 53"},
        Case{"  - {trace: 'InitiateAutoConnection -- Begin', thread: main}", false, "not seen"},
        Case{"  - {trace-contains: 'failed with error', level: 55}", true, ""},
        Case{"  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', count: 2}", true, "seen 2 times"},
        Case{"  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', count: 1}", false, "seen 2 times"},
        Case{"  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', count: 1, before: 60s}", true, ""},
        Case{"  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', after: 100s}", false, "not seen"},
        Case{"  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', level: 55}", false,
             "seen instead: trace 53 \"AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT\" at 2.000s on auto-apply (and 1 more "
             "like it)"},
        Case{"  - {trace-contains: 'Wait timed out', absent: true}", true, ""},
        Case{"  - {trace-contains: 'failed', absent: true}", false, "seen 1 time, first: trace 55"},
        // Bytes of an argument logged in hexadecimal, at their offsets.
        Case{"  - {call: WifiSetAssetTrackConfig, args: {record: {bytes-at: {0: '01 00 00 00', 4: '43 6f 72 70', 9: "
             "3C}}}}",
             true, ""},
        Case{"  - {call: WifiSetAssetTrackConfig, args: {record: {bytes-at: {0: '00'}}}}", false, "seen instead"},
        Case{"  - {call: WifiSetAssetTrackConfig, args: {record: {bytes-at: {9: '3c 00'}}}}", false, "seen instead"},
        Case{"  - {call: WifiSetAssetTrackConfig, args: {adapterId: {bytes-at: {0: '01'}}}}", false, ""},
        Case{"  - {call: WifiSetAssetTrackConfig, args: {recrod: {bytes-at: {0: '01'}}}, absent: true}", false,
             "has no argument 'recrod'"},
        // Quotes of the readable value and hexadecimal against decimal do not matter.
        Case{"  - {call: WiFiCmdApplyProfile, args: {profile: Office, adapterId: 0x1}, result: 0}", true, ""},
        Case{"  - {call: WiFiCmdApplyProfile, library: Quormalib}", false,
             "seen instead: KestoApi.WiFiCmdApplyProfile"},
        Case{"  - {call: WiFiCmdApplyProfile, args: {profile: Home}}", false, "profile=\"Office\""},
        Case{"  - {call: WifiSetLastProfile, result: 275095}", true, ""},
        // A misspelt argument name fails even where the call is expected to be absent.
        Case{"  - {call: WiFiCmdApplyProfile, args: {profil: Home}, absent: true}", false,
             "WiFiCmdApplyProfile has no argument 'profil' (its arguments: adapterId, profile)"},
        Case{"  - {call: NeverCalled, args: {x: 1}, absent: true}", true, ""},
        Case{"  - {event: 'Local\\ZCFGSVC7_LINKUP_APPLY_EVENT', op: set}", true, ""},
        Case{"  - {event: 'Local\\ZCFGSVC7_LINKUP_APPLY_EVENT', op: pulse}", false, "set at 3.500s"},
        Case{"  - {export: VE7ConnectToProfile, result: 0, status: 0x80045202}", true, ""},
        Case{"  - {export: VE7ConnectToProfile, status: 0}", false, "returned 0"},
        Case{"  - {registry: 'HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration', value: FeatureSet1, dword: "
             "0x2000000}",
             true, ""},
        Case{"  - {registry: 'HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration', value: FeatureSet1, dword: 0}",
             false, "it holds dword:02000000"},
        Case{"  - {registry: 'HKLM\\SOFTWARE\\X', value: Name, string: hi}", true, ""},
        Case{"  - {registry: 'HKLM\\SOFTWARE\\X', value: Other, string: hi}", false, "the value does not exist"},
        Case{"  - {registry: 'HKLM\\SOFTWARE\\Y', value: Other, dword: 1}", false, "the key does not exist"},
        Case{"  - {registry: 'HKLM\\SOFTWARE\\X', value: Name, missing: true}", false, "it holds \"hi\""},
        Case{"  - {registry: 'HKLM\\SOFTWARE\\Y', missing: true}", true, ""},
        Case{"  - in-order:\n      - {trace: 'InitiateAutoConnection -- Begin'}\n      - {call: WiFiCmdApplyProfile}\n"
             "      - {event: 'Local\\ZCFGSVC7_LINKUP_APPLY_EVENT'}\n      - {call: WifiSetLastProfile}",
             true, "last step at 3.501s"},
        // The second timer trace comes after the apply, the first one before: the order is still met.
        Case{"  - in-order:\n      - {call: WiFiCmdApplyProfile}\n      - {trace: 'AutoApply -- Rcvd "
             "AUTO_APPLY_TIMER_EVENT'}",
             true, "last step at 62.000s"},
        Case{"  - in-order:\n      - {call: WifiSetLastProfile}\n      - {call: WiFiCmdApplyProfile}", false,
             "step 2 (call WiFiCmdApplyProfile(), t.yaml:4) not seen after step 1 (at 3.501s); it was seen earlier"},
        Case{"  - in-order:\n      - {call: WiFiCmdApplyProfile}\n      - {call: WifiSetLastProfile}\n    before: 3s",
             false, "step 2"},
        // Counts and windows.
        Case{"  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', times: 2}", true, "seen 2 times"},
        Case{"  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', at-most: 2}", true, ""},
        Case{"  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', at-most: 1}", false,
             "seen 2 times, first: trace 53"},
        Case{"  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', at: 62s, times: 1}", true, ""},
        Case{"  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', between: [3s, 61.9s]}", false, "not seen"},
        // Standard and debug output, with their thread.
        Case{"  - {stdout: 'Service started', thread: main, at: 0}", true, ""},
        Case{"  - {stdout: 'Service stopped'}", false, "seen instead: stdout \"Service started\""},
        Case{"  - {debug: 'Unknown message', times: 1}", true, ""},
        Case{"  - {debug: 'Unknown message', thread: autoapply}", false, "not seen"},
        Case{"  - {stdout: 'Unknown message'}", false, "not seen"},
        // Registry writes: keys and names without case, HKCU for any user's hive, names with blanks.
        Case{"  - {registry-write: 'HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration', value: FeatureSet1, dword: "
             "0x2000001, at: 30s}",
             true, ""},
        Case{"  - {registry-write: 'HKEY_LOCAL_MACHINE\\Software\\Varnel\\Wireless\\GUIConfiguration', value: "
             "featureset1}",
             true, ""},
        Case{"  - {registry-write: 'HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration', value: FeatureSet1, dword: 1}",
             false,
             "seen instead: set HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration FeatureSet1 = dword:02000001 at "
             "30.000s"},
        Case{"  - {registry-write: 'HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration', value: FeatureSet1, before: "
             "29s}",
             false, "not seen"},
        Case{"  - {registry-write: 'HKCU\\SOFTWARE\\Varnel\\Wireless\\My Key', value: Last Net, string: Home}", true,
             ""},
        Case{"  - {registry-write: 'HKU\\S-1-5-21-1000-1001\\SOFTWARE\\Varnel\\Wireless\\My Key', value: Last Net, "
             "string: Work}",
             false, "\"Home\""},
        // Named objects with their access list; "" is the default security.
        Case{"  - {object: 'Global\\VARNEL_SETTINGS_UPDATE_EVENT', type: event, access: 'D:(A;;GA;;;SY)'}", true, ""},
        Case{"  - {object: 'Global\\VARNEL_SETTINGS_UPDATE_EVENT', access: ''}", false,
             "seen instead: event Global\\VARNEL_SETTINGS_UPDATE_EVENT with access D:(A;;GA;;;SY)"},
        Case{"  - {object: 'Local\\ZCFGSVC7_LINKUP_APPLY_EVENT', access: ''}", true, ""},
        Case{"  - {object: 'Local\\ZCFGSVC7_LINKUP_APPLY_EVENT', type: timer}", false, "with default security"},
        // A call on a given thread.
        Case{"  - {call: WiFiCmdApplyProfile, thread: autoapply}", false, "seen instead"}));

// The happening that decided an outcome, by its place in the run: many share one moment, so
// the report marks that one and no other.
TEST(Expectations, AnOutcomeNamesTheHappeningThatDecidedIt) {
  FakeRegistry reg;
  Scenario s;
  auto out = Check(
      "  - {trace: 'InitiateAutoConnection -- Begin'}\n"
      "  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', count: 1}\n"
      "  - {trace: 'AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT', count: 2}\n"
      "  - {call: WiFiCmdApplyProfile, absent: true}\n"
      "  - {in-order: [{trace: 'InitiateAutoConnection -- Begin'}, {event: 'Local\\ZCFGSVC7_LINKUP_APPLY_EVENT'}]}\n"
      "  - {trace: never}\n",
      s, reg);
  ASSERT_EQ(6u, out.size());
  std::vector<std::optional<std::size_t>> places;
  for (const Outcome& o : out) places.push_back(o.happening);
  EXPECT_EQ((std::vector<std::optional<std::size_t>>{1, 9, 9, 5, 7, std::nullopt}), places);
}

TEST(Expectations, ValuesEqual) {
  EXPECT_TRUE(ValuesEqual("Office", "\"Office\""));
  EXPECT_TRUE(ValuesEqual("0x43297", "275095"));
  EXPECT_TRUE(ValuesEqual("0x80045202", "-2147200510"));
  EXPECT_FALSE(ValuesEqual("1", "2"));
  EXPECT_FALSE(ValuesEqual("office", "Office"));
  EXPECT_FALSE(ValuesEqual("0x100000001", "1"));
}

}  // namespace
}  // namespace zsim::expectationstest
