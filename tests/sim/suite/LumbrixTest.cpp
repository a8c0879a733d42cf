// The event-trace service stand-in through its exported entry points.
#include <cstdarg>
#include <cstring>

#include "sim/suite/Lumbrix.h"
#include "tests/sim/suite/SuiteLibraries.h"

using namespace sim;

namespace {

// The tests register a provider by name, write trace lines and trace events through the exported
// entry points, and read them back from Model().Traces(). The same output is also checked in W()'s
// call log and in its journal, which JournalOf filters by kind. Registration ties a handle to a
// name; a line written with handle 0 is still kept, but without a provider name.
class LumbrixTest : public SuiteTest {
 protected:
  // The name is copied into a zeroed 768-byte block, so it has to be shorter than that, terminator
  // included.
  std::uint32_t Register(const char* name) {
    char block[768] = {};
    std::strcpy(block, name);
    std::uint32_t provider = 0;
    EXPECT_EQ(0u, SUITE_ENTRY(RegisterEvTrace)(&provider, block));
    return provider;
  }
  // Hands the caller's argument list on, as the module's trace writer does.
  void Format(std::uint32_t provider, std::uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    SUITE_ENTRY(EvTraceFormatArgs)
    (provider, level, 0, 0, nullptr, 0, format, args, "src/Unit.cpp", 42, 133000000000000000ull, 4200, 17);
    va_end(args);
  }
  // Keeps the journal's order, which lets tests compare whole lists.
  std::vector<std::string> JournalOf(const std::string& kind) {
    std::vector<std::string> out;
    for (const JournalEntry& e : W().Journal())
      if (e.kind == kind) out.push_back(e.text);
    return out;
  }
};

TEST_F(LumbrixTest, RegisteredProviderGetsANonZeroHandle) {
  const std::uint32_t provider = Register("ZOroSvc");
  EXPECT_NE(0u, provider);
  EXPECT_EQ("ZOroSvc", Model().Traces().ProviderName(provider));
  EXPECT_EQ("ZOroSvc", W().CallsTo("RegisterEvTrace").back().Arg("name"));

  W().InjectFault("RegisterEvTrace", FaultSpec{FaultSpec::When::Once, 1, true, 5});
  char block[768] = "Other";
  std::uint32_t untouched = 0x77;
  EXPECT_EQ(5u, SUITE_ENTRY(RegisterEvTrace)(&untouched, block));
  // The faulted registration returns the planned 5 and leaves the caller's handle alone.
  EXPECT_EQ(0x77u, untouched);
}

TEST_F(LumbrixTest, FormatArgsFormatsOverTheCallersArgumentListAndKeepsEveryField) {
  const std::uint32_t provider = Register("ZOroSvc");
  // Moves the clock off zero so the world's own time, 1234, can be told from the timestamp the
  // caller passes in.
  W().RunFor(1234);
  Format(provider, 53, "ApplyAndWait -- End -- Profile %s, RetVal %d", "Home", 2);
  Format(provider, 55, "WifiCmdApplyProfileIC failed with error 0x%08x", 0x8004A001u);
  // Tests two things at once: handle 0 is accepted, and formatting runs even without arguments,
  // turning "%%" into "%".
  Format(0, 53, "100%% before registering");

  const std::vector<TraceLine> lines = Model().Traces().Lines();
  ASSERT_EQ(3u, lines.size());
  const TraceLine& l = lines[0];
  EXPECT_EQ("ApplyAndWait -- End -- Profile Home, RetVal 2", l.text);
  EXPECT_EQ("ApplyAndWait -- End -- Profile %s, RetVal %d", l.format);
  EXPECT_TRUE(l.formatted);
  EXPECT_EQ(provider, l.provider);
  EXPECT_EQ("ZOroSvc", l.providerName);
  EXPECT_EQ(53u, l.level);
  EXPECT_EQ("src/Unit.cpp", l.unit);
  EXPECT_EQ(42, l.line);
  EXPECT_EQ(133000000000000000ull, l.timestamp);
  EXPECT_EQ(4200u, l.processId);
  EXPECT_EQ(17u, l.threadId);
  EXPECT_EQ(1234u, l.worldMs);
  EXPECT_EQ("WifiCmdApplyProfileIC failed with error 0x8004a001", lines[1].text);
  EXPECT_EQ("100% before registering", lines[2].text);
  EXPECT_EQ(0u, lines[2].provider);
  EXPECT_EQ("", lines[2].providerName);

  // The call log carries the formatted text for the fixtures' trace views.
  EXPECT_EQ("ApplyAndWait -- End -- Profile Home, RetVal 2", W().CallsTo("EvTraceFormatArgs")[0].Arg("text"));
  EXPECT_EQ("53", W().CallsTo("EvTraceFormatArgs")[0].Arg("level"));
  // The journal puts the level in brackets before the text; only the first of the three trace
  // entries is compared.
  EXPECT_EQ(std::vector<std::string>{"[53] ApplyAndWait -- End -- Profile Home, RetVal 2"},
            std::vector<std::string>{JournalOf("trace").front()});
}

TEST_F(LumbrixTest, CustomLogTakesTheTextUpToItsLength) {
  const std::uint32_t provider = Register("ZOroSvc");
  const char* text = "RadioEnabled 1 and more";
  // The length 14 covers exactly "RadioEnabled 1" (12 letters, a space and a digit), so " and
  // more" is cut off although the string goes on.
  SUITE_ENTRY(EvTraceCustomLog)(provider, 53, 0, "src/A.cpp", 7, text, 14, nullptr, nullptr, 0, 5, 4200, 3);
  ASSERT_EQ(1u, Model().Traces().Lines().size());
  const TraceLine l = Model().Traces().Lines()[0];
  EXPECT_EQ("RadioEnabled 1", l.text);
  // The text was stored as given, so it is not marked as formatted and has no format string.
  EXPECT_FALSE(l.formatted);
  EXPECT_EQ("", l.format);
  EXPECT_EQ(7, l.line);
  EXPECT_EQ(5u, l.timestamp);
}

TEST_F(LumbrixTest, TraceEventsKeepTheirTypeOrTheirLackOfOne) {
  const std::uint32_t provider = Register("ZOroSvc");
  SUITE_ENTRY(EvTraceString)(provider, 64, 0x46FE0, "Start-up failed", nullptr, nullptr, 0);
  SUITE_ENTRY(EvTraceStart)(provider, 0x46FE1, "QC is active");
  const std::vector<TraceEvent> events = Model().Traces().Events();
  ASSERT_EQ(2u, events.size());
  // value_or makes a missing type read as 0, which fails the check instead of throwing.
  EXPECT_EQ(64u, events[0].type.value_or(0));
  EXPECT_FALSE(events[0].start);
  EXPECT_EQ(0x46FE0u, events[0].eventId);
  // EvTraceStart takes no type argument, and the stored event leaves it empty rather than making
  // it 0.
  EXPECT_FALSE(events[1].type.has_value());
  EXPECT_TRUE(events[1].start);
  EXPECT_EQ("QC is active", events[1].text);
  EXPECT_EQ((std::vector<std::string>{"EvTraceString type 64 id 0x46FE0: Start-up failed",
                                      "EvTraceStart id 0x46FE1: QC is active"}),
            JournalOf("trace-event"));

  // Clearing drops the events as well as the lines but keeps the registrations, so the handle
  // still resolves to its name.
  Model().Traces().ClearLines();
  EXPECT_TRUE(Model().Traces().Events().empty());
  EXPECT_EQ("ZOroSvc", Model().Traces().ProviderName(provider));
}

}  // namespace
