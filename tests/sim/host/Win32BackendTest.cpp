// The win32 backend's host side: which scenarios it refuses and why, what each backend
// keeps of the expectations, and the plan it hands the runner.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ScenarioParser.h"
#include "Win32Backend.h"

namespace zsim {
namespace {

// The tests parse small YAML scenarios with ParseScenario and look at what the win32 backend makes
// of them without running anything. Win32Refusals gives the reasons a scenario cannot run there,
// ForBackend gives a copy holding just one backend's expectations, and Win32PlanText gives the
// runner's plan as JSON text. Joined flattens the list of reasons into one string with a newline
// after each, so a test can compare it with an empty string or search it for a fragment. Each test
// parses its own scenario and shares no state with the others.
std::string Joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += s + "\n";
  return out;
}

TEST(Win32Backend, APlainStoryIsNotRefused) {
  const Scenario sc = ParseScenario(R"(name: x
backends: [world, win32]
world:
  networks: [{ssid: OfficeNet}]
timeline:
  - {at: 1s, export: VE7DisconnectFromWLAN, thread: b}
  - {at: 2s, suspend: true}
  - {at: 3s, pulse-event: "Global\\VARNEL_SETTINGS_UPDATE_EVENT"}
  - {at: 4s, fault: {call: WifiGetScanList, when: once}}
expect:
  - {trace: "AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT", thread: autoapply}
  - {call: WifiDisconnect, thread: host-b}
)",
                                    "x.yaml");
  // Comparing the joined text rather than a count makes a failure print every reason that was
  // given.
  EXPECT_EQ(Joined(Win32Refusals(sc)), "");
}

// Each world-only feature is named with the line that asks for it.
TEST(Win32Backend, NamesEachWorldOnlyFeatureWithItsLine) {
  // `text` is a whole scenario fragment, and `named` is a piece of text that must turn up
  // somewhere in its refusals.
  struct Case {
    const char* text;
    const char* named;
  };
  const Case cases[] = {
      {"world:\n  os: {major: 6, minor: 2}\n", "operating system's version"},
      {"world:\n  users: [alice, bob]\n", "users of the world (users:) (x.yaml:2)"},
      {"world:\n  time-zone: UTC\n", "time zones"},
      {"world:\n  faults:\n    - {call: RegOpenKeyExA, when: always}\n",
       "a fault of a Win32 call (RegOpenKeyExA) (x.yaml:3)"},
      {"world:\n  faults:\n    - {call: WifiGetScanList, thread: main}\n", "a fault's thread or time scope"},
      {"timeline:\n  - {at: 1s, roam: \"00:1A:2B:00:00:08\"}\n", "roaming (roam:) (x.yaml:2)"},
      {"timeline:\n  - {at: 1s, power-cut: true}\n", "power cuts"},
      {"world:\n  users: [alice, bob]\ntimeline:\n  - {at: 1s, logon: bob, session: 2}\n",
       "sessions beyond the console (logon: bob)"},
      {"timeline:\n  - {at: 1s, post-message: {id: 0x404}}\n", "thread messages"},
      {"timeline:\n  - {at: 1s, set-event: \"Global\\\\X\", as: alice}\n", "another process's identity (as: alice)"},
      {"expect:\n  - {event: \"Global\\\\X\", op: set}\n", "a named event the module sets or pulses"},
      {"expect:\n  - {debug: \"x\"}\n", "debug output"},
      {"expect:\n  - {call: WifiSetProfile, as: alice}\n", "who made a call"},
      {"expect:\n  - {trace: \"x\", thread: autoapply, absent: true}\n", "an absence on the module's thread autoapply"},
      {"expect:\n  - in-order:\n      - {trace: a}\n      - {event: \"Global\\\\X\"}\n",
       "backends: [world] (x.yaml:4)"},
  };
  for (const Case& c : cases) {
    const std::string all = Joined(Win32Refusals(ParseScenario(c.text, "x.yaml")));
    // A substring search lets a scenario draw further refusals without failing the case.
    EXPECT_NE(all.find(c.named), std::string::npos) << c.text << "gave:\n" << all;
  }
}

