// The scenario format: what a good file gives, and where a bad one is said to be wrong.
#include <gtest/gtest.h>

#include <filesystem>

#include "BuiltinFiles.h"
#include "ScenarioParser.h"

namespace zsim::scenarioparsertest {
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

// One file that uses every section, so that the sections are also tested beside each other. The
// checks follow the order of the file, except where parsing changes it.
TEST(ScenarioParser, ReadsEverySectionOfAFullFile) {
  Scenario s = ParseScenario(kFull, "dir/full.yaml");
  EXPECT_EQ(s.name, "full");
  EXPECT_EQ(s.duration, 90000u);
  ASSERT_EQ(s.world.adapters.size(), 1u);
  EXPECT_EQ(s.world.adapters[0].id, 7u);
  EXPECT_EQ(s.world.adapters[0].state, 11u);
  // The word "off" is stored as 0.
  EXPECT_EQ(s.world.adapters[0].radio, 0u);
  EXPECT_EQ(s.world.adapters[0].association, 3u);
  ASSERT_EQ(s.world.networks.size(), 2u);
  EXPECT_TRUE(s.world.networks[0].hidden);
  // A single security name sets several fields: wpa2-enterprise gives authentication 5 and turns
  // 802.1X on.
  EXPECT_EQ(s.world.networks[0].security.authentication, 5u);
  EXPECT_TRUE(s.world.networks[0].security.ieee8021x);
  // The file gives only the band. For 5GHz the channel then defaults to 36.
  EXPECT_EQ(s.world.networks[0].channel, 36u);
  EXPECT_EQ(s.world.networks[1].bssid, "02:00:00:00:00:02");  // made up, distinct per network
  EXPECT_EQ(s.world.profiles[0].type, kTypeGroupPolicy);
  // Here security is a mapping, not a plain name, which leaves room for the EAP type.
  EXPECT_EQ(s.world.profiles[0].security.eapType, 3u);
  // The file lists no preferred group policy profiles, so the list is filled from the profiles of
  // that type, which is A alone. The user list is given and stays as written: C is a profile too
  // but is not added.
  EXPECT_EQ(s.world.preferred.at(kTypeGroupPolicy), std::vector<std::string>{"A"});
  EXPECT_EQ(s.world.preferred.at(kTypeUser), std::vector<std::string>{"B"});
  EXPECT_EQ(s.world.lastProfile, "B");
  // Users named, no sessions: the console session belongs to the first one.
  ASSERT_EQ(s.world.sessions.size(), 1u);
  EXPECT_EQ(s.world.sessions[0].user, "bob");
  // Setting numbers may be decimal or hexadecimal: 0xD1 is 209.
  EXPECT_EQ(s.world.settings.at(209), 2u);
  EXPECT_EQ(s.world.policies.at(416), 1u);
  ASSERT_EQ(s.world.registry.size(), 1u);
  // Registry text written inside the scenario carries the scenario's own file name and starting
  // line, so an error in it can be reported at its real place.
  EXPECT_EQ(s.world.registry[0].origin, "dir/full.yaml");
  EXPECT_EQ(s.world.registry[0].firstLine, 22);  // the line after "text: |"
  EXPECT_EQ(s.world.apply[0].outcome, "none");
  EXPECT_EQ(s.world.apply[1].after, 2000u);

  // The timeline comes out in time order.
  ASSERT_EQ(s.timeline.size(), 5u);
  // The entry at 1.5s stands second in the file and comes first here, while the first one written,
  // at 20s, ends up as the last.
  EXPECT_EQ(s.timeline[0].at, 1500u);
  EXPECT_EQ(std::get<ControlRequest>(s.timeline[0].body).readable, "SERVICE_CONTROL_POWEREVENT PBT_APMSUSPEND");
  // The name link-up is turned into its number, and the data text "01 02" into two bytes.
  EXPECT_EQ(std::get<VendorEvent>(s.timeline[1].body).id, 0x100);
  EXPECT_EQ(std::get<VendorEvent>(s.timeline[1].body).data, (std::vector<std::uint8_t>{1, 2}));
  // The entry names only the user. Bob owns the console session, so his name is resolved to
  // session 1.
  EXPECT_EQ(std::get<LogOff>(s.timeline[2].body).session, 1u);
  EXPECT_TRUE(std::get<NamedEvent>(s.timeline[3].body).pulse);
  const auto& call = std::get<ExportCall>(s.timeline[4].body);
  // The argument "user" is a named constant and comes out as the number 1, while the profile's
  // name stays a text in quotes.
  EXPECT_EQ(s.timeline[4].Describe(), "VE7ConnectToProfile(\"B\", 1)");
  EXPECT_EQ(call.args[1].number, 1);

  ASSERT_EQ(s.expectations.size(), 4u);
  // Describe gives times in seconds with three decimals, however the file wrote them: 10s becomes
  // 10.000s.
  EXPECT_EQ(s.expectations[0].Describe(), "trace 54 \"hello\" before 10.000s");
  EXPECT_EQ(s.expectations[1].Describe(), "call WiFiCmdApplyProfile(profile=B) = 0");
  // A dword is shown as eight hexadecimal digits, so 0x10 reads 00000010 and not 16.
  EXPECT_EQ(s.expectations[2].Describe(), "registry HKLM\\SOFTWARE\\X V = dword:00000010");
  // The place of an ordered group is the line of its "in-order" key, not that of its first step.
  EXPECT_EQ(s.expectations[3].loc.line, 36);
  EXPECT_EQ(std::get<InOrder>(s.expectations[3].body).steps.size(), 2u);
}

// A file with a name and nothing else must still give a world to run in: one adapter in state 1,
// alice at the console, a registry text that is not empty and a duration of two minutes.
TEST(ScenarioParser, LeftOutSectionsGiveTheDefaultWorld) {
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

// JSON goes through the same rules as YAML, with times still written as texts with a unit.
TEST(ScenarioParser, JsonFilesReadLikeYaml) {
  Scenario s = ParseScenario(R"({"name": "j", "timeline": [{"at": "2s", "suspend": true}],
    "expect": [{"trace": "IC: Rcvd PBT_APMSUSPEND", "level": 53}]})",
                             "j.json");
  EXPECT_EQ(s.name, "j");
  ASSERT_EQ(s.timeline.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Suspend>(s.timeline[0].body));
  EXPECT_EQ(s.expectations.size(), 1u);
}

