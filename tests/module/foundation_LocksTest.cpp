// Locks and lifetimes: the main thread never waits behind an automatic-connection pass, a
// stop ends every wait of the module promptly, and nothing is used after its owner let go.
#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "autoapply_World.h"
#include "platform/Kernel.h"
#include "sim/world/NativeWlanService.h"

namespace autoapplytest {
namespace {

constexpr std::int32_t kBindEvent = 0x103;
constexpr std::int32_t kUnbindEvent = 0x104;
constexpr std::int32_t kConnectionCheckEvent = 0x405;

class LocksTest : public AutoApplyTest {
 protected:
  // Workers whose end a shut-down could not tell, so that it kept their objects.
  static std::size_t KeptWorkers() {
    std::size_t kept = 0;
    for (const std::string& text : TraceTexts()) {
      kept += text.rfind("Worker thread ", 0) == 0 &&
                      text.find(": its end cannot be told; its object is kept") != std::string::npos
                  ? 1u
                  : 0u;
    }
    return kept;
  }
};

// ---- the main thread is never held up behind a pass -------------------------------------

struct MainThreadTrigger {
  const char* name;
  std::function<void()> world;   // the world before start-up
  std::function<void()> arrive;  // what reaches the main thread during the apply wait
};

void PrintTo(const MainThreadTrigger& trigger, std::ostream* os) { *os << trigger.name; }

class TriggerDuringApplyWaitTest : public LocksTest, public ::testing::WithParamInterface<MainThreadTrigger> {};

TEST_P(TriggerDuringApplyWaitTest, TheLinkUpStillEndsTheWaitAndTheProfileIsRecorded) {
  HomeAndCafe();
  Answer("Home", sim::ApplyOutcome::LinkUp, 1500);
  if (GetParam().world) GetParam().world();
  ASSERT_EQ(Run(), 1);
  // The pass applies Home at its start and waits; the trigger arrives 510 ms into the wait,
  // the link 990 ms later.
  World().Schedule(kFirstPassMs + 510, GetParam().arrive);
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 20000)) << ::testing::PrintToString(Timeline());
  EXPECT_TRUE(TracesInOrder({"AutoApply -- Profile Home - Rcvd LINK_UP.", "WifiSetLastProfile Home",
                             "ApplyAndWait -- End -- Profile Home, RetVal 0"}));
  EXPECT_TRUE(TraceAbsent("AutoApply -- Profile Home - Wait timed out."));
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Home"});
  EXPECT_EQ(LastProfilesSet(), std::vector<std::string>{"Home"});
  // On time: a toggle held back behind the pass does not hold up the messages behind it.
  EXPECT_EQ(TimeOfTrace("AutoApply -- Profile Home - Rcvd LINK_UP.") - TimeOfCall("WiFiCmdApplyProfile"), 1500u);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, TriggerDuringApplyWaitTest,
    ::testing::Values(
        MainThreadTrigger{"Bind", nullptr, [] { sim::W().Wifi().RaiseEvent(kBindEvent); }},
        MainThreadTrigger{"Unbind", nullptr, [] { sim::W().Wifi().RaiseEvent(kUnbindEvent); }},
        MainThreadTrigger{"ConnectionCheckWithCertificatePolicy", [] { sim::W().Wifi().SetPolicy(480, 1); },
                          [] { sim::W().Wifi().RaiseEvent(kConnectionCheckEvent); }},
        MainThreadTrigger{"ConnectionCheckWithConnectivityPolicy", [] { sim::W().Wifi().SetSetting(209, 1); },
                          [] { sim::W().Wifi().RaiseEvent(kConnectionCheckEvent); }},
        MainThreadTrigger{"ModeToggle", nullptr, [] { sim::W().SetNamedEvent("Global\\KESTO_XP_REG_MON_EVENT"); }}),
    [](const ::testing::TestParamInfo<MainThreadTrigger>& testInfo) { return std::string(testInfo.param.name); });

