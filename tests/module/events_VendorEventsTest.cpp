// Vendor events: delivered on the vendor service's thread, handled one by one on the main
// thread, and what each kind of event does.
#include <cstring>

#include "settings_World.h"

namespace settingstest {
namespace {

class VendorEventsTest : public SettingsTest {
 protected:
  // Raises the event and lets the world settle; the module is running.
  static void Raise(std::int32_t id, sim::wifirec::Bytes data = {}, sim::Ms delayMs = 0) {
    Wifi().RaiseEvent(id, std::move(data), delayMs);
    // Returns once nothing is left to run, so the callback on the vendor thread and the handling
    // on the main thread are both done. A test that needs the clock at an exact time raises
    // through Wifi() and uses RunFor instead.
    World().RunUntilIdle();
  }
  // Tests call this after Raise() and expect the number that was traced during handling. That
  // works because the simulated clock does not advance while the event is handled.
  static std::uint32_t Tick() { return static_cast<std::uint32_t>(World().TickCount()); }
};

struct SimpleEventCase {
  std::int32_t id;
  const char* text;
  std::uint32_t level;
};

TEST_F(VendorEventsTest, EventsAreTakenOnTheVendorThreadAndHandledOnTheMainThreadInArrivalOrder) {
  ASSERT_EQ(Run(), 1);
  const SimpleEventCase cases[] = {
      {0x200, "Rcvd VARNEL_WIFI_AUTH_SUCCESS", 53},    {0x201, "Rcvd VARNEL_WIFI_AUTH_FAILED", 55},
      {0x105, "Rcvd PROFILE_FAIL_EVENT", 55},          {0x100, "Rcvd VARNEL_WIFI_LINK_UP_EVENT", 53},
      {0x101, "Rcvd VARNEL_WIFI_LINK_DOWN_EVENT", 53},
  };
  // All five are raised before the world runs, so they wait together and the order in which they
  // are handled is really put to the test.
  for (const SimpleEventCase& c : cases) Wifi().RaiseEvent(c.id);
  World().RunUntilIdle();

  std::vector<std::string> expected;
  for (const SimpleEventCase& c : cases) {
    SCOPED_TRACE(c.text);
    char arrival[64];
    std::snprintf(arrival, sizeof arrival, "DORVEXEventCallback - Evt ID: 0x%X", static_cast<unsigned>(c.id));
    const auto taken = TracesWithText(arrival);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NE(taken[0].tid, MainThreadId()) << "the callback runs on the vendor's thread";
    const auto handled = TracesWithText(c.text);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].tid, MainThreadId());
    EXPECT_EQ(handled[0].level, c.level);
    expected.push_back(std::string("trace: ") + c.text);
  }
  // Holds the five handler traces in the order of raising, so handling them in another order fails
  // even if each one appears once.
  EXPECT_TRUE(TimelineInOrder(expected));

  // The vendor thread's callback passes each event on as message 0x403, with the event id in
  // wParam; this is how the work reaches the main thread.
  const auto posted = Messages(0x403);
  ASSERT_EQ(posted.size(), 5u);
  for (std::size_t i = 0; i < posted.size(); ++i) {
    EXPECT_EQ(posted[i].toTid, MainThreadId());
    EXPECT_EQ(posted[i].wParam, static_cast<std::uintptr_t>(cases[i].id));
  }
  // Link up and down end an apply wait through their events.
  EXPECT_EQ(CountOps(kLinkUpEvent, "set"), 1u);
  EXPECT_EQ(CountOps(kProfileFailEvent, "set"), 1u);
  EXPECT_EQ(World().NamedEventSignalled(kProfileFailEvent), std::optional<bool>(true))
      << "stays signalled while no apply waits";
}

TEST_F(VendorEventsTest, AnUnknownEventWritesOnlyTheFunctionScope) {
  ASSERT_EQ(Run(), 1);
  // Start-up writes traces of its own, so only lines after this point belong to the event.
  const std::size_t before = Traces().size();
  Raise(0x3FF, {1, 2, 3});
  const auto lines = TracesAfter(before);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "DORVEXEventCallback - Evt ID: 0x3FF");
  EXPECT_EQ(lines[1].text, "-->> CServiceModule::HandleEvent()");
  EXPECT_EQ(lines[2].text, "<<-- CServiceModule::HandleEvent()");
  EXPECT_EQ(lines[1].level, 53u);
  EXPECT_EQ(lines[2].level, 53u);
}

