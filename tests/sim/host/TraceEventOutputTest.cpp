// The run in the Trace Event format, and the flows drawn between threads: the file is one
// JSON object the viewers read, every happening an instant on its thread's named track, and
// each flow's two ends bound to the happenings that post and handle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "Flows.h"
#include "ScenarioParser.h"
#include "TraceEventOutput.h"

namespace zsim {
namespace {

Happening Make(Happening::Kind kind, Ms t, std::uint32_t tid, const std::string& thread, const std::string& text,
               const std::string& function = "", const std::string& tag = "") {
  Happening h;
  h.kind = kind;
  h.t = t;
  h.tid = tid;
  h.thread = thread;
  h.text = text;
  h.function = function;
  h.tag = tag;
  return h;
}

using K = Happening::Kind;

// A small run: main makes an event, autoapply resets it (it waits on it), the vendor posts a
// message to main, main sets the event; a failed post and an event nobody waits on start no flow.
std::vector<Happening> Story() {
  return {
      Make(K::Object, 0, 4, "main", "event", "Local\\E"),
      Make(K::Event, 0, 5, "autoapply", "reset", "Local\\E"),
      Make(K::Other, 1000, 9, "vendor", "post 0x403 (0x100, 0x0) to 4", "", "message"),
      Make(K::Other, 1000, 9, "vendor", "post 0x403 (0x100, 0x0) to 4 failed with 1444", "", "message"),
      Make(K::Trace, 1000, 4, "main", "HandleEvent"),
      Make(K::Event, 1000, 4, "main", "set", "Local\\E"),
      Make(K::Event, 1000, 4, "main", "set", "Local\\NobodyWaits"),
      Make(K::Trace, 1000, 5, "autoapply", "Rcvd LINK_UP"),
  };
}

TEST(FlowTracker, MessagesGoToTheirThreadAndEventsToTheirWaiters) {
  FlowTracker flows;
  std::map<std::size_t, std::vector<std::size_t>> ends;  // target -> sources
  std::vector<bool> started;
  const auto story = Story();
  for (std::size_t i = 0; i < story.size(); ++i) {
    auto from = flows.See(story[i]);
    if (!from.empty()) ends[i] = from;
    started.push_back(flows.StartedFlow());
  }
  EXPECT_EQ((std::vector<bool>{false, false, true, false, false, true, false, false}), started);
  const std::map<std::size_t, std::vector<std::size_t>> expected{{4, {2}}, {7, {5}}};
  EXPECT_EQ(expected, ends);
}

TEST(FlowTracker, FlowsNobodyEndsAreBounded) {
  FlowTracker flows;
  // Posts to a thread that never acts: only the newest kMaxOpen stay open.
  for (std::size_t i = 0; i < FlowTracker::kMaxOpen + 10; ++i)
    flows.See(Make(K::Other, 0, 1, "host", "post 0x12 (0x0, 0x0) to 77", "", "message"));
  auto ended = flows.See(Make(K::Trace, 0, 77, "t77", "at last"));
  ASSERT_EQ(FlowTracker::kMaxOpen, ended.size());
  EXPECT_EQ(10u, ended.front());
}

TEST(TraceEventOutput, OneJsonObjectWithNamedTracksAnInstantPerHappeningAndBoundFlows) {
  const std::string path = (std::filesystem::temp_directory_path() / "zsim-trace-event-test.json").string();
  Scenario sc = ParseScenario("name: flows\nexpect:\n  - {trace: HandleEvent}\n", "f.yaml");
  TraceEventOutput out;
  ASSERT_TRUE(out.Open(path));
  auto story = Story();
  story[4].text = "quote \" and \xff not UTF-8";
  for (const Happening& h : story) out.Add(h);
  ASSERT_TRUE(out.Finish(sc, 2000, {Outcome{&sc.expectations[0], true, "", Ms{1000}}}));

  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json doc = nlohmann::json::parse(text.str());  // throws when it is not JSON
  ASSERT_TRUE(doc.contains("traceEvents"));
  EXPECT_EQ("flows", doc["otherData"]["scenario"]);

  std::map<std::uint32_t, std::string> names;
  std::vector<nlohmann::json> instants;
  std::map<std::uint64_t, nlohmann::json> starts, finishes;
  for (const auto& e : doc["traceEvents"]) {
    const std::string ph = e["ph"];
    if (ph == "M" && e["name"] == "thread_name") names[e["tid"]] = e["args"]["name"];
    if (ph == "i") instants.push_back(e);
    if (ph == "s") starts[e["id"]] = e;
    if (ph == "f") finishes[e["id"]] = e;
  }
  EXPECT_EQ((std::map<std::uint32_t, std::string>{{4, "main"}, {5, "autoapply"}, {9, "vendor"}}), names);
  ASSERT_EQ(story.size(), instants.size());
  std::set<std::pair<std::uint64_t, std::uint32_t>> places;
  for (std::size_t i = 0; i < instants.size(); ++i) {
    const auto& e = instants[i];
    EXPECT_EQ("t", e["s"]);
    EXPECT_EQ(story[i].tid, e["tid"]);
    // Virtual milliseconds as microseconds, one apart within an instant, in order.
    const std::uint64_t ts = e["ts"];
    EXPECT_EQ(story[i].t * 1000, ts / 1000 * 1000) << i;
    if (i > 0) {
      EXPECT_LT(instants[i - 1]["ts"].get<std::uint64_t>(), ts);
    }
    places.emplace(ts, e["tid"].get<std::uint32_t>());
  }
  EXPECT_EQ("trace", instants[4]["args"]["kind"].get<std::string>().substr(0, 5));
  EXPECT_EQ("Local\\E", instants[5]["args"]["event"]);
  EXPECT_EQ("message: post 0x403 (0x100, 0x0) to 4", instants[2]["args"]["text"]);

  // Two flows, each end on a happening's own thread and timestamp, of the same category.
  ASSERT_EQ(2u, starts.size());
  ASSERT_EQ(2u, finishes.size());
  for (const auto& [id, s] : starts) {
    ASSERT_TRUE(finishes.count(id)) << id;
    const auto& f = finishes[id];
    EXPECT_TRUE(places.count({s["ts"], s["tid"]})) << s;
    EXPECT_TRUE(places.count({f["ts"], f["tid"]})) << f;
    EXPECT_EQ(instants[0]["cat"], s["cat"]);
    EXPECT_EQ(s["cat"], f["cat"]);
    EXPECT_EQ("e", f["bp"]);
  }
  EXPECT_EQ(instants[2]["ts"], starts[2]["ts"]);
  EXPECT_EQ(instants[4]["ts"], finishes[2]["ts"]);
  EXPECT_EQ(instants[7]["ts"], finishes[5]["ts"]);
  std::filesystem::remove(path);
}

TEST(TraceEventOutput, AFileThatCannotBeWrittenIsRefused) {
  TraceEventOutput out;
  EXPECT_FALSE(out.Open("/nonexistent-folder/x.json"));
  EXPECT_FALSE(out.Finish(Scenario{}, 0, {}));
}

}  // namespace
}  // namespace zsim
