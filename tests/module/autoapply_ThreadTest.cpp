// The auto-apply worker's wait: timer expiries, the user's automatic-connection setting, the
// profile-database event and the stop event.
#include <optional>
#include <string>
#include <vector>

#include "autoapply_World.h"
#include "platform/Kernel.h"

namespace autoapplytest {
namespace {

class ThreadTest : public AutoApplyTest {
 protected:
  void HomeInRange() {
    AddProfile(Profile("Home", "HomeNet"));
    AddNetwork(Network("HomeNet"));
  }
};

TEST_F(ThreadTest, WithAutomaticConnectionOffTimerExpiriesAreOnlyTraced) {
  HomeInRange();
  Wifi().SetUserSetting("alice", 201, 1);
  ASSERT_EQ(Run(), 1);
  World().RunFor(kFirstPassMs + 2 * kPassPeriodMs);
  EXPECT_EQ(CountTrace("AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT"), 3u);
  EXPECT_TRUE(TraceAbsent("InitiateAutoConnection -- Begin"));
  EXPECT_TRUE(Calls("WifiNotifyAutoApply").empty());
  EXPECT_TRUE(Calls("WiFiCmdApplyProfile").empty());
}

TEST_F(ThreadTest, TheProfileDatabaseEventNeverStartsAPass) {
  HomeInRange();
  ASSERT_EQ(Run(), 1);
  // No timer: only the event wakes the worker.
  ASSERT_EQ(ve7.SetAutoApplyTimer(-1, 0), 1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(World().SetNamedEvent(kProfileDbEvent));
    World().RunFor(1000);
  }
  World().RunFor(3 * kPassPeriodMs);
  EXPECT_EQ(CountTrace("AutoApply -- Rcvd AUTO_APPLY_PROFILE_DB_EVENT"), 3u);
  // Reset after each wake, so one signal gives one wake.
  const auto ops = EventOps(kProfileDbEvent);
  std::vector<std::string> kinds;
  for (const auto& op : ops) kinds.push_back(op.op);
  EXPECT_EQ(kinds, (std::vector<std::string>{"set", "reset", "set", "reset", "set", "reset"}));
  EXPECT_TRUE(TraceAbsent("InitiateAutoConnection -- Begin"));
  EXPECT_TRUE(Calls("WifiNotifyAutoApply").empty());
}

TEST_F(ThreadTest, TheStopEventWinsOverATimerExpiryThatCameAtTheSameTime) {
  HomeInRange();
  AnswerAll(sim::ApplyOutcome::Nothing);
  ASSERT_EQ(Run(), 1);
  // The first pass waits 5000 ms for an answer that never comes; meanwhile the timer expires
  // again and the stop event is set.
  World().RunFor(kFirstPassMs + 100);
  ASSERT_EQ(CountTrace("AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT"), 1u);
  ASSERT_EQ(ve7.SetAutoApplyTimer(500, kPassPeriodMs), 1);
  World().RunFor(1000);
  ASSERT_TRUE(World().SetNamedEvent(kStopEvent));
  World().RunFor(10000);

  // The stop request ends the pass's wait; then the stop event wins over the expired timer.
  EXPECT_TRUE(
      TracesInOrder({"AutoApply -- Profile Home - Rcvd ABORT_APPLY.", "ApplyAndWait -- End -- Profile Home, RetVal 2",
                     "AutoApply -- Rcvd STOP_AUTO_APPLY_THREAD_EVENT"}));
  EXPECT_EQ(CountTrace("AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT"), 1u);
  EXPECT_EQ(PassSignals(1030), 1u);
  // The worker cancelled the timer on its way out.
  for (const auto& timer : World().Timers()) EXPECT_FALSE(timer.armed && timer.periodMs == kPassPeriodMs);
}

TEST_F(ThreadTest, AStopDuringAPassEndsItsWaitsSoTheWorkerEndsInTime) {
  // Home (the last profile) and Cafe are in range and never answered.
  sim::WifiProfile home = Profile("Home", "HomeNet");
  AddProfile(home);
  AddProfile(Profile("Cafe", "CafeNet"));
  AddNetwork(Network("HomeNet", 1));
  AddNetwork(Network("CafeNet", 2));
  SetLastApplied(home);
  AnswerAll(sim::ApplyOutcome::Nothing);
  ASSERT_EQ(Run(), 1);
  // The shut-down comes while the pass is still signalling its start, before it resets the
  // abort event: the abort set at shut-down is lost, the stop request is not.
  sim::FaultSpec slowSignal = Delay(200);
  slowSignal.when = sim::FaultSpec::When::Once;
  World().InjectFault("WifiNotifyAutoApply", slowSignal);
  World().RunFor(kFirstPassMs + 100);
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(Stop(), 1);
  EXPECT_LT(World().Now() - t0, 1000u);
  EXPECT_TRUE(
      TracesInOrder({"AutoApply -- Profile Home - Rcvd ABORT_APPLY.", "ApplyAndWait -- End -- Profile Home, RetVal 2",
                     "AutoApply -- Profile Cafe - Rcvd ABORT_APPLY.", "ApplyAndWait -- End -- Profile Cafe, RetVal 2",
                     "AutoApply -- Rcvd STOP_AUTO_APPLY_THREAD_EVENT"}));
  EXPECT_EQ(PassSignals(1031), 1u);
  EXPECT_TRUE(Calls("WiFiCmdApplyProfile").empty()) << "the stop came before either apply: neither profile is applied";
  // The worker ended on its own, so the adapter lock is free for the host's next request.
  std::uint32_t status = 77;
  const sim::Ms t1 = World().Now();
  EXPECT_EQ(ve7.DisconnectFromWLAN(&status), 0);
  EXPECT_EQ(World().Now(), t1);
  EXPECT_EQ(status, 0u);
}

// Asked to stop in its apply wait, the worker holds the adapter lock, so the stop gives it
// only a moment. It ends its pass within it and signals its end, but its thread's exit then
// waits for the loader lock, which another thread holds for a while (a library's load). It is
// in its exit, not in a call: the stop waits for it and does not terminate it (terminated
// there, on Windows, it would take the loader lock with it, and no thread of the process
// could start or end again).
TEST_F(ThreadTest, AWorkerInItsThreadsExitAtTheStopIsWaitedForNotTerminated) {
  HomeInRange();
  AnswerAll(sim::ApplyOutcome::Nothing);
  ASSERT_EQ(Run(), 1);
  World().RunFor(kFirstPassMs + 100);
  ASSERT_EQ(AppliedNames(), std::vector<std::string>{"Home"});
  const sim::Ms stopAt = World().Now();
  // Woken by the stop, the worker stays under the lock for 30 ms more (its pass's last trace
  // answers late); the two monitors end at once.
  sim::FaultSpec lateTrace = Delay(30);
  lateTrace.when = sim::FaultSpec::When::Once;
  World().InjectFault("EvTraceCustomLog", lateTrace, sim::FaultScope{"autoapply", stopAt, std::nullopt});
  World().SpawnThread("loading", [] {
    plat::Sleep(10);
    const sim::World::LoaderScope loader(sim::W());
    plat::Sleep(200);
  });
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(Terminations(), 0);
  EXPECT_TRUE(TracesInOrder({"AutoApply -- Profile Home - Rcvd ABORT_APPLY.", "-----Exiting MatchFound----",
                             "AutoApply -- Rcvd STOP_AUTO_APPLY_THREAD_EVENT"}));
  // Nothing of the run is left behind: the next start runs as the first did.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stop(), 1);
}

TEST_F(ThreadTest, WithoutAnActiveSessionAtStartTheWorkerArmsNoTimer) {
  HomeInRange();
  World().Sess().LogOff(1);
  ASSERT_EQ(Run(), 1);
  World().RunFor(3 * kPassPeriodMs);
  EXPECT_TRUE(TraceAbsent("Retrieving preferred profile list!"));
  EXPECT_TRUE(TraceAbsent("AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT"));
  EXPECT_TRUE(TracesInOrder({"WTSGetSessionCount -- Active sessions dwSessions 0"}));
}

TEST_F(ThreadTest, AtStartTheWorkerReadsTheCandidatesAndArmsTheTimer) {
  HomeInRange();
  ASSERT_EQ(Run(), 1);
  EXPECT_TRUE(
      TracesInOrder({"WTSGetSessionCount -- Active session name Console",
                     "WTSGetSessionCount -- Active sessions dwSessions 1", "Retrieving preferred profile list!"}));
  EXPECT_TRUE(Calls("WiFiCmdApplyProfile").empty());
  bool armed = false;
  for (const auto& timer : World().Timers()) {
    armed = armed || (timer.armed && timer.periodMs == kPassPeriodMs && timer.dueAt == World().Now() + kFirstPassMs);
  }
  EXPECT_TRUE(armed);
}

TEST_F(ThreadTest, OutsideSolvane7ModeTheWorkerArmsNoTimer) {
  HomeInRange();
  ImportRegistry(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration]\n"
      "\"FeatureSet1\"=dword:00000000\n");
  ASSERT_EQ(Run(), 1);
  World().RunFor(3 * kPassPeriodMs);
  EXPECT_TRUE(TracesInOrder({"Retrieving preferred profile list!"}));
  EXPECT_TRUE(TraceAbsent("AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT"));
}

TEST_F(ThreadTest, ShutDownEndsTheWorkerAndClosesItsEvents) {
  HomeInRange();
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Stop(), 1);
  EXPECT_TRUE(TracesInOrder({"AutoApply -- Rcvd STOP_AUTO_APPLY_THREAD_EVENT"}));
  EXPECT_FALSE(World().NamedObjectExists(kStopEvent));
  EXPECT_FALSE(World().NamedObjectExists(kLinkUpEvent));
  // Nobody was signalling it when the stop ended: closed by the stop, not kept to unload.
  EXPECT_FALSE(World().NamedObjectExists(kProfileDbEvent));
}

}  // namespace
}  // namespace autoapplytest