TEST_F(LocksTest, AToggleDeferredBehindAPassRunsOnceThePassHasEnded) {
  HomeAndCafe();
  Answer("Home", sim::ApplyOutcome::LinkUp, 1500);
  ASSERT_EQ(Run(), 1);
  World().Schedule(kFirstPassMs + 500, [] { sim::W().SetNamedEvent("Global\\KESTO_XP_REG_MON_EVENT"); });
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 20000));
  World().RunFor(1000);
  // The switch ran after the pass, once, and did what it always does.
  EXPECT_TRUE(TracesInOrder({"ApplyAndWait -- End -- Profile Home, RetVal 0", "WM_CTRL_CHANGED_MSG - enter",
                             "SwitchToNonSolvane7Mode( )", "WM_CTRL_CHANGED_MSG - exit"}));
  EXPECT_EQ(CountTrace("WM_CTRL_CHANGED_MSG - enter"), 1u);
  EXPECT_EQ(EventOps("Global\\VARNEL_XP_REG_MON_DONE_EVENT").size(), 1u);
  EXPECT_EQ(Calls("WifiDisconnect").size(), 1u);
}

// ---- a stop ends every wait; termination is the last resort ------------------------------

sim::FaultSpec SlowOnce(sim::Ms ms) {
  sim::FaultSpec fault = Delay(ms);
  fault.when = sim::FaultSpec::When::Once;
  return fault;
}

TEST_F(LocksTest, AStopDuringASlowScanAppliesNothingMoreAndARestartRunsPasses) {
  HomeAndCafe();
  Answer("Home", sim::ApplyOutcome::LinkUp, 300);
  ASSERT_EQ(Run(), 1);
  World().InjectFault("WifiGetScanList", SlowOnce(3000));
  World().RunFor(kFirstPassMs + 100);  // the pass is inside the scan call
  ASSERT_EQ(PassSignals(1030), 1u);
  // The worker is still in the scan when the stop returns: not every thread has ended.
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Terminations(), 0);
  World().RunFor(3000);
  // Back from the scan, the stopping worker applied nothing.
  EXPECT_TRUE(AppliedNames().empty());

  ASSERT_EQ(Run(), 1);
  ASSERT_TRUE(RunUntilPassesEnded(2)) << ::testing::PrintToString(Timeline());
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Home"});
  EXPECT_EQ(LastProfilesSet(), std::vector<std::string>{"Home"});
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(Terminations(), 0);
}

TEST_F(LocksTest, AWorkerInACallUnderTheAdapterLockPastTheStopIsNotTerminatedNorSaidEndedAndARestartReachesTheAdapter) {
  HomeAndCafe();
  Answer("Home", sim::ApplyOutcome::LinkUp, 300);
  ASSERT_EQ(Run(), 1);
  World().InjectFault("WifiGetScanList", SlowOnce(20000));
  World().RunFor(kFirstPassMs + 100);
  const sim::Ms t0 = World().Now();
  // The worker still runs: the stop does not say it ended every thread.
  EXPECT_EQ(Stop(), 0);
  EXPECT_LT(World().Now(), t0 + 5000);
  EXPECT_EQ(Terminations(), 0);

  // The new worker's first pass waits for the lock until the old call returns, then connects.
  ASSERT_EQ(Run(), 1);
  ASSERT_TRUE(RunUntilPassesEnded(2, 40000)) << ::testing::PrintToString(Timeline());
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Home"});
  EXPECT_EQ(LastProfilesSet(), std::vector<std::string>{"Home"});
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(Terminations(), 0);
}

// The main thread is in a slow outside call under a lock of the module when the stop's wait
// ends, and another thread waits for that lock. Terminated, it would take the lock with it
// for the rest of the load; it is left to end by itself instead.
struct MainThreadUnderLock {
  const char* name;
  const char* slowCall;                    // answers 20 s late, once
  std::uint32_t message;                   // posted to the main thread to make it take the lock and make the call
  std::int32_t vendorEvent;                // or this event raised
  const char* inCall;                      // the trace of the main thread inside it
  void (*waitForLock)(const Sv7Exports&);  // another thread then waits for the same lock
  bool (*waiterDone)();                    // whether the waiter got past it (null: nothing to see)
};

std::atomic<bool> g_connectReturned{false};

void PrintTo(const MainThreadUnderLock& c, std::ostream* os) { *os << c.name; }

