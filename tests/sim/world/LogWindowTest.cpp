// The world's logs keep a bounded window of their latest entries, while the journal's
// observer is handed every entry, and readers can take only what is new since they last looked.
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "sim/world/LogWindow.h"
#include "sim/world/Wireless.h"

namespace {

sim::Call NamedCall(const std::string& function) {
  sim::Call call;
  call.library = "KestoApi";
  call.function = function;
  call.args = {{"n", function.substr(1)}};
  call.result = "0";
  return call;
}

std::vector<std::string> Functions(const std::vector<sim::Call>& calls) {
  std::vector<std::string> names;
  for (const sim::Call& c : calls) names.push_back(c.function);
  return names;
}

}  // namespace

TEST_F(BareWorldTest, LogsKeepTheirLatestEntriesWhileTheObserverSeesEveryOne) {
  std::vector<sim::JournalEntry> seen;
  w.SetJournalObserver([&](const sim::JournalEntry& e) { seen.push_back(e); });
  w.SetLogWindow(4);
  for (int i = 0; i < 10; ++i) {
    w.RecordCall(NamedCall("f" + std::to_string(i)));
    if (i % 3 == 0) w.Note("note", "after f" + std::to_string(i));
    sim::TraceLine line;
    line.text = "line " + std::to_string(i);
    w.Wifi().Traces().AddLine(line);
  }
  w.SetJournalObserver(nullptr);

  EXPECT_EQ(Functions(w.Calls()), (std::vector<std::string>{"f6", "f7", "f8", "f9"}));
  std::vector<sim::JournalEntry> kept = w.Journal();
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0].text, "KestoApi!f7(n=7) = 0");
  EXPECT_EQ(kept[3].text, "after f9");
  std::vector<sim::TraceLine> lines = w.Wifi().Traces().Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.front().text, "line 6");

  // 10 calls and 4 notes, in the order they were made; a call entry carries its call.
  ASSERT_EQ(seen.size(), 14u);
  std::vector<std::string> order;
  for (const sim::JournalEntry& e : seen) {
    if (e.kind == "call") {
      ASSERT_NE(e.call, nullptr) << e.text;
      order.push_back(e.call->function + "(" + e.call->Arg("n") + ")");
    } else {
      EXPECT_EQ(e.call, nullptr);
      order.push_back(e.text);
    }
  }
  EXPECT_EQ(order.front(), "f0(0)");
  EXPECT_EQ(order[1], "after f0");
  EXPECT_EQ(order.back(), "after f9");

  // Reset brings back the default window.
  w.Reset();
  EXPECT_EQ(sim::LogWindow(), sim::kDefaultLogWindow);
}

TEST_F(BareWorldTest, TheSmallestWindowKeepsTheLatestEntryAndStreamsEverything) {
  std::size_t seen = 0;
  w.SetJournalObserver([&](const sim::JournalEntry&) { ++seen; });
  w.SetLogWindow(0);
  for (int i = 0; i < 5; ++i) w.RecordCall(NamedCall("g" + std::to_string(i)));
  w.Note("note", "last");
  w.SetJournalObserver(nullptr);
  EXPECT_EQ(seen, 6u);
  EXPECT_EQ(Functions(w.Calls()), (std::vector<std::string>{"g4"}));
  std::vector<sim::JournalEntry> kept = w.Journal();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, "last");
}

TEST_F(BareWorldTest, CallsSinceGivesWhatIsNewAndSkipsWhatTheWindowDropped) {
  std::uint64_t cursor = 0;
  for (int i = 0; i < 3; ++i) w.RecordCall(NamedCall("a" + std::to_string(i)));
  EXPECT_EQ(Functions(w.CallsSince(&cursor)), (std::vector<std::string>{"a0", "a1", "a2"}));
  EXPECT_EQ(cursor, 3u);
  EXPECT_TRUE(w.CallsSince(&cursor).empty());

  w.RecordCall(NamedCall("b0"));
  EXPECT_EQ(Functions(w.CallsSince(&cursor)), (std::vector<std::string>{"b0"}));

  // Five more while the window holds two: the reader gets the two still kept.
  w.SetLogWindow(2);
  for (int i = 1; i <= 5; ++i) w.RecordCall(NamedCall("b" + std::to_string(i)));
  EXPECT_EQ(Functions(w.CallsSince(&cursor)), (std::vector<std::string>{"b4", "b5"}));
  EXPECT_EQ(cursor, 9u);
}
