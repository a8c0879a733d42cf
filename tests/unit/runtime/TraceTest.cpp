// The trace writer's rules, the function scope, trace events and the service log.
#include <cstdlib>
#include <string>

#include "runtime/Trace.h"
#include "support/ModuleFixture.h"

namespace {

using testsupport::TraceRecord;

class TraceTest : public testsupport::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    zoro::SetTraceProvider(0);
  }
  void TearDown() override {
    zoro::SetTraceProvider(0);
    WorldTest::TearDown();
  }
  static std::vector<sim::Call> TraceCalls() {
    std::vector<sim::Call> calls;
    for (const sim::Call& c : sim::W().Calls()) {
      if (c.function == "EvTraceCustomLog" || c.function == "EvTraceFormatArgs") calls.push_back(c);
    }
    return calls;
  }
};

struct DropCase {
  const char* name;
  const char* unit;
  std::int32_t line;
  std::size_t length;  // of a format text without '%'
  bool written;
};

// The text limit lies between 511 characters, which are written, and 512, which drop the whole
// line instead of cutting it. An empty text is still a line, while a missing or empty unit or a
// line number below 1 suppresses it.
TEST_F(TraceTest, WritesOnlyLinesWithUnitPositiveLineAndShortText) {
  const DropCase cases[] = {
      {"511 characters", "src/a.cpp", 10, 511, true},
      {"512 characters", "src/a.cpp", 10, 512, false},
      {"2000 characters", "src/a.cpp", 10, 2000, false},
      {"empty text", "src/a.cpp", 10, 0, true},
      {"line 1", "src/a.cpp", 1, 5, true},
      {"line 0", "src/a.cpp", 0, 5, false},
      {"line -3", "src/a.cpp", -3, 5, false},
      {"no unit", nullptr, 10, 5, false},
      {"empty unit", "", 10, 5, false},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls pile up in one world across all the cases, so each case compares with the count just
    // before it.
    const std::size_t before = TraceCalls().size();
    const std::string text(c.length, 'x');
    zoro::TraceLine(zoro::TraceLocation{c.unit, c.line}, zoro::TRACE_PROGRESS, text.c_str());
    const auto calls = TraceCalls();
    // This has to be an ASSERT, because back() below needs at least one call.
    ASSERT_EQ(calls.size(), before + (c.written ? 1 : 0));
    if (c.written) {
      EXPECT_EQ(calls.back().function, "EvTraceCustomLog");
      EXPECT_EQ(calls.back().Arg("text"), text);
      // Base 0 accepts the recorded number in decimal or with a 0x prefix.
      EXPECT_EQ(std::strtoul(calls.back().Arg("length").c_str(), nullptr, 0), c.length);
    }
  }
}

TEST_F(TraceTest, PlainTextGoesUnformattedWithItsLengthAndLocation) {
  zoro::TraceLine(zoro::TraceLocation{"src/service/ServiceModule.cpp", 42}, zoro::TRACE_ANOMALY, "Adapter gone");
  const auto calls = TraceCalls();
  ASSERT_EQ(calls.size(), 1u);
  const sim::Call& c = calls[0];
  EXPECT_EQ(c.function, "EvTraceCustomLog");
  EXPECT_EQ(c.Arg("provider"), "0");
  EXPECT_EQ(c.Arg("level"), "54");
  EXPECT_EQ(c.Arg("unit"), "src/service/ServiceModule.cpp");
  EXPECT_EQ(c.Arg("line"), "42");
  EXPECT_EQ(c.Arg("text"), "Adapter gone");
  // The length leaves out the terminator: seven letters, a space and four letters make 12.
  EXPECT_EQ(c.Arg("length"), "12");
  EXPECT_EQ(std::strtoul(c.Arg("processId").c_str(), nullptr, 0), sim::World::kProcessId);
  EXPECT_EQ(std::strtoul(c.Arg("threadId").c_str(), nullptr, 0), sim::W().CurrentThreadId());
}