// An entry with "every" stays a single entry that carries its period, and is not unrolled into its
// repeats.
TEST(ScenarioParser, RepeatingEntriesKeepTheirPeriodAndCount) {
  Scenario s = ParseScenario(
      "duration: 1h\ntimeline:\n"
      "  - {at: 5s, every: 30s, times: 3, export: VE7DisconnectFromWLAN}\n"
      "  - {at: 2s, every: 1m, suspend: true}\n",
      "a.yaml");
  ASSERT_EQ(s.timeline.size(), 2u);
  EXPECT_EQ(s.timeline[0].at, 2000u);
  EXPECT_EQ(s.timeline[0].every, 60000u);
  // No count is different from a count of 1: it repeats until the run ends.
  EXPECT_FALSE(s.timeline[0].times);
  // Without a count the entry itself does not know its last time, so LastAt gives the first one,
  // 2000 ms.
  EXPECT_EQ(s.timeline[0].LastAt(), 2000u);  // until the end of the run, however long it is
  EXPECT_EQ(s.timeline[1].times, 3u);
  // The first time counts as one of the three: 5000 + 2 x 30000 = 65000 ms.
  EXPECT_EQ(s.timeline[1].LastAt(), 65000u);
}

TEST(ScenarioParser, TheBuiltInDefaultScenarioParses) {
  auto text = BuiltinFile("default.yaml");
  ASSERT_TRUE(text);
  // The third argument supplies the files that a scenario refers to. Here they come from the
  // built-in set, so the test does not depend on the disk, and an unknown path gives no text.
  Scenario s = ParseScenario(std::string(*text), "default.yaml", [](const std::string& path) {
    auto f = BuiltinFile(path);
    return f ? std::optional<std::string>(std::string(*f)) : std::nullopt;
  });
  EXPECT_FALSE(s.expectations.empty());
  EXPECT_FALSE(s.timeline.empty());
}

// Covers fields that are written by name but stored by number or offset, and the entries that
// change the world while it runs.
TEST(ScenarioParser, ReadsTheWorldFieldsAndTheChangesAlongTheTimeline) {
  Scenario s = ParseScenario(R"(world:
  adapters:
    - {id: 1, radio-ex: off, radio: on, connection-status: {word-116: 1, word-120: 9}}
  adapter-list: {count: 25}
  os: {major: 6, minor: 2, build: 9200}
  database:
    profiles:
      - {name: A, record: {auto-connect-blocked: 1, auto-connect-allowed: 0}, entry: {authentication: 4}}
timeline:
  - {at: 5s, settings: {201: 1, 208: missing}}
  - {at: 5s, adapter: {id: 1, radio-ex: on, radio: off, association: 3}}
  - {at: 5s, policies: {480: 1}, order: -1}
  - {at: 6s, post-message: {id: 0x404, wparam: 2, lparam: -1}}
  - {at: 7s, session: {id: 1, state: disconnected}}
  - {at: 8s, logon: alice, session: 2}
  - {at: 9s, export: VE7DisconnectFromWLAN, thread: second-caller}
)",
                             "w.yaml");
  const AdapterSpec& a = s.world.adapters[0];
  EXPECT_EQ(a.radio, 1u);
  EXPECT_EQ(a.radioEx, 0u);  // radio sets both; radio-ex beside it wins, whatever the order
  EXPECT_EQ(a.word116, 1u);
  EXPECT_EQ(a.word120, 9u);
  EXPECT_FALSE(s.world.adapterList.null);
  // The count is what the list claims to hold. It stands on its own and need not match the single
  // adapter described above.
  EXPECT_EQ(s.world.adapterList.count, 25);
  ASSERT_TRUE(s.world.os);
  EXPECT_EQ(s.world.os->minor, 2u);
  // The file gives no platform, so this is a default.
  EXPECT_EQ(s.world.os->platformId, 2u);
  const ProfileSpec& p = s.world.profiles[0];
  ASSERT_EQ(p.record.size(), 2u);
  // Named fields become pairs of offset and value. They keep the order of the file: blocked at
  // 3384 comes before allowed at 3380.
  EXPECT_EQ(p.record[0].offset, 3384u);
  EXPECT_EQ(p.record[0].value, 1u);
  EXPECT_EQ(p.record[1].offset, 3380u);
  ASSERT_EQ(p.entry.size(), 1u);
  EXPECT_EQ(p.entry[0].offset, 132u);

  ASSERT_EQ(s.timeline.size(), 7u);
  // The same instant: order first, then the file's order.
  EXPECT_TRUE(std::get<SettingsChange>(s.timeline[0].body).policies);
  const auto& settings = std::get<SettingsChange>(s.timeline[1].body);
  EXPECT_EQ(settings.values.at(201), 1u);
  // "missing" is kept as an entry without a value. That removes the setting from view, which is
  // not the same as leaving it out of the change: setting 208 is present in the map here.
  EXPECT_FALSE(settings.values.at(208).has_value());
  const auto& change = std::get<AdapterChange>(s.timeline[2].body);
  // The fields come in a fixed order and not in that of the file, which has radio-ex first. As
  // radio sets both values, it has to come before radio-ex, or the more exact field would be
  // overwritten.
  EXPECT_EQ(change.fields,
            (std::vector<std::pair<std::string, std::uint32_t>>{{"radio", 0}, {"radio-ex", 1}, {"association", 3}}));
  const auto& message = std::get<PostMessage>(s.timeline[3].body);
  // The entry names no receiver, so the message goes to the main thread.
  EXPECT_EQ(message.to, "main");
  EXPECT_EQ(message.message, 0x404u);
  // The parameter keeps its sign.
  EXPECT_EQ(message.lParam, -1);
  EXPECT_EQ(std::get<SessionChange>(s.timeline[4].body).state, 4u);
  EXPECT_EQ(std::get<LogOn>(s.timeline[5].body).session, 2u);
  EXPECT_EQ(s.timeline[6].Describe(), "VE7DisconnectFromWLAN() on host thread second-caller");
  // Set only when the timeline itself calls VE7Run. Calling another export, as the last entry
  // above does, leaves it off.
  EXPECT_FALSE(s.runInTimeline);
  EXPECT_TRUE(ParseScenario("timeline:\n  - {at: 2s, export: VE7Run}\n", "r.yaml").runInTimeline);
}