class MainThreadUnderLockTest : public LocksTest, public ::testing::WithParamInterface<MainThreadUnderLock> {};

TEST_P(MainThreadUnderLockTest, TheStopLeavesItToEndByItselfAndTheModuleRunsAgainOnceItHas) {
  const MainThreadUnderLock& c = GetParam();
  ASSERT_EQ(Run(), 1);
  const std::size_t inCall = TracesWithText(c.inCall).size();
  sim::FaultSpec slow = Delay(20000);
  slow.when = sim::FaultSpec::When::Once;
  World().InjectFault(c.slowCall, slow);
  if (c.message != 0) {
    ASSERT_TRUE(Post(c.message));
  } else {
    World().Wifi().RaiseEvent(c.vendorEvent);
  }
  World().RunFor(100);
  ASSERT_EQ(TracesWithText(c.inCall).size(), inCall + 1) << ::testing::PrintToString(Timeline());
  g_connectReturned = false;
  c.waitForLock(ve7);
  World().RunFor(100);

  const std::uint32_t mainThread = MainThreadId();
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(ve7.Stop(), 0);
  EXPECT_LE(World().Now(), t0 + 5100);
  EXPECT_EQ(Terminations(), 0);
  EXPECT_EQ(TracesWithText("VE7Stop: the main thread " + std::to_string(mainThread) +
                           " is still in a call under a lock of the module; it ends by itself")
                .size(),
            1u);
  // It may still call in: the module stays loaded, and no second main thread starts beside it.
  EXPECT_EQ(TracesWithText("VE7Stop: the run may still call into the module; it stays loaded").size(), 1u);
  EXPECT_EQ(ve7.Run(), 0);

  // The call returns: the main thread gives the lock to its waiter and finishes its shut-down.
  World().RunFor(20000);
  if (c.waiterDone != nullptr) {
    EXPECT_TRUE(c.waiterDone()) << ::testing::PrintToString(Timeline());
  }
  for (const std::string& text : TraceTexts()) {
    EXPECT_EQ(text.find("it cannot be taken again until the module is reloaded"), std::string::npos) << text;
  }
  EXPECT_EQ(sim::NativeWlan().Registrations(), 0u);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stop(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    LocksTest, MainThreadUnderLockTest,
    ::testing::Values(
        // A mode toggle disconnects under the adapter lock; the host's connect request waits.
        MainThreadUnderLock{"AdapterLock", "WifiDisconnect", 0x405, 0, "WM_CTRL_CHANGED_MSG - enter",
                            [](const Sv7Exports& exports) {
                              sim::W().SpawnThread("host-connect", [exports] {
                                std::uint32_t status = 0;
                                exports.ConnectToProfile("Home", 1, &status);
                                g_connectReturned = true;
                              });
                            },
                            [] { return g_connectReturned.load(); }},
        // A bind rebuilds the adapter's list under the NetDetect lock; a native notification's
        // handler waits, and the revocation of the notifications waits for that handler.
        MainThreadUnderLock{"NetDetectLock", "WifiCmdInitProfMgr", 0, kBindEvent,
                            "ND: UpdateProfilesInDriver():Entering BuildAutoConnectCapabilitySet",
                            [](const Sv7Exports&) {
                              sim::NativeNotification disconnected;
                              disconnected.source = 0x10;
                              disconnected.code = 10;
                              disconnected.guid = sim::NativeWlanService::DefaultGuid();
                              sim::NativeWlan().Notify(disconnected);
                            },
                            nullptr}),
    [](const ::testing::TestParamInfo<MainThreadUnderLock>& param) { return std::string(param.param.name); });

// The stop comes while the main thread is still in a slow call before it takes its messages,
// so its WM_QUIT goes to nobody. Once that call returns, the main thread skips the rest of its
// start-up and its message loop, and ends within the stop's wait.
TEST_F(LocksTest, AStopBeforeTheMainThreadTakesItsMessagesEndsItsStartUpAtItsNextStep) {
  sim::FaultSpec slowCom = Delay(12000);
  slowCom.when = sim::FaultSpec::When::Once;
  World().InjectFault("CoInitializeEx", slowCom);
  LoadModule();
  EXPECT_EQ(ve7.Run(), 0);  // start-up outlasts the start's wait
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(ve7.Stop(), 1) << ::testing::PrintToString(Timeline());
  EXPECT_LT(World().Now(), t0 + 5000);
  EXPECT_EQ(Terminations(), 0);
  // Nothing of start-up after the adapter's choice ran: no setting was read.
  EXPECT_TRUE(Calls("WifiGetSettingDword").empty());
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stop(), 1);
}

