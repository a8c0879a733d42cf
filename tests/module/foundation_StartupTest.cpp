// Start-up of the main thread: its steps in order, what it reports when a step fails, and
// the operating mode it reads.
#include <algorithm>
#include <string>

#include "platform/Kernel.h"
#include "support/ModuleFixture.h"

namespace {

// The "Global\" prefix puts the event in the namespace shared by all Windows sessions, so
// processes in other sessions can open it by this name.
constexpr const char* kXpRegMonDone = "Global\\VARNEL_XP_REG_MON_DONE_EVENT";
// Identifies start-up failure reports: a normal start must leave no event with this id, and each
// failed registration must leave one.
constexpr std::uint32_t kStartupEventId = 0x46FE0;

class StartupTest : public testsupport::ModuleTest {
 protected:
  // Compares the whole text, so a message differing only in its final punctuation is not matched.
  // Returns copies in recording order, or an empty vector when nothing matches; callers assert the
  // count before they index.
  static std::vector<testsupport::TraceEventRecord> EventsWithText(const std::string& text) {
    std::vector<testsupport::TraceEventRecord> found;
    for (const auto& e : TraceEvents()) {
      if (e.text == text) found.push_back(e);
    }
    return found;
  }
};

TEST_F(StartupTest, RunsTheStepsInOrderAndReportsTheEndOfStartup) {
  // The runs with injected faults below return 1 as well, so this result alone does not show that
  // each step succeeded; the check on the event id does.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stdout(), "Service started\n");
  EXPECT_TRUE(TimelineInOrder(
      {"RegisterEvTrace", "WifiRegisterEventCallback", "WifiGetAdapterList", "WifiOpenAdapter", "WifiFreeMemory"}));
  // The workers started within their wait: no start-up failure was reported.
  for (const auto& e : TraceEvents()) EXPECT_NE(e.eventId, kStartupEventId) << e.text;

  // The provider was registered under its name, the callback with the main thread's id.
  const auto reg = Calls("RegisterEvTrace");
  // The size is asserted, not just expected, because reg[0] is read below and indexing an empty
  // vector is undefined.
  ASSERT_EQ(reg.size(), 1u);
  const auto cb = Calls("WifiRegisterEventCallback");
  ASSERT_EQ(cb.size(), 1u);
  EXPECT_EQ(reg[0].tid, cb[0].tid);
  // CurrentThreadId() is asked from the test's own thread, so the registrations must have been
  // made on another one.
  EXPECT_NE(cb[0].tid, World().CurrentThreadId());

  for (const char* name : {"Local\\ZCFGSVC7_AUTO_APPLY_PROFILE_DB_EVENT", "Local\\ZCFGSVC7_LINKUP_APPLY_EVENT",
                           "Local\\ZCFGSVC7_PROFILE_FAIL_APPLY_EVENT", "Local\\ZCFGSVC7_ABORT_APPLY_EVENT"}) {
    // The optional must hold a value and that value must be false: an empty optional compares
    // unequal, so a missing event cannot pass as an unsignalled one.
    EXPECT_EQ(World().NamedEventSignalled(name), std::optional<bool>(false)) << name;
  }
  // The auto-apply timer exists.
  EXPECT_FALSE(World().Timers().empty());
}

TEST_F(StartupTest, TheModeChangeDoneEventIsOnlyWaitableForUsers) {
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(World().NamedEventSignalled(kXpRegMonDone), std::optional<bool>(false));
  // The whole descriptor string is compared, so any right added to or taken from the wait-only one
  // fails the test.
  EXPECT_EQ(World().NamedObjectSddl(kXpRegMonDone), std::optional<std::string>(plat::SDDL_SHARED_WAIT_ONLY));
}

TEST_F(StartupTest, FailedRegistrationsAreReportedAndStartupGoesOn) {
  // Both faults must be in place before Run(), since the registrations are made during start-up.
  World().InjectFault("RegisterEvTrace", sim::FaultSpec{});
  World().InjectFault("WifiRegisterEventCallback", sim::FaultSpec{});
  EXPECT_EQ(Run(), 1);
  // The two failures report in opposite order: the provider writes its event first and then the
  // trace, the callback the trace first. WifiGetAdapterList at the end shows that start-up went
  // on.
  EXPECT_TRUE(TimelineInOrder({"RegisterEvTrace", "event: Failed to register successfully with Lumbrix as a provider",
                               "trace: Failed to register successfully with Lumbrix as a provider",
                               "WifiRegisterEventCallback", "trace: Failed to register Dorvex event callback!",
                               "event: Failed to register Dorvex event callback.", "WifiGetAdapterList"}));
  for (const char* text :
       {"Failed to register successfully with Lumbrix as a provider", "Failed to register Dorvex event callback."}) {
    const auto events = EventsWithText(text);
    ASSERT_EQ(events.size(), 1u) << text;
    EXPECT_EQ(events[0].type, 64u);
    EXPECT_EQ(events[0].eventId, kStartupEventId);
  }
  for (const char* text :
       {"Failed to register successfully with Lumbrix as a provider", "Failed to register Dorvex event callback!"}) {
    // The callback's trace ends in "!" while its event ends in ".", so the two loops need separate
    // text lists.
    const auto lines = TracesWithText(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].level, 53u);
  }
}