// The source decides which code names are understood. Names become numbers, such as msm to 0x10
// and its "connected" to 4, and a source or code without a name can be given as a number.
TEST(ScenarioParser, ReadsNativeNotificationsByNameOrNumber) {
  Scenario s = ParseScenario(R"(timeline:
  - {at: 1s, native-notification: {source: msm, code: connected, profile: Home}}
  - {at: 2s, native-notification: {source: acm, code: profile-change}}
  - {at: 3s, native-notification: {source: onex, code: result-update, status: 4}}
  - {at: 4s, native-notification: {source: 0x100, code: 7}}
  - {at: 5s, roam: "00:1A:2B:00:00:08"}
)",
                             "n.yaml");
  ASSERT_EQ(s.timeline.size(), 5u);
  EXPECT_EQ(std::get<Roam>(s.timeline[4].body).bssid, "00:1A:2B:00:00:08");
  EXPECT_EQ(s.timeline[4].Describe(), "the connection roams to 00:1A:2B:00:00:08");
  const auto& connected = std::get<NativeNotificationAction>(s.timeline[0].body);
  EXPECT_EQ(connected.source, 0x10u);
  EXPECT_EQ(connected.code, 4u);
  EXPECT_EQ(connected.profile, "Home");
  EXPECT_EQ(std::get<NativeNotificationAction>(s.timeline[1].body).code, 15u);
  EXPECT_EQ(std::get<NativeNotificationAction>(s.timeline[2].body).status, 4u);
  EXPECT_EQ(s.timeline[0].Describe(), "native notification msm connected for \"Home\"");
  // What was written as numbers is also described as numbers.
  EXPECT_EQ(s.timeline[3].Describe(), "native notification 0x100 7");
}

// Three cases have to stay apart: a size that is cut short, a size of 0, and no data at all.
TEST(ScenarioParser, ANativeNotificationMayGiveItsDataSizeOrNone) {
  Scenario s = ParseScenario(R"(timeline:
  - {at: 1s, native-notification: {source: msm, code: connected, profile: Home, data-size: 12}}
  - {at: 2s, native-notification: {source: msm, code: connected, data-size: 0}}
  - {at: 3s, native-notification: {source: acm, code: connection-complete, data-size: none}}
)",
                             "n.yaml");
  ASSERT_EQ(s.timeline.size(), 3u);
  const auto& cut = std::get<NativeNotificationAction>(s.timeline[0].body);
  EXPECT_EQ(cut.dataSize, 12u);
  EXPECT_FALSE(cut.noData);
  // A size of 0 is a value that was given. Only the word "none" sets noData.
  EXPECT_EQ(std::get<NativeNotificationAction>(s.timeline[1].body).dataSize, 0u);
  EXPECT_TRUE(std::get<NativeNotificationAction>(s.timeline[2].body).noData);
  EXPECT_EQ(s.timeline[0].Describe(), "native notification msm connected for \"Home\", 12 bytes of data");
  EXPECT_EQ(s.timeline[2].Describe(), "native notification acm connection-complete, no data");
  // A word other than "none", a negative size and one above the limit are refused.
  for (const char* bad : {"data-size: many", "data-size: -1", "data-size: 70000"}) {
    SCOPED_TRACE(bad);
    // Only the refusal is checked here. The error's place and text are covered by the table of bad
    // cases.
    EXPECT_THROW(
        ParseScenario(
            std::string("timeline:\n  - {at: 1s, native-notification: {source: msm, code: connected, ") + bad + "}}\n",
            "a.yaml"),
        std::exception);
  }
}

// Uses Describe as the check, since its text shows the kind, the filters, the count and the time
// window at once.
TEST(ScenarioParser, ReadsTheNewerExpectations) {
  Scenario s = ParseScenario(R"(expect:
  - {stdout: "Service started", at: 1s, times: 1}
  - {debug: "Unknown message", thread: main, between: [2s, 3s]}
  - {registry-write: 'HKLM\SOFTWARE\X', value: V, dword: 2, at-most: 1}
  - {object: 'Global\E', type: event, access: ""}
  - {call: F, thread: autoapply}
)",
                             "e.yaml");
  ASSERT_EQ(s.expectations.size(), 5u);
  // The count comes out before the time, although the file gives it last.
  EXPECT_EQ(s.expectations[0].Describe(), "stdout \"Service started\" x1 at 1.000s");
  EXPECT_EQ(s.expectations[1].Describe(), "debug \"Unknown message\" on main between 2.000s and 3.000s");
  // "times" gives an exact count, written x1, while "at-most" is a bound and is written out as
  // such.
  EXPECT_EQ(s.expectations[2].Describe(), "registry write HKLM\\SOFTWARE\\X V = dword:00000002 at most x1");
  EXPECT_EQ(s.expectations[3].Describe(), "object Global\\E (event) with default security");
  EXPECT_EQ(s.expectations[4].Describe(), "call F() on autoapply");
}