TEST_F(LocksTest, TheUnloadDuringALongNativeNotificationLeavesTheAdapterLockToItsHolder) {
  HomeAndCafe();
  Answer("Home", sim::ApplyOutcome::LinkUp, 300);
  sim::FaultScope nativeService;
  nativeService.thread = "wlansvc";
  World().InjectFault("WifiCmdInitProfMgr", Delay(600000), nativeService);
  ASSERT_EQ(Run(), 1);
  ASSERT_TRUE(RunUntilPassesEnded(1));
  ASSERT_EQ(TracesWithText("Currently connected to  CurrentProfile Home").size(), 1u);
  (void)Stop();
  UnloadModule();
  for (const sim::JournalEntry& report : World().VerifierReports())
    EXPECT_EQ(report.text.find("DeleteCriticalSection"), std::string::npos) << report.text;
}

// A worker that is not under the adapter lock and still in an outside call when the stop's
// budget is spent is terminated; what its procedure had open is closed for it.
struct StuckMonitor {
  const char* name;
  const char* slowCall;
  const char* wakeEvent;
  std::vector<std::string> itsEvents;
};

void PrintTo(const StuckMonitor& monitor, std::ostream* os) { *os << monitor.name; }

class StuckMonitorTest : public LocksTest, public ::testing::WithParamInterface<StuckMonitor> {};

TEST_P(StuckMonitorTest, TerminatedPastTheBudgetItsHandlesAreClosedAndARestartServes) {
  ASSERT_EQ(Run(), 1);
  World().InjectFault(GetParam().slowCall, Delay(600000));
  ASSERT_TRUE(World().SetNamedEvent(GetParam().wakeEvent));
  World().RunFor(100);  // the monitor is inside the call
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(Stop(), 1);
  EXPECT_LT(World().Now(), t0 + 5000);
  EXPECT_EQ(Terminations(), 1);
  for (const std::string& event : GetParam().itsEvents) EXPECT_FALSE(World().NamedObjectExists(event)) << event;
  World().ClearFaults();

  ASSERT_EQ(Run(), 1);
  for (const std::string& event : GetParam().itsEvents) EXPECT_TRUE(World().NamedObjectExists(event)) << event;
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(Terminations(), 1);
}

TEST_F(LocksTest, ATerminatedMonitorWhoseEndCouldNotBeToldHasItsHandlesClosedWhenItIsFreed) {
  ASSERT_EQ(Run(), 1);
  World().InjectFault("WifiIsAssetTrackingSupported", Delay(600000));
  ASSERT_TRUE(World().SetNamedEvent("Global\\VARNEL_ASSET_TRACKING_PROMPT"));
  World().RunFor(100);
  // At the end of the stop's budget the monitor is found running, is terminated, and the
  // wait for its end fails: its object is kept.
  const sim::Ms budgetEnd = World().Now() + 4000;
  World().InjectFault("WaitForSingleObject", sim::FaultSpec{sim::FaultSpec::When::Nth, 2},
                      sim::FaultScope{"", budgetEnd, budgetEnd});
  // Its end could not be told: the stop does not say every thread has ended.
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Terminations(), 1);
  ASSERT_EQ(KeptWorkers(), 1u);
  World().ClearFaults();
  // The next start frees it; once that run has stopped too, no handle of either is left.
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Stop(), 1);
  EXPECT_FALSE(World().NamedObjectExists("Global\\VARNEL_ASSET_TRACKING_PROMPT"));
  EXPECT_FALSE(World().NamedObjectExists("Global\\KESTO_XP_REG_MON_EVENT"));
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, StuckMonitorTest,
    ::testing::Values(
        StuckMonitor{"RegistryMonitor",
                     "WifiIsAssetTrackingSupported",
                     "Global\\VARNEL_ASSET_TRACKING_PROMPT",
                     {"Global\\VARNEL_ZORO_THREAD_SHUTDOWN_EVENT", "Global\\KESTO_XP_REG_MON_EVENT",
                      "Global\\VARNEL_ASSET_TRACKING_PROMPT"}},
        StuckMonitor{"ProfileMonitor",
                     "WifiGetCurrentProfile",
                     "Global\\VARNEL_WLAN_PROFILE_DELETE_EVENT",
                     {"Global\\VARNEL_WLAN_PROFILE_UPDATE_EVENT", "Global\\VARNEL_WLAN_PROFILE_DELETE_EVENT",
                      "Global\\VARNEL_WLAN_NETWORK_EXCLUDE_EVT", "Local\\ZCFGSVC7_STOP_PROFILE_MONITOR_THREAD_EVENT"}}),
    [](const ::testing::TestParamInfo<StuckMonitor>& testInfo) { return std::string(testInfo.param.name); });