TEST_F(StartupTest, AMissingVendorLibraryFailsItsCallsWithoutHarm) {
  // The fault is keyed by the full path, joined at compile time from the directory macro and the
  // file name. It has to equal the path the module loads from, or the fault would not apply.
  World().InjectFault("LoadLibraryA:" SV7_LIB_DIR "/libKestoApi.so", sim::FaultSpec{sim::FaultSpec::When::Always});
  EXPECT_EQ(Run(), 1);
  for (const sim::Call& c : Calls()) EXPECT_NE(c.library, "KestoApi") << c.function;
  EXPECT_TRUE(TracesInOrder({"Failed to register Dorvex event callback!"}));
  // Stopping must succeed too, so shutdown may not rely on the library having been loaded.
  EXPECT_EQ(Stop(), 1);
}

TEST_F(StartupTest, TheSuiteLibrariesAreLoadedByFullPathFromTheModulesDirectory) {
  // A bare name would be looked for along the search path: make any such load fail.
  for (const char* name : {"libKestoApi.so", "libQuormalib.so", "libLumbrix.so"}) {
    // The key is the bare file name here, unlike the full path in the test above, so a load by
    // full path is left alone.
    World().InjectFault(std::string("LoadLibraryA:") + name, sim::FaultSpec{sim::FaultSpec::When::Always});
  }
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Calls("RegisterEvTrace").size(), 1u);
  EXPECT_EQ(Calls("WifiRegisterEventCallback").size(), 1u);
  EXPECT_TRUE(TraceAbsent("Failed to register Dorvex event callback!"));
  EXPECT_EQ(Stop(), 1);
}

TEST_F(StartupTest, AMissingEntryPointFailsOnlyThatCall) {
  World().InjectFault("GetProcAddress:WifiGetAdapterList", sim::FaultSpec{sim::FaultSpec::When::Always});
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Calls("WifiGetAdapterList").empty());
  // Without an adapter list there is nothing to open, so this call is not reached although its own
  // entry point can be resolved.
  EXPECT_TRUE(Calls("WifiOpenAdapter").empty());
  EXPECT_EQ(Calls("WifiRegisterEventCallback").size(), 1u);
}

// The mode read at start-up shows in what a mode toggle request does: it switches away
// from the current mode.
struct ModeCase {
  // Becomes the last part of the test's name through the generator below, so it must be unique and
  // made of letters, digits or underscores.
  const char* name;
  const char* registry;  // extra .reg text; nullptr: no "FeatureSet1" at all
  const char* toggleTrace;
};

class StartupModeTest : public StartupTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  // The base version is not called, so this hook imports the case's text and nothing else; with
  // nullptr it imports nothing.
  void SetUpWorld() override {
    if (GetParam().registry != nullptr) ImportRegistry(GetParam().registry);
  }
};

// Bit 25 is 0x02000000. The value fdffffff has every other bit set and still counts as clear, so
// the toggle goes to Solvane 7 mode; ffffffff has it set, so the toggle leaves that mode.
TEST_P(StartupModeTest, ReadsTheModeFromBit25OfFeatureSet1) {
  ASSERT_EQ(Run(), 1);
  ASSERT_TRUE(Post(0x405));
  EXPECT_TRUE(TracesInOrder({"WM_CTRL_CHANGED_MSG - enter", GetParam().toggleTrace}));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StartupModeTest,
    ::testing::Values(ModeCase{"absent", nullptr, "SwitchToSolvane7Mode( )"},
                      ModeCase{"bit25", testsupport::kDefaultRegistry, "SwitchToNonSolvane7Mode( )"},
                      ModeCase{"otherBits",
                               "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration]\n"
                               "\"FeatureSet1\"=dword:fdffffff\n",
                               "SwitchToSolvane7Mode( )"},
                      ModeCase{"allBits",
                               "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration]\n"
                               "\"FeatureSet1\"=dword:ffffffff\n",
                               "SwitchToNonSolvane7Mode( )"}),
    [](const ::testing::TestParamInfo<ModeCase>& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
