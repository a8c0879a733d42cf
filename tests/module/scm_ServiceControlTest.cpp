// Service-control requests through VE7SCMHandler: stop, the ignored codes, suspend, and the
// session changes (connect, disconnect, log-on, log-off).
#include "settings_World.h"

namespace settingstest {
namespace {

// Calls the module's control handler directly with a control code and an event type, lets the
// simulated world settle, then judges the outcome by traces, printed output, recorded calls, event
// signals and the automatic-connection timer. Most tests start the module first, because the
// handler acts on the running module's threads and timer. Tests that need the timer armed also let
// 5000 ms pass after the start.
constexpr std::uint32_t kStop = 1, kPowerEvent = 13, kSessionChange = 14;
constexpr std::uint32_t kSuspend = 4, kResumeAutomatic = 18;

class ServiceControlTest : public SettingsTest {
 protected:
  // Settles all pending work before returning, so a test can check effects straight after the
  // call. A timer due later does not hold it up: the log-on test still finds its timer 60000 ms
  // ahead.
  void Control(std::uint32_t control, std::uint32_t eventType) {
    ve7.SCMHandler(control, eventType);
    World().RunUntilIdle();
  }
};

TEST_F(ServiceControlTest, StopRequestEndsTheMainThread) {
  ASSERT_EQ(Run(), 1);
  const std::uint32_t mainThread = MainThreadId();
  Control(kStop, 0);
  const auto quits = Messages(plat::WM_QUIT);
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_EQ(quits[0].toTid, mainThread);
  EXPECT_TRUE(quits[0].delivered);
  // The shut-down ran: the registry monitor was told to end.
  EXPECT_EQ(CountOps(kShutdownEvent, "set"), 1u);
  // Stopping must still succeed after the control request has already ended the main thread.
  EXPECT_EQ(Stop(), 1);
}

// With the module loaded but not run there is no main thread to address, so the quit message goes
// to thread 0 and is not delivered. The request leaves neither trace nor output.
TEST_F(ServiceControlTest, StopRequestBeforeRunIsLost) {
  LoadModule();
  Control(kStop, 0);
  const auto quits = Messages(plat::WM_QUIT);
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_EQ(quits[0].toTid, 0u);
  EXPECT_FALSE(quits[0].delivered);
  EXPECT_TRUE(Traces().empty());
  EXPECT_EQ(Stdout(), "");
}

TEST_F(ServiceControlTest, IgnoredAndUnknownCodes) {
  ASSERT_EQ(Run(), 1);
  const std::string startedOutput = Stdout();
  const std::size_t traces = Traces().size();
  // Codes 2 to 5 are accepted silently, whereas the unknown codes below each print one line and
  // still add no trace.
  for (std::uint32_t control : {2u, 3u, 4u, 5u}) Control(control, 0);
  EXPECT_EQ(Stdout(), startedOutput);
  EXPECT_EQ(Traces().size(), traces);

  Control(6, 0);
  Control(0x80, 7);
  EXPECT_EQ(Stdout(), startedOutput + "Bad service request\nBad service request\n");
  EXPECT_EQ(Traces().size(), traces);
}

TEST_F(ServiceControlTest, SuspendStopsAutomaticConnectionAndAbortsAnApply) {
  ASSERT_EQ(Run(), 1);
  World().RunFor(5000);
  // Without this precondition, the disarmed check after the suspend could pass on a timer that was
  // never armed.
  ASSERT_TRUE(AutoApplyTimer().armed);
  Control(kPowerEvent, kSuspend);
  EXPECT_TRUE(TracesInOrder({"IC: Rcvd PBT_APMSUSPEND", "IC: Rcvd PBT_APMSUSPEND - end"}));
  for (const auto& line : TracesWithText("IC: Rcvd PBT_APMSUSPEND")) EXPECT_EQ(line.level, 53u);
  EXPECT_FALSE(AutoApplyTimer().armed);
  EXPECT_EQ(CountOps(kAbortEvent, "set"), 1u);
  // A second suspend finds an indication still pending and ends it first.
  Control(kPowerEvent, kSuspend);
  // Counts run from the start of the test, so 2 means the second suspend also ran to its end and
  // signalled the abort once more.
  EXPECT_EQ(CountTrace("IC: Rcvd PBT_APMSUSPEND - end"), 2u);
  EXPECT_EQ(CountOps(kAbortEvent, "set"), 2u);
}

TEST_F(ServiceControlTest, OtherPowerEventsAreIgnored) {
  ASSERT_EQ(Run(), 1);
  World().RunFor(5000);
  const std::size_t traces = Traces().size();
  Control(kPowerEvent, kResumeAutomatic);
  Control(kPowerEvent, 10);
  EXPECT_EQ(Traces().size(), traces);
  EXPECT_TRUE(AutoApplyTimer().armed);
  EXPECT_EQ(CountOps(kAbortEvent, "set"), 0u);
}

// At most one of the two traces is set. With both null, the reason must produce the session-change
// trace and nothing else.
struct SessionCase {
  std::uint32_t reason;
  const char* adoptTrace;  // the adopt-user trace, or null
  const char* onlyTrace;   // another single trace after the first, or null
};

TEST_F(ServiceControlTest, SessionChangesByReason) {
  // Reasons 5 and 6 are left out because they also act on the timer; the tests below cover them.
  const SessionCase cases[] = {
      {1, "ND: WTS_CONSOLE_CONNECT:1", nullptr},
      {2, nullptr, "ND: WTS_CONSOLE_DISCONNECT:1"},
      {3, "ND: WTS_REMOTE_CONNECT:1", nullptr},
      {4, nullptr, nullptr},
      {7, nullptr, nullptr},
      {8, nullptr, nullptr},
      {0x10, nullptr, nullptr},
  };
  // A value of 4 makes the re-read recognisable, as the other tests here see 0 for this user.
  Wifi().SetUserSetting(kConsoleUser, 201, 4);
  ASSERT_EQ(Run(), 1);
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.reason);
    // One module run serves all cases, so each compares against counts taken just before its own
    // request.
    const std::size_t before = Traces().size();
    const std::size_t dbSignals = CountOps(kProfileDbEvent, "set");
    const std::size_t reads = SettingReads().size();
    Control(kSessionChange, c.reason);
    const auto lines = TracesAfter(before);
    ASSERT_FALSE(lines.empty());
    char first[64];
    std::snprintf(first, sizeof first, "SERVICE_CONTROL_SESSIONCHANGE:0x%x", c.reason);
    EXPECT_EQ(lines[0].text, first);
    if (c.adoptTrace != nullptr) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[1].text, c.adoptTrace);
      bool read = false;
      // Only traces after the request are searched; the start-up read logs the same text and must
      // not satisfy the check.
      for (const auto& line : lines) read = read || line.text == "ReadUserSettings -- m_dwAutoConnect 4";
      EXPECT_TRUE(read);
      EXPECT_EQ(SettingReads().size(), reads + 1) << "only the user's setting is read again";
      EXPECT_EQ(CountOps(kProfileDbEvent, "set"), dbSignals + 1);
    } else {
      ASSERT_EQ(lines.size(), c.onlyTrace != nullptr ? 2u : 1u);
      if (c.onlyTrace != nullptr) {
        EXPECT_EQ(lines[1].text, c.onlyTrace);
      }
      EXPECT_EQ(CountOps(kProfileDbEvent, "set"), dbSignals);
    }
  }
}