TEST_F(TraceTest, TextWithPercentIsFormattedByTheLibraryWithTheCallersArguments) {
  sim::W().RunFor(1234);
  ZTRACE(zoro::TRACE_FAILURE, "ICP: m_dwDequeueTimestamp: %d", 77);
  ZTRACE(zoro::TRACE_PROGRESS, "%s and %u", "name", 5u);
  // It has no arguments, but the percent sign alone sends it to the formatter, which turns the
  // doubled sign into one.
  ZTRACE(zoro::TRACE_PROGRESS, "100%% done");
  const auto calls = TraceCalls();
  ASSERT_EQ(calls.size(), 3u);
  for (const sim::Call& c : calls) EXPECT_EQ(c.function, "EvTraceFormatArgs");
  const auto lines = Traces();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "ICP: m_dwDequeueTimestamp: 77");
  EXPECT_EQ(lines[0].level, 55u);
  EXPECT_EQ(lines[1].text, "name and 5");
  EXPECT_EQ(lines[2].text, "100% done");
  // The location is the call site as the build names it.
  EXPECT_EQ(lines[0].unit, __FILE__);
  EXPECT_GT(lines[0].line, 0);
  // UTC system time as a FILETIME (millisecond precision, as the system time has).
  const std::uint64_t expected = sim::W().FileTimeNow() / 10000 * 10000;
  // A FILETIME counts units of 100 ns, 10000 to the millisecond. The division and multiplication
  // drop the part below a millisecond, so 12345678 would become 12340000.
  EXPECT_EQ(std::strtoull(calls[0].Arg("timestamp").c_str(), nullptr, 0), expected);
}

TEST_F(TraceTest, LinesCarryTheRegisteredProvider) {
  zoro::SetTraceProvider(0x5150);
  ZTRACE(zoro::TRACE_PROGRESS, "plain");
  ZTRACE(zoro::TRACE_PROGRESS, "with %d", 1);
  zoro::ReportTraceEvent("event text", 0x1234);
  for (const sim::Call& c : sim::W().Calls()) {
    if (c.library == "Lumbrix") {
      EXPECT_EQ(std::strtoul(c.Arg("provider").c_str(), nullptr, 0), 0x5150u) << c.function;
    }
  }
}

TEST_F(TraceTest, FunctionScopeWritesEntryAndExitAtItsLocation) {
  {
    // The inner block matters: the exit line is written when the scope object is destroyed, which
    // must happen before the traces are read.
    zoro::CScopedKestoFuncTrace scope("CServiceModule::HandleEvent", "src/service/VendorEvents.cpp", 95);
    ZTRACE(zoro::TRACE_PROGRESS, "inside");
  }
  const auto lines = Traces();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "-->> CServiceModule::HandleEvent()");
  EXPECT_EQ(lines[1].text, "inside");
  EXPECT_EQ(lines[2].text, "<<-- CServiceModule::HandleEvent()");
  // Indexes 0 and 2 are the entry and exit lines, which both carry the location given to the
  // scope. The line between them has that of its own ZTRACE call.
  for (const std::size_t i : {0u, 2u}) {
    EXPECT_EQ(lines[i].level, 53u);
    EXPECT_EQ(lines[i].unit, "src/service/VendorEvents.cpp");
    EXPECT_EQ(lines[i].line, 95);
  }
}

TEST_F(TraceTest, TraceEventIsAStringEventOfType65) {
  zoro::ReportTraceEvent("Connection failed", 0x46FE5);
  const auto calls = sim::W().CallsTo("EvTraceString");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Arg("type"), "65");
  EXPECT_EQ(std::strtoul(calls[0].Arg("eventId").c_str(), nullptr, 0), 0x46FE5u);
  EXPECT_EQ(calls[0].Arg("text"), "Connection failed");
  const auto events = TraceEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, 65u);
  EXPECT_EQ(events[0].eventId, 0x46FE5u);
}

TEST_F(TraceTest, ServiceLogWritesOneLineOfAtMost255Characters) {
  zoro::LogEvent("Service started");
  zoro::LogEvent("Bad service request %u", 7u);
  const std::string longText(300, 'y');
  zoro::LogEvent("%s", longText.c_str());
  // Each call ends up as one line with a newline added after the text. The 300 characters are cut
  // to 255, and the newline comes on top of those.
  EXPECT_EQ(Stdout(), "Service started\nBad service request 7\n" + std::string(255, 'y') + "\n");
  // The service log goes to standard output only and leaves no trace line.
  EXPECT_TRUE(Traces().empty());
}

}  // namespace