TEST_F(VendorEventsTest, ConnectionCheckQueuesTheCertificateCheckAndThenTheITCheck) {
  SetAllSettings(1, 0, 0, 0, 1, 0, 0);
  ASSERT_EQ(Run(), 1);
  Raise(0x405);
  // HandleEvent has already returned when the certificate check begins: both checks are posted as
  // messages, not called directly, and they run in the order of posting. Each one asks for the
  // connection status itself.
  EXPECT_TRUE(TimelineInOrder({"trace: <<-- CServiceModule::HandleEvent()", "trace: WM_CERT_EXPIRY_MSG - enter",
                               "WifiGetConnectionStatus", "trace: WM_CERT_EXPIRY_MSG - exit",
                               "trace: WM_VERIFY_ITADMIN_POLICIES - enter", "WifiGetConnectionStatus",
                               "trace: WM_VERIFY_ITADMIN_POLICIES - exit"}));
  const auto cert = Messages(0x404);
  const auto verify = Messages(0x406);
  ASSERT_EQ(cert.size(), 1u);
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(cert[0].fromTid, MainThreadId());
  EXPECT_EQ(cert[0].toTid, MainThreadId());
  EXPECT_EQ(verify[0].toTid, MainThreadId());
  EXPECT_EQ(cert[0].wParam, 0u);
  EXPECT_EQ(verify[0].lParam, 0);
}

TEST_F(VendorEventsTest, NetworkFoundRecordsItsSequenceNumberOnArrival) {
  ASSERT_EQ(Run(), 1);
  World().RunFor(777);
  sim::wifirec::Bytes indication(48, 0);
  const std::uint32_t sequence = 42;
  // The sequence number fills the last four of the 48 bytes (44 to 47).
  std::memcpy(indication.data() + 44, &sequence, 4);
  Raise(0x117, indication);
  const std::string arrival = "ICP: m_dwNetworkFoundTimestamp(42): " + std::to_string(Tick());
  const auto lines = TracesWithText(arrival);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].tid, MainThreadId());
  // The number is recorded by the callback, before the main thread starts on the event, so the
  // arrival line must precede the handler's scope.
  EXPECT_TRUE(TracesInOrder({arrival, "-->> CServiceModule::HandleEvent()",
                             "ICP: VARNEL_WIFI_NETWORK_FOUND handler: " + std::to_string(Tick())}));
}

TEST_F(VendorEventsTest, NetworkFoundWithoutDataRecordsNothing) {
  ASSERT_EQ(Run(), 1);
  Raise(0x117);
  // rfind with position 0 matches only at the start of the line, so this rejects the arrival trace
  // whatever number it carries. The handler itself still runs, as the next check shows.
  for (const auto& line : Traces()) EXPECT_EQ(line.text.rfind("ICP: m_dwNetworkFoundTimestamp", 0), std::string::npos);
  EXPECT_EQ(CountTrace("ICP: VARNEL_WIFI_NETWORK_FOUND handler: " + std::to_string(Tick())), 1u);
}

TEST_F(VendorEventsTest, BindRefreshesTheAdapterAndArmsTheTimer) {
  ASSERT_EQ(Run(), 1);
  // Moves the clock away from start-up, so a due time left over from there cannot pass for one set
  // by the event.
  World().RunFor(5000);
  const std::size_t lists = CountCalls("WifiGetAdapterList");
  const sim::Ms at = World().Now();
  Raise(0x103);
  EXPECT_TRUE(TracesInOrder({"-->> CServiceModule::HandleEvent()", "ASTK: VARNEL_WIFI_BIND_EVENT",
                             "IC: Rcvd BIND/VARNEL_WIFI_RESUME_EVENT", "IC: BIND/VARNEL_WIFI_RESUME_EVENT - processed",
                             "<<-- CServiceModule::HandleEvent()"}));
  EXPECT_EQ(CountCalls("WifiGetAdapterList"), lists + 1);
  EXPECT_EQ(AutoApplyTimer().dueAt, at + 10000);
  // Being armed means a first expiry after 10 s and then one every 60 s.
  EXPECT_EQ(AutoApplyTimer().periodMs, 60000u);
}

TEST_F(VendorEventsTest, BindFollowedAtOnceByResumeRunsTheStepsTwice) {
  ASSERT_EQ(Run(), 1);
  World().RunFor(5000);
  const sim::Ms at = World().Now();
  Wifi().RaiseEvent(0x103);
  Wifi().RaiseEvent(0x452, {}, 1000);
  // RunFor stops the clock exactly when the resume arrives. The due time is then 1000 + 10000 =
  // 11000 ms after the bind; without re-arming it would still be 10000.
  World().RunFor(1000);
  EXPECT_EQ(CountTrace("IC: Rcvd BIND/VARNEL_WIFI_RESUME_EVENT"), 2u);
  EXPECT_EQ(CountTrace("IC: BIND/VARNEL_WIFI_RESUME_EVENT - processed"), 2u);
  EXPECT_EQ(CountTrace("ASTK: VARNEL_WIFI_BIND_EVENT"), 1u);
  EXPECT_EQ(AutoApplyTimer().dueAt, at + 1000 + 10000) << "re-armed by the resume";
}

TEST_F(VendorEventsTest, ResumeOutsideSolvane7ModeLeavesTheTimer) {
  SetFeatureSet1(0);
  ASSERT_EQ(Run(), 1);
  Raise(0x452);
  EXPECT_EQ(CountTrace("IC: BIND/VARNEL_WIFI_RESUME_EVENT - processed"), 1u);
  EXPECT_FALSE(AutoApplyTimer().armed);
}