TEST_F(ServiceControlTest, LogOnInSolvane7ModeStartsAnAutomaticConnectionAtOnce) {
  ASSERT_EQ(Run(), 1);
  World().RunFor(5000);
  Connect(Profile("Office"));
  const std::uint64_t expiries = AutoApplyTimer().expiries;
  // Taken before the request: the exact due time below then shows that the timer expired at once
  // and was re-armed for 60000 ms from the log-on itself.
  const sim::Ms at = World().Now();
  Control(kSessionChange, 5);
  EXPECT_TRUE(TracesInOrder(
      {"SERVICE_CONTROL_SESSIONCHANGE:0x5", "ASTK: WTS_SESSION_LOGON:1", "ReadUserSettings -- m_dwAutoConnect 0"}));
  EXPECT_EQ(CountOps(kProfileDbEvent, "set"), 1u);
  const auto current = Calls("WifiGetCurrentProfile");
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0].Arg("name"), "Office");
  EXPECT_EQ(AutoApplyTimer().expiries, expiries + 1);
  EXPECT_EQ(AutoApplyTimer().dueAt, at + 60000);
}

TEST_F(ServiceControlTest, LogOnOutsideSolvane7ModeOnlyAdoptsTheUser) {
  SetFeatureSet1(0);
  ASSERT_EQ(Run(), 1);
  // With a current profile present, the unarmed timer below can only come from the mode, not from
  // a missing connection.
  Connect(Profile("Office"));
  Control(kSessionChange, 5);
  EXPECT_TRUE(TracesInOrder({"ASTK: WTS_SESSION_LOGON:1", "ReadUserSettings -- m_dwAutoConnect 0"}));
  EXPECT_EQ(CountOps(kProfileDbEvent, "set"), 1u);
  EXPECT_EQ(CountCalls("WifiGetCurrentProfile"), 1u);
  EXPECT_FALSE(AutoApplyTimer().armed);
}

TEST_F(ServiceControlTest, LogOnWithoutCurrentProfileSkipsTheImmediateConnection) {
  ASSERT_EQ(Run(), 1);
  World().RunFor(5000);
  const auto before = AutoApplyTimer();
  Control(kSessionChange, 5);
  const auto current = Calls("WifiGetCurrentProfile");
  ASSERT_EQ(current.size(), 1u);
  // A result other than "0" is a failed query. The log-on then leaves the timer on its existing
  // schedule, with the same expiry count and due time.
  EXPECT_NE(current[0].result, "0");
  EXPECT_EQ(AutoApplyTimer().expiries, before.expiries);
  EXPECT_EQ(AutoApplyTimer().dueAt, before.dueAt);
  // The user's setting was still taken over.
  EXPECT_TRUE(TracesInOrder({"ASTK: WTS_SESSION_LOGON:1", "ReadUserSettings -- m_dwAutoConnect 0"}));
}

TEST_F(ServiceControlTest, LogOffStopsAutomaticConnection) {
  ASSERT_EQ(Run(), 1);
  World().RunFor(5000);
  ASSERT_TRUE(AutoApplyTimer().armed);
  Control(kSessionChange, 6);
  EXPECT_TRUE(TracesInOrder({"SERVICE_CONTROL_SESSIONCHANGE:0x6", "ND: WTS_SESSION_LOGOFF:1"}));
  EXPECT_FALSE(AutoApplyTimer().armed);
}

}  // namespace
}  // namespace settingstest
