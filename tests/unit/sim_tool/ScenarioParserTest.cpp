// The scenario format: what a good file gives, and where a bad one is said to be wrong.
#include <gtest/gtest.h>

#include "BuiltinFiles.h"
#include "ScenarioParser.h"

namespace zsim {
namespace {

const char* const kFull = R"(name: full
duration: 90s
world:
  adapters:
    - {id: 7, state: 11, radio: off, association: 3}
  networks:
    - {ssid: Net1, bssid: "00:11:22:33:44:55", band: 5GHz, security: wpa2-enterprise, hidden: true}
    - {ssid: Net2}
  database:
    profiles:
      - {name: A, ssid: Net1, type: group-policy, security: {name: wpa2-enterprise, eap: 3}}
      - {name: B, ssid: Net2}
      - {name: C, ssid: Net2}
    preferred:
      user: [B]
    last-profile: B
  users: [bob, carol]
  settings: {201: 0, 0xD1: 2}
  policies: {416: 1}
  registry:
    text: |
      Windows Registry Editor Version 5.00
  apply:
    - {profile: A, result: 5, outcome: none}
    - {outcome: link-down, after: 2s}
timeline:
  - {at: 20s, export: VE7ConnectToProfile, args: [B, user]}
  - {at: 1.5s, control: power, event: suspend}
  - {at: 2s, vendor-event: link-up, data: "01 02"}
  - {at: 3s, logoff: bob}
  - {at: 4s, pulse-event: "Global\\VARNEL_SETTINGS_UPDATE_EVENT"}
expect:
  - {trace: "hello", level: 54, before: 10s}
  - {call: WiFiCmdApplyProfile, args: {profile: B}, result: "0"}
  - {registry: 'HKLM\SOFTWARE\X', value: V, dword: 0x10}
  - in-order:
      - {trace-contains: "a"}
      - {event: "Global\\E", op: pulse}
)";

TEST(ScenarioParser, ReadsEverySectionOfAFullFile) {
  Scenario s = ParseScenario(kFull, "dir/full.yaml");
  EXPECT_EQ(s.name, "full");
  // Times are held in milliseconds: 90s becomes 90000.
  EXPECT_EQ(s.duration, 90000u);
  ASSERT_EQ(s.world.adapters.size(), 1u);
  EXPECT_EQ(s.world.adapters[0].id, 7u);
  EXPECT_EQ(s.world.adapters[0].state, 11u);
  EXPECT_EQ(s.world.adapters[0].radio, 0u);
  EXPECT_EQ(s.world.adapters[0].association, 3u);
  ASSERT_EQ(s.world.networks.size(), 2u);
  EXPECT_TRUE(s.world.networks[0].hidden);
  // The one word wpa2-enterprise sets both the authentication number and the 802.1X flag.
  EXPECT_EQ(s.world.networks[0].security.authentication, 5u);
  EXPECT_TRUE(s.world.networks[0].security.ieee8021x);
  // The text gives only the band; a 5GHz network without a channel gets 36.
  EXPECT_EQ(s.world.networks[0].channel, 36u);
  EXPECT_EQ(s.world.networks[1].bssid, "02:00:00:00:00:02");  // made up, distinct per network
  EXPECT_EQ(s.world.profiles[0].type, kTypeGroupPolicy);
  EXPECT_EQ(s.world.profiles[0].security.eapType, 3u);
  // The text lists preferred profiles for user only. Group policy still gets A, the one profile of
  // that type, while the user list stays exactly as written: B is in it and C is not.
  EXPECT_EQ(s.world.preferred.at(kTypeGroupPolicy), std::vector<std::string>{"A"});
  EXPECT_EQ(s.world.preferred.at(kTypeUser), std::vector<std::string>{"B"});
  EXPECT_EQ(s.world.lastProfile, "B");
  // Users named, no sessions: the console session belongs to the first one.
  ASSERT_EQ(s.world.sessions.size(), 1u);
  EXPECT_EQ(s.world.sessions[0].user, "bob");
  // Keys may be hexadecimal: 0xD1 is 13 * 16 + 1 = 209.
  EXPECT_EQ(s.world.settings.at(209), 2u);
  EXPECT_EQ(s.world.policies.at(416), 1u);
  ASSERT_EQ(s.world.registry.size(), 1u);
  // Registry text written inside the scenario carries the scenario's own file name and line, so a
  // place in it can be given as a place in the scenario file.
  EXPECT_EQ(s.world.registry[0].origin, "dir/full.yaml");
  EXPECT_EQ(s.world.registry[0].firstLine, 22);  // the line after "text: |"
  EXPECT_EQ(s.world.apply[0].outcome, "none");
  EXPECT_EQ(s.world.apply[1].after, 2000u);

  // The timeline comes out in time order.
  ASSERT_EQ(s.timeline.size(), 5u);
  // In the text the 20s entry comes first. Sorted, the order is 1.5s, 2s, 3s, 4s, 20s, so the
  // export call is at index 4 and the power event at index 0.
  EXPECT_EQ(s.timeline[0].at, 1500u);
  EXPECT_EQ(std::get<ControlRequest>(s.timeline[0].body).readable, "SERVICE_CONTROL_POWEREVENT PBT_APMSUSPEND");
  EXPECT_EQ(std::get<VendorEvent>(s.timeline[1].body).id, 0x100);
  // The data is read as hexadecimal byte pairs, so "01 02" gives two bytes.
  EXPECT_EQ(std::get<VendorEvent>(s.timeline[1].body).data, (std::vector<std::uint8_t>{1, 2}));
  // The entry names a user; the parser turns bob into the id of the session made for him.
  EXPECT_EQ(std::get<LogOff>(s.timeline[2].body).session, 1u);
  EXPECT_TRUE(std::get<NamedEvent>(s.timeline[3].body).pulse);
  const auto& call = std::get<ExportCall>(s.timeline[4].body);
  // The word user in the args becomes the number 1, and the description shows that number
  // unquoted, next to the quoted profile name.
  EXPECT_EQ(s.timeline[4].Describe(), "VE7ConnectToProfile(\"B\", 1)");
  EXPECT_EQ(call.args[1].number, 1);

  ASSERT_EQ(s.expectations.size(), 4u);
  // Descriptions print times in seconds with three decimals and, below, a dword as eight
  // hexadecimal digits, so 0x10 reads 00000010.
  EXPECT_EQ(s.expectations[0].Describe(), "trace 54 \"hello\" before 10.000s");
  EXPECT_EQ(s.expectations[1].Describe(), "call WiFiCmdApplyProfile(profile=B) = 0");
  EXPECT_EQ(s.expectations[2].Describe(), "registry HKLM\\SOFTWARE\\X V = dword:00000010");
  EXPECT_EQ(s.expectations[3].loc.line, 36);
  EXPECT_EQ(std::get<InOrder>(s.expectations[3].body).steps.size(), 2u);
}

TEST(ScenarioParser, LeftOutSectionsGiveTheDefaultWorld) {
  // A name alone is enough for a valid scenario; everything checked below is filled in by the
  // parser.
  Scenario s = ParseScenario("name: x\n", "x.yaml");
  ASSERT_EQ(s.world.adapters.size(), 1u);
  EXPECT_EQ(s.world.adapters[0].state, 1u);
  ASSERT_EQ(s.world.sessions.size(), 1u);
  EXPECT_EQ(s.world.sessions[0].user, "alice");
  EXPECT_TRUE(s.world.sessions[0].console);
  EXPECT_EQ(s.world.sessions[0].state, 0u);
  ASSERT_EQ(s.world.registry.size(), 1u);
  EXPECT_NE(s.world.registry[0].text.find("FeatureSet1"), std::string::npos);
  EXPECT_EQ(s.duration, 120000u);
}

TEST(ScenarioParser, JsonFilesReadLikeYaml) {
  // Same keys and same value forms as in YAML: the time stays a string with its unit, the level is
  // a plain number.
  Scenario s = ParseScenario(R"({"name": "j", "timeline": [{"at": "2s", "suspend": true}],
    "expect": [{"trace": "IC: Rcvd PBT_APMSUSPEND", "level": 53}]})",
                             "j.json");
  EXPECT_EQ(s.name, "j");
  ASSERT_EQ(s.timeline.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Suspend>(s.timeline[0].body));
  EXPECT_EQ(s.expectations.size(), 1u);
}