// A log-on whose profile-manager opens each answer late is in its capability build when the
// stop comes: it gives up at its next step instead of holding the host's request past the
// stop, and nothing of the list is taken for gone because of it.
TEST_F(LocksTest, ALogOnInSlowWorkWhenTheStopComesEndsAtItsNextStep) {
  ASSERT_EQ(Run(), 1);
  sim::FaultScope scm;
  scm.thread = "scm";
  sim::FaultSpec late = Delay(3000);
  late.when = sim::FaultSpec::When::Always;
  World().InjectFault("WifiCmdInitProfMgr", late, scm);
  std::atomic<bool> returned{false};
  World().SpawnThread("scm", [this, &returned] {
    ve7.SCMHandler(14, 5);  // session log-on
    returned = true;
  });
  World().RunFor(100);
  ASSERT_EQ(TracesWithText("ND: UpdateProfilesInDriver():Entering BuildAutoConnectCapabilitySet").size(), 2u);
  EXPECT_EQ(Stop(), 1);
  // The stop waited for the open under way (the log-on holds the NetDetect lock); no other
  // one is made.
  EXPECT_TRUE(returned.load());
  World().ClearFaults();
  World().RunUntilIdle();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(TracesWithText("ReadUserSettings -- m_dwAutoConnect 0").size(), 1u) << "only the start-up's";
}

// ---- nothing is used after its owner let go ------------------------------------------------

TEST_F(LocksTest, ALogOnReadingTheSettingsAcrossShutDownUsesAnObjectStillAlive) {
  ASSERT_EQ(Run(), 1);
  World().InjectFault("WifiGetSettingDword", SlowOnce(3000));
  World().SpawnThread("scm", [this] { ve7.SCMHandler(14, 5); });  // session log-on
  World().RunFor(100);                                            // the log-on is reading the user setting
  EXPECT_EQ(Stop(), 1);
  World().RunFor(5000);  // the read returns into the settings object
  EXPECT_TRUE(TracesInOrder({"ASTK: WTS_SESSION_LOGON:1", "ReadUserSettings -- m_dwAutoConnect 0"}));

  // A stopped module makes no settings object, so nothing waits for updates.
  const auto qcEvents = [] {
    std::size_t n = 0;
    for (const auto& e : TraceEvents()) n += e.eventId == 0x46FE1u ? 1 : 0;
    return n;
  };
  const std::size_t before = qcEvents();
  ve7.SCMHandler(14, 6);  // session log-off
  World().RunUntilIdle();
  EXPECT_EQ(qcEvents(), before);
  EXPECT_FALSE(World().NamedObjectExists("Global\\VARNEL_SETTINGS_UPDATE_EVENT"));
  // Without one the single-sign-on profiles are put back, as for an absent object.
  EXPECT_TRUE(TracesInOrder({"ND: WTS_SESSION_LOGOFF:1"}));
}

