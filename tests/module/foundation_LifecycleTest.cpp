// VE7Run and VE7Stop in every order, their time-outs, the shut-down sequence, and a reload
// in the same process.
#include <algorithm>
#include <string>

#include "platform/Kernel.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace {

using sim::FaultSpec;

// A suite call that answers only after ms of virtual time.
FaultSpec Delay(sim::Ms ms) {
  FaultSpec spec;
  spec.fail = false;
  spec.delayMs = ms;
  return spec;
}

class LifecycleTest : public testsupport::ModuleTest {
 protected:
  static std::size_t CountStopTraces() {
    return TracesWithText("AutoApply -- Rcvd STOP_AUTO_APPLY_THREAD_EVENT").size();
  }
  // The start-up failure events of the service frame (other trace events are not its own).
  static std::vector<testsupport::TraceEventRecord> StartupEvents() {
    std::vector<testsupport::TraceEventRecord> found;
    for (const auto& e : TraceEvents()) {
      if (e.eventId == 0x46FE0u) found.push_back(e);
    }
    return found;
  }
};

TEST_F(LifecycleTest, RunGivesUpWaitingAfter10000MsButStartupGoesOn) {
  World().InjectFault("WifiGetAdapterList", Delay(15000));
  LoadModule();
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(ve7.Run(), 0);
  EXPECT_EQ(World().Now(), t0 + 10000);
  World().RunFor(10000);
  EXPECT_EQ(Calls("WifiOpenAdapter").size(), 1u);
  EXPECT_EQ(Stop(), 1);
}

TEST_F(LifecycleTest, StopTerminatesAMainThreadHeldInASuiteCall) {
  World().InjectFault("WifiGetAdapterList", Delay(600000));
  LoadModule();
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(ve7.Run(), 0);
  EXPECT_EQ(ve7.Stop(), 0);
  EXPECT_GE(World().Now(), t0 + 15000);
  EXPECT_LE(World().Now(), t0 + 16000);
  World().RunFor(600000);
  // The terminated thread never went on with its start-up, and the stop revoked what it had
  // registered.
  EXPECT_TRUE(Calls("WifiOpenAdapter").empty());
  EXPECT_EQ(Calls("WifiUnregisterEventCallback").size(), 1u);
  EXPECT_EQ(World().Wifi().EventCallbackCount(), 0u);

  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(CallsInOrder({"WifiRegisterEventCallback", "WifiUnregisterEventCallback", "WifiRegisterEventCallback"}));
  EXPECT_EQ(World().Wifi().EventCallbackCount(), 1u);
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(World().Wifi().EventCallbackCount(), 0u);
}

TEST_F(LifecycleTest, StopTerminatesAMainThreadHeldInAHandlerAndStillEndsItsWorkers) {
  World().Wifi().SetPolicy(480, 1);  // the certificate check asks for the connection
  ASSERT_EQ(Run(), 1);
  World().InjectFault("WifiGetConnectionStatus", Delay(600000));
  ASSERT_TRUE(Post(0x404));
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(Stop(), 0);
  EXPECT_GE(World().Now(), t0 + 5000);
  EXPECT_TRUE(TraceAbsent("WM_CERT_EXPIRY_MSG - exit"));
  // Only the main thread was terminated: its workers were asked to stop, and did.
  EXPECT_EQ(Terminations(), 1);
  EXPECT_EQ(EventOps("Local\\ZCFGSVC7_STOP_AUTO_APPLY_THREAD_EVENT").size(), 1u);
  EXPECT_EQ(CountStopTraces(), 1u);

  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(Terminations(), 1);
  EXPECT_EQ(CountStopTraces(), 2u);
}

TEST_F(LifecycleTest, StopBeforeRunAndTwiceAfterItAreHarmless) {
  LoadModule();
  EXPECT_EQ(ve7.Stop(), 0);
  const auto quits = Messages(plat::WM_QUIT);
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_EQ(quits[0].toTid, 0u);
  EXPECT_FALSE(quits[0].delivered);

  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(Stop(), 1);  // the main thread has ended already
  EXPECT_EQ(Calls("WifiUnregisterEventCallback").size(), 1u);
}

TEST_F(LifecycleTest, ASecondRunWhileRunningStartsNoSecondMainThread) {
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(ve7.Run(), 0);
  World().RunUntilIdle();
  EXPECT_EQ(Stdout(), "Service started\n");
  EXPECT_EQ(Calls("WifiRegisterEventCallback").size(), 1u);
  EXPECT_EQ(Stop(), 1);
  // After a stop the module can be started again.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stdout(), "Service started\nService started\n");
  EXPECT_EQ(Stop(), 1);
}