TEST(ScenarioParser, RepeatingEntriesKeepTheirPeriodAndCount) {
  Scenario s = ParseScenario("duration: 1h\ntimeline:\n"
                             "  - {at: 5s, every: 30s, times: 3, export: VE7DisconnectFromWLAN}\n"
                             "  - {at: 2s, every: 1m, suspend: true}\n",
                             "a.yaml");
  // Repeating entries are sorted by their first time, so the one at 2s comes before the one at 5s
  // although it is written second.
  ASSERT_EQ(s.timeline.size(), 2u);
  EXPECT_EQ(s.timeline[0].at, 2000u);
  EXPECT_EQ(s.timeline[0].every, 60000u);
  EXPECT_FALSE(s.timeline[0].times);
  EXPECT_EQ(s.timeline[0].LastAt(), 2000u);  // until the end of the run, however long it is
  EXPECT_EQ(s.timeline[1].times, 3u);
  // The first occurrence counts as one of the three: 5s + 2 * 30s = 65s.
  EXPECT_EQ(s.timeline[1].LastAt(), 65000u);
}

TEST(ScenarioParser, TheBuiltInDefaultScenarioParses) {
  auto text = BuiltinFile("default.yaml");
  ASSERT_TRUE(text);
  // The third argument is how the parser gets at files the scenario names. Here it looks among the
  // built-in files too, and nullopt tells the parser there is no such file.
  Scenario s = ParseScenario(std::string(*text), "default.yaml", [](const std::string& path) {
    auto f = BuiltinFile(path);
    return f ? std::optional<std::string>(std::string(*f)) : std::nullopt;
  });
  EXPECT_FALSE(s.expectations.empty());
  EXPECT_FALSE(s.timeline.empty());
}

