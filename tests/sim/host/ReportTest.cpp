// The run's HTML page and the scenario in words: what they hold, whatever the texts are.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "HtmlReport.h"
#include "ScenarioParser.h"
#include "ScenarioText.h"

namespace zsim {
namespace {

// Reads in binary mode so the page is compared byte for byte. A file that cannot be opened gives
// an empty text, which then fails the searches.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Feeds the page text that tries to close its script element, bytes that are not UTF-8 and a name
// with markup, then searches the finished file for the exact form each one takes.
TEST(HtmlReport, TextsOfTheModuleCannotEndThePagesScriptsAndEveryOutcomeKeepsItsMoment) {
  const std::string path = (std::filesystem::temp_directory_path() / "zsim-report-test.html").string();
  // The outcomes below point into this scenario's expectations, so it has to outlive them.
  Scenario sc =
      ParseScenario("name: 'a <b>name</b>'\nexpect:\n  - {trace: x}\n  - {trace: y, absent: true}\n", "r.yaml");
  HtmlReport report;
  ASSERT_TRUE(report.Open(path));
  Happening trace;
  trace.kind = Happening::Kind::Trace;
  trace.t = 1500;
  trace.level = 55;
  trace.thread = "main";
  // Written out as it is, this would end the page's own script and start another.
  trace.text = "x</script><script>alert(1)</script>";
  report.Add(trace);
  Happening other;
  other.kind = Happening::Kind::Other;
  other.t = 2000;
  other.thread = "world";
  other.tag = "world";
  other.text = "\xff\xfe not UTF-8";
  report.Add(other);
  // The first outcome has no moment and no happening. The second failed because the trace was
  // seen, and it names the time 1500 and happening 0, the first one added.
  std::vector<Outcome> outcomes = {{&sc.expectations[0], false, "not seen", std::nullopt},
                                   {&sc.expectations[1], false, "seen 1 time", Ms{1500}, std::size_t{0}}};
  ASSERT_TRUE(report.Finish(sc, 5000, outcomes));
  const std::string page = ReadAll(path);
  // Removed before the checks, so a failed one leaves no file behind.
  std::filesystem::remove(path);

  // Exactly the page's own three script elements, and the module's text in escaped form.
  std::size_t scripts = 0;
  // Searching on from at + 1 finds each opening once. An unescaped text of the module would raise
  // the count above 3.
  for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++scripts;
  EXPECT_EQ(scripts, 3u);
  EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
  EXPECT_NE(page.find("[1500,0,\"trace55\",\"trace 55: x\\u003c/script>"), std::string::npos);
  EXPECT_NE(page.find("[2000,1,\"world\",\"world: "), std::string::npos);
  // The marks refer to this list by position: main is lane 0 and world is lane 1, in the order in
  // which they first appeared.
  EXPECT_NE(page.find("\"lanes\":[\"main\",\"world\"]"), std::string::npos);
  EXPECT_NE(page.find("\"name\":\"a \\u003cb>name\\u003c/b>\""), std::string::npos);
  EXPECT_NE(page.find("\"at\":null"), std::string::npos);
  EXPECT_NE(page.find("\"at\":1500,\"happening\":0"), std::string::npos);
  EXPECT_NE(page.find("\"at\":null,\"happening\":null"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);  // nothing from the network
}

// The same happening is changed step by step, so values from earlier steps remain. The level of 54
// no longer counts once the kind is a registry write, and the tag is read for the kind Other. Some
// tags share a kind, as vendor-event becomes "world", and one without a kind of its own, such as
// "com", becomes "other".
TEST(HtmlReport, KindsColourTheMarks) {
  Happening h;
  h.kind = Happening::Kind::Trace;
  h.level = 54;
  EXPECT_EQ(HtmlReport::KindOf(h), "trace54");
  h.kind = Happening::Kind::RegistryWrite;
  EXPECT_EQ(HtmlReport::KindOf(h), "registry");
  h.kind = Happening::Kind::Other;
  h.tag = "control";
  EXPECT_EQ(HtmlReport::KindOf(h), "control");
  h.tag = "vendor-event";
  EXPECT_EQ(HtmlReport::KindOf(h), "world");
  h.tag = "com";
  EXPECT_EQ(HtmlReport::KindOf(h), "other");
}

// A message's mark names the mark it came from, so the page draws the arrow between them.
TEST(HtmlReport, AHandlersMarkNamesThePostThatWokeIt) {
  // A name different from the first test's, so the two can run at the same time.
  const std::string path = (std::filesystem::temp_directory_path() / "zsim-report-flow-test.html").string();
  HtmlReport report;
  ASSERT_TRUE(report.Open(path));
  Happening post;
  post.kind = Happening::Kind::Other;
  post.tag = "message";
  post.t = 100;
  post.tid = 9;
  post.thread = "vendor";
  // The link is made through the thread number: the text ends in "to 4", and the next happening
  // comes from tid 4, though it is on another lane and from another sender.
  post.text = "post 0x403 (0x100, 0x0) to 4";
  Happening handled;
  handled.kind = Happening::Kind::Trace;
  handled.level = 53;
  handled.t = 100;
  handled.tid = 4;
  handled.thread = "main";
  handled.text = "HandleEvent";
  report.Add(post);
  report.Add(handled);
  ASSERT_TRUE(report.Finish(Scenario{}, 1000, {}));
  const std::string page = ReadAll(path);
  std::filesystem::remove(path);
  EXPECT_NE(page.find("[100,0,\"message\",\"message: post 0x403 (0x100, 0x0) to 4\"]\n"), std::string::npos);
  // The fifth element lists the marks this one came from, here mark 0, the post. The post's own
  // mark closes after four elements, as nothing led to it.
  EXPECT_NE(page.find("[100,1,\"trace53\",\"trace 53: HandleEvent\",[0]]\n"), std::string::npos);
}

TEST(ScenarioText, ExplainsTheWorldTheTimelineAndTheExpectations) {
  Scenario sc = ParseScenario(R"(name: a story
description: alice comes home
world:
  adapter-list: {count: -1}
  os: {major: 6, minor: 2, build: 9200}
  networks: [{ssid: HomeNet, security: wpa2-personal}]
  database: {profiles: [{name: Home, ssid: HomeNet, security: wpa2-personal, record: {auto-connect-blocked: 1}}]}
timeline:
  - {at: 1s, export: VE7Run}
  - {at: 3s, adapter: {id: 1, radio: off}}
  - {at: 4s, native-notification: {source: msm, code: roaming-end}}
  - {at: 5s, native-notification: {source: ihv, code: 7}}
expect:
  - {trace: "InitiateAutoConnection -- Begin", times: 2}
  - in-order:
      - {trace: a}
      - {call: WiFiCmdApplyProfile}
)",
                              "story.yaml");
  const std::string text = ExplainScenario(sc);
  // These are fragments looked up one by one, so their order is not checked, except in the last,
  // where the two steps must follow each other and be numbered.
  for (const char* part :
       {"Scenario: a story (story.yaml)", "alice comes home", "the timeline calls VE7Run itself",
        "the adapter list says it has -1 entries", "Windows 6.2 build 9200", "in range: HomeNet",
        "suite profile Home: user, network HomeNet, wpa2-personal, record auto-connect-blocked=1",
        "3.000s  adapter 1: radio=0  (line 10)", "trace \"InitiateAutoConnection -- Begin\" x2  (line 14)",
        "4.000s  native notification msm roaming-end  (line 11)", "5.000s  native notification ihv 7  (line 12)",
        "      1. trace \"a\"\n      2. call WiFiCmdApplyProfile()"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

TEST(ScenarioText, ListNamesEachScenarioAndEveryFileThatIsNone) {
  const auto dir = std::filesystem::temp_directory_path() / "zsim-list-test";
  // Clears what an interrupted earlier run may have left, since an extra file would change the
  // list.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before the folder is read.
  std::ofstream(dir / "b.yaml") << "name: second\ndescription: the other one\n";
  std::ofstream(dir / "a.json") << "{\"name\": \"first\"}";
  std::ofstream(dir / "c.yaml") << "name: [broken\n";
  std::ofstream(dir / "notes.txt") << "not a scenario";
  std::ostringstream out, err;
  // One broken file makes the result 2, but the valid scenarios are still listed.
  EXPECT_EQ(ListScenarios(dir.string(), out, err), 2);
  const std::string text = out.str();
  // The list is in order of file name: a.json comes before b.yaml although it was written later. A
  // description follows the name only where the file has one.
  EXPECT_LT(text.find("a.json\n    first\n"), text.find("b.yaml\n    second\n    the other one\n")) << text;
  EXPECT_NE(text.find("c.yaml\n    (not a valid scenario: "), std::string::npos) << text;
  EXPECT_EQ(text.find("notes.txt"), std::string::npos);
  std::filesystem::remove_all(dir);
  std::ostringstream out2, err2;
  // The folder was removed just above, so this checks that an unreadable folder gives an error
  // text and the same result, 2.
  EXPECT_EQ(ListScenarios((dir / "gone").string(), out2, err2), 2);
  EXPECT_NE(err2.str().find("cannot read the folder"), std::string::npos);
}

}  // namespace
}  // namespace zsim