TEST_F(LocksTest, AMainThreadTerminatedWhileUnregisteringTheSettingsWaitLeavesItUnregisteredOnce) {
  ASSERT_EQ(Run(), 1);
  // A settings update is reading the new values, slowly, when the stop comes: the shut-down
  // waits in the unregistration for that callback until VE7Stop terminates it.
  World().InjectFault("WifiGetSettingDword", SlowOnce(20000));
  ASSERT_TRUE(World().SetNamedEvent("Global\\VARNEL_SETTINGS_UPDATE_EVENT"));
  World().RunFor(600);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Terminations(), 1);
  // The callback ends on the object it was given, still alive.
  World().RunFor(30000);
  EXPECT_TRUE(TracesInOrder(
      {"IT or User settings updated. Updating local copy of Settings.", "ASTK: VARNEL_SETTINGS_UPDATE_EVENT"}));
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Stop(), 1);
}

TEST_F(LocksTest, AfterTheMainThreadEndedNothingIsPostedToItsId) {
  ASSERT_EQ(Run(), 1);
  const std::uint32_t mainThread = MainThreadId();
  ASSERT_EQ(Stop(), 1);
  EXPECT_EQ(Stop(), 1);
  ve7.SCMHandler(1, 0);  // a stop request
  World().Wifi().RaiseEvent(0x100);
  World().RunUntilIdle();
  std::size_t afterEnd = 0;
  for (const sim::PostedMessage& m : Messages())
    afterEnd += m.toTid == mainThread && m.message == plat::WM_QUIT ? 1 : 0;
  EXPECT_EQ(afterEnd, 1u);  // only the first VE7Stop's
  for (const sim::PostedMessage& m : Messages(0x403)) EXPECT_NE(m.toTid, mainThread);
}

TEST_F(LocksTest, AFailedWaitOnAWorkerIsNotTakenForItsEnd) {
  ASSERT_EQ(Run(), 1);
  World().InjectFault("WaitForSingleObject", sim::FaultSpec{sim::FaultSpec::When::Always});
  ve7.Stop();
  World().RunUntilIdle();
  World().ClearFaults();
  // Not one of the three workers was taken for ended, nor terminated: their objects were
  // kept for the threads, which ended by themselves.
  EXPECT_EQ(KeptWorkers(), 3u);
  EXPECT_EQ(Terminations(), 0);
  // The next start frees them and starts afresh.
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(Terminations(), 0);
}

TEST_F(LocksTest, AProfileDatabaseEventThatCannotBeResetDoesNotMakeTheWorkerSpin) {
  ASSERT_EQ(Run(), 1);
  World().InjectFault("ResetEvent:" + std::string(kProfileDbEvent), sim::FaultSpec{sim::FaultSpec::When::Always});
  // Another process resets the event after a while, as a spinning worker would never let
  // the world go idle.
  std::size_t wakes = 0;
  World().SetJournalObserver([&wakes](const sim::JournalEntry& entry) {
    if (entry.kind == "trace" && entry.text.find("Rcvd AUTO_APPLY_PROFILE_DB_EVENT") != std::string::npos &&
        ++wakes == 50) {
      sim::W().ResetNamedEvent(kProfileDbEvent);
    }
  });
  ASSERT_TRUE(World().SetNamedEvent(kProfileDbEvent));
  World().RunUntilIdle();
  World().SetJournalObserver(nullptr);
  EXPECT_EQ(CountTrace("AutoApply -- Rcvd AUTO_APPLY_PROFILE_DB_EVENT"), 1u);
  EXPECT_EQ(CountTrace("AutoApply -- AUTO_APPLY_PROFILE_DB_EVENT cannot be reset; no longer waited on"), 1u);
  World().ClearFaults();
  EXPECT_EQ(Stop(), 1);
  EXPECT_TRUE(TracesInOrder({"AutoApply -- Rcvd STOP_AUTO_APPLY_THREAD_EVENT"}));
}

TEST_F(LocksTest, TheUnloadAfterAStopThatTerminatedTheMainThreadCallsNothingOfTheSuite) {
  World().Wifi().SetPolicy(480, 1);
  ASSERT_EQ(Run(), 1);
  World().InjectFault("WifiGetConnectionStatus", Delay(600000));
  ASSERT_TRUE(Post(0x404));
  EXPECT_EQ(Stop(), 0);
  // The stop itself released what the terminated thread left: the unload, under the loader
  // lock, has nothing left to revoke, waits for nothing and terminates nothing.
  EXPECT_EQ(World().Wifi().EventCallbackCount(), 0u);
  EXPECT_EQ(sim::NativeWlan().Registrations(), 0u);
  const std::size_t calls = Calls().size();
  const sim::Ms before = World().Now();
  const int terminations = Terminations();
  UnloadModule();
  EXPECT_EQ(Calls().size(), calls);
  EXPECT_EQ(World().Now(), before);
  EXPECT_EQ(Terminations(), terminations);
}