TEST_F(LifecycleTest, ShutDownStopsTheWorkersThenReleasesInOrder) {
  ASSERT_EQ(Run(), 1);
  const std::size_t before = Timeline().size();
  EXPECT_EQ(Stop(), 1);
  const auto all = Timeline();
  const std::vector<std::string> shutdown(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  std::vector<std::string> wanted = {
      "set Local\\ZCFGSVC7_STOP_PROFILE_MONITOR_THREAD_EVENT",
      "set Global\\VARNEL_ZORO_THREAD_SHUTDOWN_EVENT",
      // An apply in progress is aborted before the auto-apply worker is asked to stop.
      "set Local\\ZCFGSVC7_ABORT_APPLY_EVENT",
      "set Local\\ZCFGSVC7_STOP_AUTO_APPLY_THREAD_EVENT",
      "set Local\\ZCFGSVC7_ABORT_APPLY_EVENT",
      "WifiUnregisterEventCallback",
  };
  std::size_t next = 0;
  for (const std::string& label : shutdown) {
    if (next < wanted.size() && label == wanted[next]) ++next;
  }
  EXPECT_EQ(next, wanted.size()) << ::testing::PrintToString(shutdown);
  EXPECT_TRUE(StartupEvents().empty());
}

TEST_F(LifecycleTest, AWorkerThatCannotBeToldToStopIsEndedBeforeItsObjectGoes) {
  ASSERT_EQ(Run(), 1);
  World().InjectFault("OpenEventA:Local\\ZCFGSVC7_STOP_PROFILE_MONITOR_THREAD_EVENT", FaultSpec{});
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(Stop(), 1);
  // No waits for it, and the other workers are stopped as usual.
  EXPECT_LT(World().Now(), t0 + 1000);
  EXPECT_TRUE(TimelineInOrder({"set Global\\VARNEL_ZORO_THREAD_SHUTDOWN_EVENT",
                               "set Local\\ZCFGSVC7_STOP_AUTO_APPLY_THREAD_EVENT", "WifiUnregisterEventCallback"}));
  EXPECT_TRUE(EventOps("Local\\ZCFGSVC7_STOP_PROFILE_MONITOR_THREAD_EVENT").empty());
  EXPECT_EQ(Terminations(), 1);
}

TEST_F(LifecycleTest, StopEndsQuicklyWhenTheWorkersFinish) {
  ASSERT_EQ(Run(), 1);
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(Stop(), 1);
  EXPECT_LT(World().Now(), t0 + 1000);
}

TEST_F(LifecycleTest, AWorkerThatCannotStartOnlyDelaysStartup) {
  // The second thread created is the auto-apply worker (the first is the main thread).
  FaultSpec secondThread;
  secondThread.when = FaultSpec::When::Nth;
  secondThread.n = 2;
  World().InjectFault("CreateThread", secondThread);
  LoadModule();
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(ve7.Run(), 1);
  // Its own 1000 ms start wait, then the common wait of 3 x 1000 ms.
  EXPECT_EQ(World().Now(), t0 + 4000);
  const auto events = StartupEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "Thread start wait timed out");
  EXPECT_EQ(events[0].type, 64u);
  EXPECT_EQ(events[0].eventId, 0x46FE0u);
  World().RunUntilIdle();
  EXPECT_EQ(Stop(), 1);
}

TEST_F(LifecycleTest, WithoutAnyEventTheStartWaitFailsAndTheModuleStillRunsAndStops) {
  // No event can be created: not the start event of VE7Run, not the apply events, not the
  // workers' events. The wait on the workers' missing start events fails.
  World().InjectFault("CreateEventA", FaultSpec{FaultSpec::When::Always});
  LoadModule();
  EXPECT_EQ(ve7.Run(), 0);
  World().RunUntilIdle();
  const auto events = StartupEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "Thread start wait failed");
  EXPECT_EQ(events[0].type, 64u);
  // The message loop runs all the same.
  ASSERT_TRUE(Post(0x400));
  EXPECT_EQ(DebugOutput(), std::vector<std::string>{"Unknown message"});
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(Calls("WifiUnregisterEventCallback").size(), 1u);
}

TEST_F(LifecycleTest, UnloadAndLoadAgainStartsFresh) {
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Stop(), 1);
  UnloadModule();

  // Another machine state for the second life: the mode bit is gone.
  ASSERT_TRUE(World().Reg().DeleteValue("HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration", "FeatureSet1"));
  const std::size_t callsBefore = Calls().size();
  LoadModule();
  ASSERT_EQ(Run(), 1);
  const auto calls = Calls();
  std::vector<std::string> second;
  for (std::size_t i = callsBefore; i < calls.size(); ++i) second.push_back(calls[i].function);
  // The suite libraries were loaded again and the provider registered again; the adapter
  // and the settings are new.
  EXPECT_NE(std::find(second.begin(), second.end(), "RegisterEvTrace"), second.end());
  EXPECT_NE(std::find(second.begin(), second.end(), "WifiOpenAdapter"), second.end());
  ASSERT_TRUE(Post(0x405));
  EXPECT_TRUE(TracesInOrder({"WM_CTRL_CHANGED_MSG - enter", "SwitchToSolvane7Mode( )"}));
  EXPECT_EQ(Stop(), 1);
}

}  // namespace