// One faulty text and the error it must give. The file is both the name passed to the parser and
// the name expected back; the line counts from 1 within the text.
struct BadCase {
  const char* text;
  const char* file;
  int line;
  const char* message;  // a part of the message
};

// Each table row runs as a test of its own, so one wrong row does not hide the others.
class ScenarioParserErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScenarioParserErrors, NameTheFileTheLineAndTheFault) {
  const BadCase& c = GetParam();
  try {
    ParseScenario(c.text, c.file);
    // Reached only when the parser accepts the bad text. An exception of another type is not
    // caught below and fails the test through the framework.
    FAIL() << "no error for:\n" << c.text;
  } catch (const ScenarioError& e) {
    EXPECT_EQ(e.Loc().file, c.file);
    EXPECT_EQ(e.Loc().line, c.line) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with its place, such as "a.yaml:3: ".
    EXPECT_EQ(std::string(e.what()).rfind(std::string(c.file) + ":" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioParserErrors,
    ::testing::Values(
        BadCase{"name: x\nworld:\n  adaptrs: []\n", "a.yaml", 3, "unknown key 'adaptrs' in the world"},
        BadCase{"name: x\nname: y\n", "a.yaml", 2, "given twice"},
        BadCase{"timeline:\n  - at: 5\n    suspend: true\n", "a.yaml", 2, "needs a unit"},
        BadCase{"timeline:\n  - at: 5s\n", "a.yaml", 2, "needs one of: export"},
        BadCase{"timeline:\n  - {at: 1s, suspend: true, resume: true}\n", "a.yaml", 2, "both 'suspend' and 'resume'"},
        BadCase{"timeline:\n  - at: 1s\n    export: VE7Jump\n", "a.yaml", 3, "unknown export 'VE7Jump'"},
        BadCase{"timeline:\n  - at: 1s\n    export: VE7SetAutoApplyTimer\n    args: [1]\n", "a.yaml", 4, "takes 2 arguments, not 1"},
        BadCase{"timeline:\n  - {at: 1s, control: power}\n", "a.yaml", 2, "needs event:"},
        BadCase{"timeline:\n  - {at: 1s, vendor-event: link-sideways}\n", "a.yaml", 2, "unknown vendor event"},
        BadCase{"timeline:\n  - {at: 1s, logon: mallory}\n", "a.yaml", 2, "no user 'mallory'"},
        BadCase{"duration: 10s\ntimeline:\n  - {at: 11s, suspend: true}\n", "a.yaml", 3, "after the scenario's duration"},
        BadCase{"timeline:\n  - {at: 1s, set-event: NoPrefix}\n", "a.yaml", 2, "starts with Global"},
        BadCase{"timeline:\n  - {at: 1s, every: 0s, suspend: true}\n", "a.yaml", 2, "above 0"},
        BadCase{"timeline:\n  - {at: 1s, times: 3, suspend: true}\n", "a.yaml", 2, "belongs to an entry that repeats"},
        BadCase{"duration: 60s\ntimeline:\n  - {at: 10s, every: 20s, times: 4, resume: true}\n", "a.yaml", 3,
                "its last repeat happens at 70000 ms, after the scenario's duration"},
        BadCase{"world:\n  database:\n    profiles:\n      - {name: A}\n    last-profile: Z\n", "a.yaml", 5, "no profile 'Z'"},
        BadCase{"world:\n  database:\n    profiles:\n      - {name: A}\n      - {name: A}\n", "a.yaml", 5, "listed twice"},
        BadCase{"world:\n  networks:\n    - {ssid: N, security: wpa9}\n", "a.yaml", 3, "unknown security 'wpa9'"},
        BadCase{"world:\n  networks:\n    - {ssid: N, bssid: 1234}\n", "a.yaml", 3, "six hexadecimal bytes"},
        BadCase{"world:\n  settings: {201: yes}\n", "a.yaml", 2, "whole number"},
        BadCase{"world:\n  registry: missing.reg\n", "dir/a.yaml", 2, "cannot read 'dir/missing.reg'"},
        BadCase{"world:\n  apply:\n    - {outcome: maybe}\n", "a.yaml", 3, "unknown outcome 'maybe'"},
        BadCase{"expect:\n  - {level: 53}\n", "a.yaml", 2, "needs one of: trace"},
        BadCase{"expect:\n  - {trace: x, level: 60}\n", "a.yaml", 2, "53, 54 or 55"},
        BadCase{"expect:\n  - {call: F, level: 53}\n", "a.yaml", 2, "'level' does not belong to a call"},
        BadCase{"expect:\n  - {trace: x, absent: true, count: 2}\n", "a.yaml", 2, "either absent or counted"},
        BadCase{"expect:\n  - {registry: 'SOFTWARE\\X', value: V, dword: 1}\n", "a.yaml", 2, "starts with its hive"},
        BadCase{"expect:\n  - in-order:\n      - {trace: a}\n", "a.yaml", 3, "at least two steps"},
        BadCase{"expect:\n  - in-order:\n      - {trace: a}\n      - {trace: b, absent: true}\n", "a.yaml", 4,
                "cannot be absent"},
        BadCase{"expect:\n  - {trace: x, after: 9s, before: 2s}\n", "a.yaml", 2, "before comes earlier"},
        BadCase{"name: [unclosed\n", "a.yaml", 2, "not valid YAML"},
        BadCase{"", "a.yaml", 1, "the file is empty"},
        BadCase{"- just\n- a list\n", "a.yaml", 1, "must be a mapping"},
        BadCase{"{\n  \"name\": \"x\",\n  \"world\": {\n    \"adapters\": [,]\n  }\n}\n", "b.json", 4, "not valid JSON"},
        BadCase{"{\"name\": \"x\",\n \"expect\": [{\"trace\": 5, \"level\": \"high\"}]}\n", "b.json", 2, "whole number"},
        BadCase{"{\"name\": \"x\",\n \"duration\": 1e999}\n", "b.json", 2, "number overflow"}));

TEST(ScenarioParser, DurationsAndIntegers) {
  EXPECT_EQ(ParseDuration("120s"), 120000u);
  EXPECT_EQ(ParseDuration("1.5s"), 1500u);
  EXPECT_EQ(ParseDuration("250ms"), 250u);
  EXPECT_EQ(ParseDuration("2m"), 120000u);
  // Zero is the one number accepted without a unit. The result is a real 0, distinct from the
  // empty result that the refused texts below give.
  EXPECT_EQ(ParseDuration("0"), 0u);
  EXPECT_FALSE(ParseDuration("12"));
  EXPECT_FALSE(ParseDuration("s"));
  // The whole text has to fit the form: a second decimal point, a missing number or a minus sign
  // gives no result rather than the part that could be read.
  EXPECT_FALSE(ParseDuration("1.2.3s"));
  EXPECT_FALSE(ParseDuration("-1s"));
  EXPECT_EQ(ParseInteger("0x43297"), 0x43297);
  // Integers, unlike durations, may be negative.
  EXPECT_EQ(ParseInteger("-5"), -5);
  EXPECT_FALSE(ParseInteger("12abc"));
  // A prefix without digits after it is refused, not read as 0.
  EXPECT_FALSE(ParseInteger("0x"));
}

}  // namespace
}  // namespace zsim