// The first certificate leaves out what has a default and the second gives it, so both ways are
// seen side by side.
TEST(ScenarioParser, ReadsTheCertificatesAndTheTextSettings) {
  Scenario s = ParseScenario(R"(world:
  users: [alice]
  database:
    profiles:
      - {name: Corp, certificate: corp, record: {inner-method-5: 7}}
  setting-texts: {481: "14", 482: ~}
  certificates:
    - {id: corp, upn: alice@varnel.com, expires: "2026-12-06 08:00:00", usages: [client-auth, 1.2.3], revoked: CA}
    - {id: svc, user: "", store: CA, expires: 2027-01-01, usages: [], key: none}
)",
                             "c.yaml");
  ASSERT_EQ(s.world.certificates.size(), 2u);
  const CertificateSpec& corp = s.world.certificates[0];
  // Neither user nor store is given for this one: it goes to alice, the user of this world, and
  // into the store MY.
  EXPECT_EQ(corp.user, "alice");
  EXPECT_EQ(corp.store, "MY");
  // 2026-12-01 08:00:00 UTC is the world's start; five days later.
  EXPECT_EQ(corp.notAfter, 134405856000000000ull + 5ull * 86400 * 10000000);
  // A known usage name is replaced by its object identifier, and a usage that is already one is
  // taken as it stands.
  EXPECT_EQ(corp.usages, (std::vector<std::string>{"1.3.6.1.5.5.7.3.2", "1.2.3"}));
  EXPECT_EQ(corp.revokedIn, "CA");
  EXPECT_EQ(corp.key, "legacy");
  const CertificateSpec& svc = s.world.certificates[1];
  EXPECT_EQ(svc.user, "");
  EXPECT_EQ(svc.store, "CA");
  // An empty list given on purpose stays empty.
  EXPECT_TRUE(svc.usages.empty());
  EXPECT_EQ(svc.key, "none");
  // The quotes keep 14 a text. For 482 the "~" is YAML's null: the setting has an entry without a
  // text, and at() would throw if the entry were missing altogether.
  EXPECT_EQ(s.world.settingTexts.at(481), std::optional<std::string>("14"));
  EXPECT_EQ(s.world.settingTexts.at(482), std::nullopt);
  ASSERT_EQ(s.world.profiles.size(), 1u);
  EXPECT_EQ(s.world.profiles[0].certificate, "corp");
  ASSERT_EQ(s.world.profiles[0].record.size(), 1u);
  // Like the other record fields, the inner method is stored under its offset.
  EXPECT_EQ(s.world.profiles[0].record[0].offset, 584u);
}

// Two optional parts of the world: what the firmware answers, and how programs started by the
// module behave.
TEST(ScenarioParser, ReadsTheFirmwareAndThePrograms) {
  Scenario s = ParseScenario(R"(world:
  firmware: {capabilities: 0x1, firmware-version: 8, formatted-length: 63, cut: 5}
  programs:
    - image: ostrel.exe
      runs-for: 3s
      sets: {key: 'HKLM\SOFTWARE\VARNEL\Wireless\AssetTracking', value: Allowed, dword: 1}
      signals: 'Global\VARNEL_ASSET_TRACKING_PROMPT'
    - {image: Powercfg.exe, runs-for: forever}
)",
                             "m.yaml");
  ASSERT_TRUE(s.world.firmware.has_value());
  // True although the file does not mention it, so it is a default of the section.
  EXPECT_TRUE(s.world.firmware->tarl);
  EXPECT_EQ(s.world.firmware->capabilities, 1u);
  EXPECT_EQ(s.world.firmware->firmwareMajor, 8u);
  EXPECT_EQ(s.world.firmware->formattedLength, 63u);
  EXPECT_EQ(s.world.firmware->cut, 5u);
  ASSERT_EQ(s.world.programs.size(), 2u);
  // A run time is stored in milliseconds, and "forever" as no time at all, so a reader must check
  // for the value before using it.
  EXPECT_EQ(s.world.programs[0].runsFor, std::optional<Ms>(3000));
  EXPECT_EQ(s.world.programs[0].key, "HKLM\\SOFTWARE\\VARNEL\\Wireless\\AssetTracking");
  EXPECT_EQ(s.world.programs[0].dword, std::optional<std::uint32_t>(1));
  // The single quotes in the YAML keep this backslash as it is.
  EXPECT_EQ(s.world.programs[0].signals, "Global\\VARNEL_ASSET_TRACKING_PROMPT");
  EXPECT_EQ(s.world.programs[1].runsFor, std::nullopt);
  // A file without the section leaves the firmware unset. It is not filled with defaults, unlike
  // the adapters and sessions.
  EXPECT_FALSE(ParseScenario("name: x\n", "d.yaml").world.firmware.has_value());
}

// The line is counted from 1 within the text, and must be that of the faulty item itself, which in
// a longer entry is often not the line where the entry starts.
struct BadCase {
  const char* text;
  const char* file;
  int line;
  const char* message;  // a part of the message
};

class ScenarioParserErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScenarioParserErrors, NameTheFileTheLineAndTheFault) {
  const BadCase& c = GetParam();
  // Caught by hand, as the checks need the error's place and not only its type.
  try {
    ParseScenario(c.text, c.file);
    // FAIL leaves the test at once, so a text that is wrongly accepted is reported here with its
    // content.
    FAIL() << "no error for:\n" << c.text;
  } catch (const ScenarioError& e) {
    EXPECT_EQ(e.Loc().file, c.file);
    EXPECT_EQ(e.Loc().line, c.line) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    // With a start of 0, rfind looks only at the beginning, so the message has to open with
    // "a.yaml:3: " and not merely contain it.
    EXPECT_EQ(std::string(e.what()).rfind(std::string(c.file) + ":" + std::to_string(c.line) + ": ", 0), 0u)
        << e.what();
  }
}