TEST_F(LocksTest, ASettingsUpdateStillRunningWhenTheMainThreadIsTerminatedEndsBeforeTheUnload) {
  World().Wifi().SetPolicy(480, 1);
  ASSERT_EQ(Run(), 1);
  // The main thread is stuck in a status query when the stop comes, so it never unregisters
  // the settings wait itself; a settings update is meanwhile reading the new values, slowly,
  // and then loads a library (the user's impersonation), which takes the loader lock.
  World().InjectFault("WifiGetConnectionStatus", Delay(600000));
  ASSERT_TRUE(Post(0x404));
  World().InjectFault("WifiGetSettingDword", SlowOnce(20000));
  ASSERT_TRUE(World().SetNamedEvent("Global\\VARNEL_SETTINGS_UPDATE_EVENT"));
  World().RunFor(600);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Terminations(), 1);
  // The stop waited for the callback, outside the loader lock.
  EXPECT_TRUE(TracesInOrder(
      {"IT or User settings updated. Updating local copy of Settings.", "ASTK: VARNEL_SETTINGS_UPDATE_EVENT"}));
  World().ClearFaults();
  // Under the loader lock nothing is left to wait for (a wait there for a callback that needs
  // the lock is a deadlock the world reports).
  const sim::Ms before = World().Now();
  UnloadModule();
  EXPECT_EQ(World().Now(), before);
  EXPECT_EQ(Terminations(), 1);
}

TEST_F(LocksTest, ANativeNotificationAfterTheMainThreadWasTerminatedReachesAHandlerStillAlive) {
  World().Wifi().SetPolicy(480, 1);
  ASSERT_EQ(Run(), 1);
  World().InjectFault("WifiGetConnectionStatus", Delay(600000));
  ASSERT_TRUE(Post(0x404));
  // The wait for the terminated main thread fails, so the stop cannot release what it left:
  // the notification registration stays with the native service.
  sim::FaultScope host;
  host.thread = "test";
  World().InjectFault("WaitForSingleObject", sim::FaultSpec{sim::FaultSpec::When::Nth, 2, true, 6}, host);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Terminations(), 1);
  World().ClearFaults();
  ASSERT_EQ(sim::NativeWlan().Registrations(), 1u);
  // The native service calls the handler on its own thread, after its registrar's stack is gone.
  sim::NativeNotification profileChange;
  profileChange.source = 0x8;
  profileChange.code = 15;
  profileChange.guid = sim::NativeWlanService::DefaultGuid();
  sim::NativeWlan().Notify(profileChange);
  World().RunUntilIdle();
  EXPECT_EQ(TracesWithText("Received wlan_notification_acm_profile_change event").size(), 1u);
  // The next start revokes the leftover registration before it registers afresh.
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(sim::NativeWlan().Registrations(), 1u);
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(sim::NativeWlan().Registrations(), 0u);
}

// ---- bounded records --------------------------------------------------------------------

TEST_F(LocksTest, AScanListIsReadUpTo1024Entries) {
  AddProfile(Profile("Cafe", "CafeNet"));
  for (int i = 0; i < 1100; ++i) {
    sim::WifiNetwork network = Network("Net" + std::to_string(i), static_cast<std::uint8_t>(i));
    network.bssid[4] = static_cast<std::uint8_t>(i >> 8);
    AddNetwork(network);
  }
  AddNetwork(Network("CafeNet", 0xEE));  // the 1101st: beyond the bound, never seen
  RunFirstPass();
  EXPECT_TRUE(TracesInOrder({"Scanned networks found : 1024\n"}));
  EXPECT_TRUE(AppliedNames().empty());
}

}  // namespace
}  // namespace autoapplytest