TEST(Win32Backend, ExpectationsForOtherBackendsAreLeftOut) {
  const Scenario sc = ParseScenario(R"(name: x
expect:
  - {event: "Global\\X", op: pulse, backends: [world]}
  - {trace: a, backends: [win32]}
  - in-order:
      - {trace: b}
      - {event: "Global\\X", backends: [world]}
      - {trace: c}
)",
                                    "x.yaml");
  // Given to the world, the event is no refusal of win32.
  EXPECT_EQ(Joined(Win32Refusals(sc)), "");
  std::size_t leftOut = 0;
  // The count covers whole expectations and single steps alike: for win32 the pulse event goes,
  // and so does the middle step of the in-order group, which makes 2. The group itself stays with
  // two steps.
  const Scenario win32 = ForBackend(sc, "win32", &leftOut);
  ASSERT_EQ(win32.expectations.size(), 2u);
  EXPECT_EQ(std::get<InOrder>(win32.expectations[1].body).steps.size(), 2u);
  EXPECT_EQ(leftOut, 2u);
  // The same variable is passed again and ends at 1, not 3, so ForBackend sets the count instead
  // of adding to it. Only the win32 trace is left out for the world.
  const Scenario world = ForBackend(sc, "world", &leftOut);
  ASSERT_EQ(world.expectations.size(), 2u);
  EXPECT_EQ(std::get<InOrder>(world.expectations[1].body).steps.size(), 3u);
  EXPECT_EQ(leftOut, 1u);
}

TEST(Win32Backend, ThePlanPutsEachEntryOnItsLaneAndEndsWithStop) {
  Scenario sc = ParseScenario(R"(name: x
duration: 10s
backends: [world, win32]
world:
  settings: {201: 1}
  database:
    profiles: [{name: Office, ssid: OfficeNet}]
  apply: [{profile: Office, outcome: none}]
timeline:
  - {at: 1s, export: VE7ConnectToProfile, args: [Office, user], thread: a}
  - {at: 2s, resume: true}
  - {at: 3s, every: 3s, vendor-event: link-down}
  - {at: 4s, note: "no effect there"}
)",
                              "x.yaml");
  // parse throws on text that is not JSON and at() throws on a missing key, so a malformed plan
  // ends the test here or at the first lookup.
  const nlohmann::json plan = nlohmann::json::parse(Win32PlanText(sc, Win32Options{}));
  const nlohmann::json& t = plan.at("timeline");
  std::vector<std::string> seen;
  for (const auto& item : t)
    seen.push_back(std::to_string(item.at("at_ms").get<int>()) + " " + item.at("lane").get<std::string>() + " " +
                   item.at("kind").get<std::string>());
  // The export at 0 and the one at 10000 are not in the scenario's timeline; the plan adds them,
  // the last at the duration. The repeating link-down starts at 3000 and recurs at 6000 and 9000,
  // while 12000 would lie past the 10s. The note yields no entry.
  const std::vector<std::string> expected = {
      "0 host-call export",      "1000 host-a export",      "2000 scm control",      "3000 world vendor-event",
      "6000 world vendor-event", "9000 world vendor-event", "10000 host-call export"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(t.back().at("name"), "VE7Stop");
  EXPECT_EQ(t[2].at("then_vendor_event"), 0x452);  // the vendor's own resume report
  // The profile name stays text while the word `user` reaches the plan as the number 1.
  EXPECT_EQ(t[1].at("args"), nlohmann::json::array({"Office", 1}));
  // The default world's settings with the scenario's over them.
  bool user201 = false;
  // Each setting is an [id, value] pair. The flag is overwritten at every entry for 201, so if the
  // id occurred twice the later value would decide.
  for (const auto& s : plan.at("model").at("settings"))
    if (s.at(0) == 201) user201 = s.at(1) == 1;
  EXPECT_TRUE(user201);
  EXPECT_EQ(plan.at("model").at("apply").at(0).at("outcome"), "none");
  // The default world's registry seed goes to the machine's registry.
  ASSERT_EQ(plan.at("registry").size(), 1u);
  EXPECT_NE(plan.at("registry").at(0).at("text").get<std::string>().find("FeatureSet1"), std::string::npos);
}

}  // namespace
}  // namespace zsim