// Some rows rest on arithmetic. From 10s, four times every 20s ends at 10 + 3 x 20 = 70 s, past
// the 60 s duration. Repeating 100000 hours four billion times is about 1.4e21 ms, more than 64
// bits hold, so the sum must be refused and not wrap round to a small time. The registry file is
// looked for beside the scenario, hence dir/missing.reg. For an open quote, the line is the one
// where the quote starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioParserErrors,
    ::testing::Values(
        BadCase{"name: x\nworld:\n  adaptrs: []\n", "a.yaml", 3, "unknown key 'adaptrs' in the world"},
        BadCase{"name: x\nname: y\n", "a.yaml", 2, "given twice"},
        BadCase{"world:\n  database:\n    profiles:\n      - {type: user,\n         name: "
                "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN}\n",
                "a.yaml", 5, "an SSID has at most 32 characters"},
        BadCase{"timeline:\n  - at: 5\n    suspend: true\n", "a.yaml", 2, "needs a unit"},
        BadCase{"timeline:\n  - at: 5s\n", "a.yaml", 2, "needs one of: export"},
        BadCase{"timeline:\n  - {at: 1s, suspend: true, resume: true}\n", "a.yaml", 2, "both 'suspend' and 'resume'"},
        BadCase{"timeline:\n  - at: 1s\n    export: VE7Jump\n", "a.yaml", 3, "unknown export 'VE7Jump'"},
        BadCase{"timeline:\n  - at: 1s\n    export: VE7SetAutoApplyTimer\n    args: [1]\n", "a.yaml", 4,
                "takes 2 arguments, not 1"},
        BadCase{"timeline:\n  - {at: 1s, control: power}\n", "a.yaml", 2, "needs event:"},
        BadCase{"timeline:\n  - {at: 1s, vendor-event: link-sideways}\n", "a.yaml", 2, "unknown vendor event"},
        BadCase{"timeline:\n  - {at: 1s, set-event: \"Global\\\\X\", as: mallory}\n", "a.yaml", 2,
                "another process runs as"},
        BadCase{"verifier:\n  - \"\"\n", "a.yaml", 2, "not by an empty one"},
        BadCase{"timeline:\n  - {at: 1s, note: hi, as: alice}\n", "a.yaml", 2, "'as' does not belong to a note entry"},
        BadCase{"timeline:\n  - {at: 1s, logon: mallory}\n", "a.yaml", 2, "no user 'mallory'"},
        BadCase{"duration: 10s\ntimeline:\n  - {at: 11s, suspend: true}\n", "a.yaml", 3,
                "after the scenario's duration"},
        BadCase{"timeline:\n  - {at: 1s, set-event: NoPrefix}\n", "a.yaml", 2, "starts with Global"},
        BadCase{"timeline:\n  - {at: 1s, every: 0s, suspend: true}\n", "a.yaml", 2, "above 0"},
        BadCase{"timeline:\n  - {at: 1s, times: 3, suspend: true}\n", "a.yaml", 2, "belongs to an entry that repeats"},
        BadCase{"duration: 60s\ntimeline:\n  - {at: 10s, every: 20s, times: 4, resume: true}\n", "a.yaml", 3,
                "its last repeat happens at 70000 ms, after the scenario's duration"},
        BadCase{"timeline:\n  - {at: 1s, every: 100000h, times: 4000000000, resume: true}\n", "a.yaml", 2,
                "after the scenario's duration"},
        BadCase{"world:\n  database:\n    profiles:\n      - {name: A}\n    last-profile: Z\n", "a.yaml", 5,
                "no profile 'Z'"},
        BadCase{"world:\n  database:\n    profiles:\n      - {name: A}\n      - {name: A}\n", "a.yaml", 5,
                "listed twice"},
        BadCase{"world:\n  networks:\n    - {ssid: N, security: wpa9}\n", "a.yaml", 3, "unknown security 'wpa9'"},
        BadCase{"world:\n  networks:\n    - {ssid: N, bssid: 1234}\n", "a.yaml", 3, "six hexadecimal bytes"},
        BadCase{"world:\n  settings: {201: yes}\n", "a.yaml", 2, "whole number"},
        BadCase{"world:\n  registry: missing.reg\n", "dir/a.yaml", 2, "cannot read 'dir/missing.reg'"},
        BadCase{"world:\n  apply:\n    - {outcome: maybe}\n", "a.yaml", 3, "unknown outcome 'maybe'"},
        BadCase{"world:\n  certificates:\n    - {id: c, expires: 2026-13-01}\n", "a.yaml", 3, "must be a UTC date"},
        BadCase{"world:\n  certificates:\n    - {id: c}\n", "a.yaml", 3, "needs its expiry date"},
        BadCase{"world:\n  certificates:\n    - {id: c, expires: 2027-01-01, usages: [cooking]}\n", "a.yaml", 3,
                "unknown usage 'cooking'"},
        BadCase{"world:\n  database:\n    profiles:\n      - {name: A, certificate: gone}\n", "a.yaml", 4,
                "certificate 'gone' is not among"},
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
        // A quote left open would take the rest of the file as its text.
        BadCase{"name: x\ndescription: \"the rest\nexpect:\n  - trace: y\n", "a.yaml", 2,
                "a double-quoted text opened here is never closed"},
        BadCase{"name: x\nexpect:\n  - trace: y\n  - trace: \"z \\\"\n", "a.yaml", 4, "double-quoted text opened"},
        BadCase{"name: x\nexpect:\n  - trace: 'it''s\n  - trace: z\n", "a.yaml", 3, "a single-quoted text opened"},
        BadCase{"", "a.yaml", 1, "the file is empty"}, BadCase{"- just\n- a list\n", "a.yaml", 1, "must be a mapping"},
        BadCase{"{\n  \"name\": \"x\",\n  \"world\": {\n    \"adapters\": [,]\n  }\n}\n", "b.json", 4,
                "not valid JSON"},
        BadCase{"{\"name\": \"x\",\n \"expect\": [{\"trace\": 5, \"level\": \"high\"}]}\n", "b.json", 2,
                "whole number"},
        BadCase{"{\"name\": \"x\",\n \"duration\": 1e999}\n", "b.json", 2, "number overflow"},
        // The newer world fields and timeline entries.
        BadCase{"world:\n  os: {major: six}\n", "a.yaml", 2, "whole number"},
        BadCase{"world:\n  adapter-list: {no-list: true, count: 3}\n", "a.yaml", 2, "no list has no count"},
        BadCase{"world:\n  adapter-list:\n    count: 0x1FFFFFFFF\n", "a.yaml", 3, "32-bit signed"},
        BadCase{"world:\n  database:\n    profiles:\n      - {name: A, record: {offset-3380: 1}}\n", "a.yaml", 4,
                "unknown field 'offset-3380' of a profile record (expected one of: network-kind"},
        BadCase{"world:\n  database:\n    profiles:\n      - name: A\n        entry:\n          excluded: yes\n",
                "a.yaml", 6, "whole number"},
        BadCase{"world:\n  adapters:\n    - {connection-status: {word-117: 1}}\n", "a.yaml", 3,
                "unknown key 'word-117'"},
        BadCase{"timeline:\n  - {at: 1s, adapter: {id: 3, radio: off}}\n", "a.yaml", 2, "no adapter 3"},
        BadCase{"timeline:\n  - {at: 1s, adapter: {id: 1}}\n", "a.yaml", 2, "names what changes"},
        BadCase{"timeline:\n  - at: 1s\n    adapter: {radio: maybe}\n", "a.yaml", 3, "radio"},
        BadCase{"timeline:\n  - {at: 1s, settings: {201: on}}\n", "a.yaml", 2, "whole number"},
        BadCase{"timeline:\n  - {at: 1s, policies: {}}\n", "a.yaml", 2, "must map numbers to values"},
        BadCase{"timeline:\n  - {at: 1s, post-message: {wparam: 1}}\n", "a.yaml", 2, "needs its id"},
        BadCase{"timeline:\n  - {at: 1s, post-message: {id: 0x404, to: host}}\n", "a.yaml", 2,
                "one of the module's threads"},
        BadCase{"timeline:\n  - {at: 1s, session: {id: 1, state: asleep}}\n", "a.yaml", 2, "session state"},
        BadCase{"timeline:\n  - {at: 1s, native-notification: {source: msm}}\n", "a.yaml", 2,
                "needs its source and code"},
        BadCase{"timeline:\n  - {at: 1s, roam: '00:1A'}\n", "a.yaml", 2, "six hexadecimal bytes"},
        BadCase{"timeline:\n  - {at: 1s, native-notification: {source: acm, code: connected}}\n", "a.yaml", 2,
                "notification code"},
        BadCase{"timeline:\n  - {at: 1s, session: {id: 7, state: active}}\n", "a.yaml", 2, "no session 7"},
        BadCase{"timeline:\n  - {at: 1s, export: VE7DisconnectFromWLAN, thread: 'Two Words'}\n", "a.yaml", 2,
                "a host thread's name"},
        BadCase{"timeline:\n  - {at: 1s, suspend: true, thread: a}\n", "a.yaml", 2, "'thread' does not belong"},
        BadCase{"timeline:\n  - {at: 1s, suspend: true, order: first}\n", "a.yaml", 2, "whole number"},
        // The newer expectations.
        BadCase{"expect:\n  - {stdout: x, level: 53}\n", "a.yaml", 2, "'level' does not belong to a stdout"},
        BadCase{"expect:\n  - {registry-write: 'SOFTWARE\\X', value: V}\n", "a.yaml", 2, "starts with its hive"},
        BadCase{"expect:\n  - {registry-write: 'HKLM\\X'}\n", "a.yaml", 2, "names the value written"},
        BadCase{"expect:\n  - {object: 'VARNEL_EVENT'}\n", "a.yaml", 2, "starts with Global"},
        BadCase{"expect:\n  - {object: 'Global\\E', type: file}\n", "a.yaml", 2, "type is event or timer"},
        BadCase{"expect:\n  - {trace: x, times: 2, at-most: 3}\n", "a.yaml", 2, "exact count or at-most"},
        BadCase{"expect:\n  - {trace: x, times: 2, count: 2}\n", "a.yaml", 2, "give one"},
        BadCase{"expect:\n  - {trace: x, at: 2s, before: 3s}\n", "a.yaml", 2, "a time window is given once"},
        BadCase{"expect:\n  - {trace: x, between: [3s]}\n", "a.yaml", 2, "two times"},
        BadCase{"expect:\n  - {trace: x, between: [3s, 2s]}\n", "a.yaml", 2, "end comes earlier"},
        BadCase{"expect:\n  - call: F\n    args: {record: {bytes-at: {4: Corp}}}\n", "a.yaml", 3,
                "must be hexadecimal bytes"},
        BadCase{"expect:\n  - call: F\n    args: {record: {at: 1}}\n", "a.yaml", 3, "unknown key 'at'"},
        // The machine.
        BadCase{"world:\n  time-zone: Mars Standard Time\n", "a.yaml", 2, "unknown time zone 'Mars Standard Time'"},
        BadCase{"world:\n  time-zone: {utc-offset: '+15:00'}\n", "a.yaml", 2, "at most 14 hours"},
        BadCase{"world:\n  time-zone: {utc-offset: 1}\n", "a.yaml", 2, "+HH:MM or -HH:MM"},
        BadCase{"world:\n  time-zone:\n    daylight: {}\n", "a.yaml", 3, "needs its utc-offset"},
        BadCase{
            "world:\n  time-zone:\n    utc-offset: '+01:00'\n    daylight:\n      starts: {month: 3, day: sunday}\n",
            "a.yaml", 5, "needs when it starts and when it ends"},
        BadCase{"world:\n  time-zone:\n    utc-offset: '+01:00'\n    daylight:\n      starts: {month: 3, day: sunday}\n"
                "      ends: {month: 10, week: 6, day: sunday}\n",
                "a.yaml", 6, "a week is 1 to 4"},
        BadCase{"world:\n  time-zone:\n    utc-offset: '+01:00'\n    daylight:\n      starts: {month: 3, day: sunday, "
                "at: '25:00'}\n"
                "      ends: {month: 10, day: sunday}\n",
                "a.yaml", 5, "HH:MM in local time"},
        BadCase{
            "world:\n  time-zone:\n    utc-offset: '+01:00'\n    daylight:\n      starts: {month: 3, day: someday}\n"
            "      ends: {month: 10, day: sunday}\n",
            "a.yaml", 5, "unknown day 'someday'"},
        BadCase{"world:\n  short-date: MMM d yyyy\n", "a.yaml", 2, "once each"},
        BadCase{"world:\n  short-date: d/M\n", "a.yaml", 2, "the day, the month and the year"},
        BadCase{"world:\n  short-date: ddd d/M/yy\n", "a.yaml", 2, "once each"},
        BadCase{"world:\n  short-date: dddd, d MMMM yyyy\n", "a.yaml", 2, "once each"},
        BadCase{"world:\n  short-date: d/M/yyy\n", "a.yaml", 2, "once each"},
        BadCase{"world:\n  short-date: d/M/yy tt\n", "a.yaml", 2, "only d, M, y and separators"},
        BadCase{"world:\n  firmware: {formatted-length: 2}\n", "a.yaml", 2, "formatted-length is 4 to 255"},
        BadCase{"world:\n  firmware: {bios: 1}\n", "a.yaml", 2, "unknown key 'bios'"},
        BadCase{"world:\n  programs:\n    - {runs-for: 1s}\n", "a.yaml", 3, "needs its image"},
        BadCase{"world:\n  programs:\n    - {image: a.exe, sets: {key: K}}\n", "a.yaml", 3, "key, value and dword"},
        BadCase{"name: x\nbackends: [world, mars]\n", "a.yaml", 2, "no backend is named \"mars\""},
        BadCase{"name: x\nbackends: [win32, win32]\n", "a.yaml", 2, "win32 is named twice"},
        BadCase{"name: x\nbackends: []\n", "a.yaml", 2, "a list of world and win32"},
        BadCase{"expect:\n  - {export: VE7Run, backends: world}\n", "a.yaml", 2, "a list of world and win32"}));

