// Locks and lifetimes: the main thread never waits behind an automatic-connection pass, a
// stop ends every wait of the module promptly, and nothing is used after its owner let go.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "autoapply_World.h"
#include "platform/Kernel.h"

namespace autoapplytest {
namespace {

constexpr std::int32_t kBindEvent = 0x103;
constexpr std::int32_t kUnbindEvent = 0x104;
constexpr std::int32_t kConnectionCheckEvent = 0x405;

class LocksTest : public AutoApplyTest {
 protected:
  static int Terminations() {
    int n = 0;
    for (const sim::JournalEntry& e : World().Journal()) {
      if (e.kind == "thread" && e.text.rfind("terminate ", 0) == 0) ++n;
    }
    return n;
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
  // The pass applies Home at its start and waits; the trigger arrives 500 ms into the wait,
  // the link 1000 ms later.
  World().Schedule(kFirstPassMs + 500, GetParam().arrive);
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 20000)) << ::testing::PrintToString(Timeline());
  EXPECT_TRUE(TracesInOrder({"AutoApply -- Profile Home - Rcvd LINK_UP.", "WifiSetLastProfile Home",
                             "ApplyAndWait -- End -- Profile Home, RetVal 0"}));
  EXPECT_TRUE(TraceAbsent("AutoApply -- Profile Home - Wait timed out."));
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Home"});
  EXPECT_EQ(LastProfilesSet(), std::vector<std::string>{"Home"});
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
    [](const ::testing::TestParamInfo<MainThreadTrigger>& info) { return std::string(info.param.name); });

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

}  // namespace
}  // namespace autoapplytest