struct ICEnabledCase {
  std::uint32_t major, minor, build;
  bool qcPolicy;
  bool enabled;  // resume arms the timer 10 s ahead; otherwise it expires at once
};

class ICEnabledTest : public VendorEventsTest, public testing::WithParamInterface<ICEnabledCase> {};

TEST_P(ICEnabledTest, ResumeArmsTheTimerByVersionAndQCPolicy) {
  const ICEnabledCase& c = GetParam();
  World().Sess().SetOsVersion(c.major, c.minor, c.build);
  Wifi().SetPolicy(447, c.qcPolicy ? 1 : 0);
  ASSERT_EQ(Run(), 1);
  World().RunFor(5000);
  const sim::Ms at = World().Now();
  // Start-up may already have let the timer expire, so the test compares with this count instead
  // of zero.
  const std::uint64_t expiries = AutoApplyTimer().expiries;
  Raise(0x452);
  if (c.enabled) {
    EXPECT_EQ(AutoApplyTimer().dueAt, at + 10000);
    EXPECT_EQ(AutoApplyTimer().expiries, expiries);
  } else {
    // A timer that is due at once has already expired by the time Raise() returns, so its next due
    // time is one full period of 60 s away.
    EXPECT_EQ(AutoApplyTimer().expiries, expiries + 1);
    EXPECT_EQ(AutoApplyTimer().dueAt, at + 60000);
  }
}

// The limit lies between builds 7999 and 8000 of version 6.2. The last row repeats 6.1.7601 with
// the policy on, which alone is enough to switch the delay off.
INSTANTIATE_TEST_SUITE_P(Versions, ICEnabledTest,
                         testing::Values(ICEnabledCase{6, 1, 7601, false, true}, ICEnabledCase{6, 2, 7999, false, true},
                                         ICEnabledCase{6, 2, 8000, false, false},
                                         ICEnabledCase{6, 2, 9200, false, false},
                                         ICEnabledCase{6, 1, 7601, true, false}),
                         [](const testing::TestParamInfo<ICEnabledCase>& testInfo) {
                           const ICEnabledCase& c = testInfo.param;
                           // Test names may hold only letters, digits and underscores and must be
                           // unique; the suffix keeps the two 6.1.7601 rows apart.
                           return "V" + std::to_string(c.major) + "_" + std::to_string(c.minor) + "_" +
                                  std::to_string(c.build) + (c.qcPolicy ? "_QCPolicy" : "");
                         });

TEST_F(VendorEventsTest, ResumeAfterSuspendArmsThePendingIndicationTimerInstead) {
  ASSERT_EQ(Run(), 1);
  // For a Windows service, control 13 is a power event and type 4 announces the suspend.
  ve7.SCMHandler(13, 4);
  World().RunUntilIdle();
  Raise(0x452);
  EXPECT_TRUE(TracesInOrder({"IC: Rcvd BIND/VARNEL_WIFI_RESUME_EVENT",
                             "ICP: SetQueryICIndicationPendingTimer:" + std::to_string(Tick()),
                             "IC: BIND/VARNEL_WIFI_RESUME_EVENT - processed"}));
  EXPECT_TRUE(TraceAbsent("ICP: SetQueryICIndicationPendingTimer FAILED"));
  EXPECT_FALSE(AutoApplyTimer().armed) << "cancelled by the suspend, not re-armed here";
}

TEST_F(VendorEventsTest, UnbindCancelsTheTimerAndEndsAPendingIndication) {
  ASSERT_EQ(Run(), 1);
  World().RunFor(5000);
  ASSERT_TRUE(AutoApplyTimer().armed);
  ve7.SCMHandler(13, 4);
  World().RunUntilIdle();
  const std::size_t lists = CountCalls("WifiGetAdapterList");
  Raise(0x104);
  EXPECT_TRUE(TracesInOrder({"ND: VARNEL_WIFI_UNBIND_EVENT"}));
  EXPECT_EQ(CountCalls("WifiGetAdapterList"), lists + 1);
  EXPECT_FALSE(AutoApplyTimer().armed);
  // No indication pending any more: the next resume arms the auto-apply timer again.
  const sim::Ms at = World().Now();
  // After a suspend alone, this resume would arm the pending-indication timer, as the test above
  // shows. The unbind in between has ended that state, so the auto-apply timer is used again.
  Raise(0x452);
  for (const auto& line : Traces())
    EXPECT_EQ(line.text.rfind("ICP: SetQueryICIndicationPendingTimer", 0), std::string::npos);
  EXPECT_EQ(AutoApplyTimer().dueAt, at + 10000);
}

TEST_F(VendorEventsTest, EventsAfterStopAreNotSeen) {
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Stop(), 1);
  Raise(0x100);
  EXPECT_EQ(CountTrace("DORVEXEventCallback - Evt ID: 0x100"), 0u);
  // The vendor side records the event even when nobody receives it. That proves it was raised and
  // reached no callback, which the missing trace alone would not show.
  const auto raised = Wifi().RaisedEvents();
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].deliveredTo, 0);
}

}  // namespace
}  // namespace settingstest