// Three forms: a known zone by name, one described in full, and a plain offset.
TEST(ScenarioParser, ReadsTheTimeZoneAndTheShortDate) {
  Scenario named = ParseScenario("world:\n  time-zone: eastern standard time\n  short-date: dd.MM.yy\n", "z.yaml");
  ASSERT_TRUE(named.world.timeZone.has_value());
  // The name is matched without regard to case and stored in its proper spelling.
  EXPECT_EQ(named.world.timeZone->name, "Eastern Standard Time");
  // The bias is in minutes and is what is added to local time to reach UTC, so its sign is the
  // opposite of the offset's: five hours behind UTC is +300.
  EXPECT_EQ(named.world.timeZone->bias, 300);
  EXPECT_TRUE(named.world.timeZone->daylight);
  EXPECT_EQ(named.world.timeZone->daylightStart.month, 3u);
  EXPECT_EQ(named.world.timeZone->daylightStart.week, 2u);
  EXPECT_EQ(named.world.shortDate, std::optional<std::string>("dd.MM.yy"));

  Scenario own = ParseScenario(
      "world:\n  time-zone:\n    utc-offset: '+05:30'\n    daylight:\n      shift: 30m\n"
      "      starts: {month: october, week: first, day: sunday, at: '02:00'}\n"
      "      ends: {month: 4, week: last, day: saturday, at: '03:15'}\n",
      "z.yaml");
  ASSERT_TRUE(own.world.timeZone.has_value());
  const TimeZoneSpec& z = *own.world.timeZone;
  // +05:30 is 5 x 60 + 30 = 330 minutes ahead, so the bias is -330.
  EXPECT_EQ(z.bias, -330);
  // The shift of 30 minutes turns negative in the same way. It is given because the shift need not
  // be an hour.
  EXPECT_EQ(z.daylightBias, -30);
  // A month may be a name or a number: "october" here and 4 for the end.
  EXPECT_EQ(z.daylightStart.month, 10u);
  EXPECT_EQ(z.daylightStart.week, 1u);
  // Times of day are kept as minutes after midnight: 02:00 is 120, and 03:15 below is 195.
  EXPECT_EQ(z.daylightStart.minutes, 120u);
  // "last" is stored as week 5, which is why a written week may only be 1 to 4.
  EXPECT_EQ(z.daylightEnd.week, 5u);
  // Days count from Sunday as 0, so Saturday is 6.
  EXPECT_EQ(z.daylightEnd.dayOfWeek, 6u);
  EXPECT_EQ(z.daylightEnd.minutes, 195u);

  Scenario plain = ParseScenario("world:\n  time-zone: {utc-offset: '-03:00'}\n", "z.yaml");
  EXPECT_EQ(plain.world.timeZone->bias, 180);
  // Without a daylight section the zone stays on one offset all year.
  EXPECT_FALSE(plain.world.timeZone->daylight);
  EXPECT_FALSE(ParseScenario("name: x\n", "z.yaml").world.timeZone.has_value());
}

// The counterpart of the open quotes among the bad cases: an escaped quote does not close the
// text, and neither does a doubled single quote. A line break inside double quotes is folded into
// one space, as YAML asks.
TEST(ScenarioParser, ClosedQuotesMayHoldEscapesAndLineBreaks) {
  Scenario s =
      ParseScenario("name: \"a \\\" b\"\ndescription: \"two\n  lines\"\nexpect:\n  - trace: 'it''s'\n", "q.yaml");
  EXPECT_EQ(s.name, "a \" b");
  EXPECT_EQ(s.description, "two lines");
  ASSERT_EQ(s.expectations.size(), 1u);
}

// Files that are not scenario text at all: refused at once, at their place, with the reason
// (not as an "escape character" or "not valid YAML", and never printing the raw byte).
TEST(ScenarioParser, TextThatIsNoScenarioIsRefusedWithItsReason) {
  struct Case {
    // The text is a std::string because one case holds a NUL, at which a plain C string would end.
    std::string text, file;
    int line;
    std::string message;
  };
  // The explicit length of 24 carries the first text past its NUL up to the "b". The ELF text is
  // split in two because \x would otherwise take the E as another hexadecimal digit. The nested
  // and long texts go clearly past their limits: 200 levels against 100, and 300000 bytes against
  // 262144.
  const std::vector<Case> cases = {
      {std::string("name: x\ndescription: a\0b\n", 24), "n.yaml", 2, "a NUL byte: a scenario file is text"},
      {"name: x\n\x7f"
       "ELF\xff\xfe\n",
       "b.yaml", 2, "byte 0xFF is not UTF-8 text"},
      {"name: caf\xe9\n", "l.yaml", 1, "byte 0xE9 is not UTF-8"},
      {"{\"name\": \"x\",\n \"expect\": " + std::string(200, '[') + std::string(200, ']') + "}", "d.json", 2,
       "nested more than 100 levels deep"},
      {"name: x\nexpect: " + std::string(3000, '[') + std::string(3000, ']') + "\n", "d.yaml", 2, "nested too deeply"},
      {"name: x\ndescription: " + std::string(300000, 'x') + "\n", "w.yaml", 2,
       "this line is longer than 262144 bytes"},
  };
  for (const Case& c : cases) {
    try {
      ParseScenario(c.text, c.file);
      ADD_FAILURE() << c.file << ": no error";
    } catch (const ScenarioError& e) {
      const std::string what = e.what();
      EXPECT_EQ(c.line, e.Loc().line) << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      // The message has to be plain ASCII, so a bad byte is named as 0xFF instead of copied. The
      // cast matters: where char is signed, 0xFF would be -1 and pass as below 0x80.
      for (char ch : what) EXPECT_TRUE(ch != 0 && static_cast<unsigned char>(ch) < 0x80) << c.file << ": " << what;
    }
  }
  // Quoted escapes stay what YAML makes of them, and multibyte UTF-8 is text.
  EXPECT_EQ(std::string("a\0b", 3), ParseScenario("name: \"a\\0b\"\n", "e.yaml").name);
  // C3 A9 is the UTF-8 form of the letter that the case above gives as the single byte E9, so the
  // encoding is refused there and not the letter.
  EXPECT_EQ("caf\xc3\xa9", ParseScenario("name: caf\xc3\xa9\n", "u.yaml").name);
}

TEST(ScenarioParser, AMissingFileSaysWhy) {
  // One path does not exist and the other is a folder. Both must end in a ScenarioError that gives
  // the reason.
  for (const std::string& path :
       {std::string("/nonexistent-folder/x.yaml"), std::filesystem::temp_directory_path().string()}) {
    try {
      LoadScenarioFile(path);
      ADD_FAILURE() << path;
    } catch (const ScenarioError& e) {
      const std::string what = e.what();
      // Either reason is accepted for either path.
      EXPECT_TRUE(what.find("No such file or directory") != std::string::npos ||
                  what.find("a folder") != std::string::npos)
          << what;
    }
  }
}

// Both functions return no value for a text they cannot read in full, instead of using the part
// that they could.
TEST(ScenarioParser, DurationsAndIntegers) {
  EXPECT_EQ(ParseDuration("120s"), 120000u);
  // Fractions are allowed as long as they are a single number: 1.5 s is 1500 ms, while "1.2.3s" is
  // refused below.
  EXPECT_EQ(ParseDuration("1.5s"), 1500u);
  EXPECT_EQ(ParseDuration("250ms"), 250u);
  EXPECT_EQ(ParseDuration("2m"), 120000u);
  // Zero is the same in any unit, so it may stand without one. "12" may not.
  EXPECT_EQ(ParseDuration("0"), 0u);
  EXPECT_FALSE(ParseDuration("12"));
  EXPECT_FALSE(ParseDuration("s"));
  EXPECT_FALSE(ParseDuration("1.2.3s"));
  EXPECT_FALSE(ParseDuration("-1s"));
  // A 0x prefix selects hexadecimal, and at least one digit has to follow it.
  EXPECT_EQ(ParseInteger("0x43297"), 0x43297);
  EXPECT_EQ(ParseInteger("-5"), -5);
  // The 12 in front is not taken: characters left over make the whole text invalid.
  EXPECT_FALSE(ParseInteger("12abc"));
  EXPECT_FALSE(ParseInteger("0x"));
}

}  // namespace
}  // namespace zsim::scenarioparsertest
