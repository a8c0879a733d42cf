// Applying a profile and waiting for its outcome: link up, profile failure, abort, time-out,
// a failed apply call and a profile missing from the suite database.
#include <string>
#include <vector>

#include "autoapply_World.h"

namespace autoapplytest {
namespace {

// Each test scripts the vendor service's answers, starts the worker and reads the outcome from the
// trace. World time is simulated, so waits are compared to the exact millisecond.
class WaitTest : public AutoApplyTest {};

// When both events are set as the wait begins, the result depends on the order in which the worker
// checks them, not on which was set first: here profile failure is set before link up and still
// loses.
TEST_F(WaitTest, LinkUpWinsOverProfileFailWhenBothAreSet) {
  HomeAndCafe();
  AnswerAll(sim::ApplyOutcome::Nothing);
  ASSERT_EQ(Run(), 1);
  // Both events are set while the apply call is still in the vendor service.
  World().InjectFault("WiFiCmdApplyProfile", Delay(100));
  // The pass starts at 2000 ms and its apply call is held until 2100 ms, so events set at 2050 ms
  // come after the reset that precedes the apply but before the wait begins.
  World().Schedule(kFirstPassMs + 50, [] {
    sim::W().SetNamedEvent(kProfileFailEvent);
    sim::W().SetNamedEvent(kLinkUpEvent);
  });
  // The limit is 22000 ms. Two applies that both time out end at about 12000 ms, and the second
  // pass is not due until 62000 ms, so exactly one pass fits.
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 20000));
  EXPECT_TRUE(TracesInOrder({"AutoApply -- Profile Home - Rcvd LINK_UP.", "WifiSetLastProfile Home",
                             "ApplyAndWait -- End -- Profile Home, RetVal 0"}));
  EXPECT_TRUE(TraceAbsent("AutoApply -- Profile Home - Rcvd PROFILE_FAIL."));
  // RetVal 0 ends the pass, so Cafe is never tried although it is in range.
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Home"});
}

TEST_F(WaitTest, ProfileFailWinsOverAbortWhenBothAreSet) {
  HomeAndCafe();
  AnswerAll(sim::ApplyOutcome::Nothing);
  ASSERT_EQ(Run(), 1);
  World().InjectFault("WiFiCmdApplyProfile", Delay(100));
  World().Schedule(kFirstPassMs + 50, [] {
    sim::W().SetNamedEvent(kAbortEvent);
    sim::W().SetNamedEvent(kProfileFailEvent);
  });
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 20000));
  EXPECT_TRUE(TracesInOrder(
      {"AutoApply -- Profile Home - Rcvd PROFILE_FAIL.", "ApplyAndWait -- End -- Profile Home, RetVal 1",
       // the abort is still set: the next apply of the pass ends at once
       "AutoApply -- Profile Cafe - Rcvd ABORT_APPLY.", "ApplyAndWait -- End -- Profile Cafe, RetVal 2"}));
}

TEST_F(WaitTest, LinkUpAndProfileFailLeftFromBeforeAreResetBeforeTheApply) {
  HomeAndCafe();
  AnswerAll(sim::ApplyOutcome::Nothing);
  ASSERT_EQ(Run(), 1);
  // Set after the last apply, before this pass: neither ends its wait.
  ASSERT_TRUE(World().SetNamedEvent(kLinkUpEvent));
  ASSERT_TRUE(World().SetNamedEvent(kProfileFailEvent));
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 20000));
  EXPECT_TRUE(
      TracesInOrder({"AutoApply -- Profile Home - Wait timed out.", "ApplyAndWait -- End -- Profile Home, RetVal 1"}));
  EXPECT_TRUE(TraceAbsent("AutoApply -- Profile Home - Rcvd LINK_UP."));
  EXPECT_TRUE(TraceAbsent("AutoApply -- Profile Home - Rcvd PROFILE_FAIL."));
  EXPECT_TRUE(LastProfilesSet().empty());
}

// No last applied profile is set, so Cafe is reached through the search for a match, and the abort
// ends that search too.
TEST_F(WaitTest, AbortEndsTheWaitWithRetVal2AndNoLastProfile) {
  AddProfile(Profile("Cafe", "CafeNet"));
  AddNetwork(Network("CafeNet"));
  AnswerAll(sim::ApplyOutcome::Nothing);
  ASSERT_EQ(Run(), 1);
  World().Schedule(kFirstPassMs + 1000, [] { sim::W().SetNamedEvent(kAbortEvent); });
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 20000));
  EXPECT_TRUE(TracesInOrder({"AutoApply -- Profile Cafe - Rcvd ABORT_APPLY.",
                             "ApplyAndWait -- End -- Profile Cafe, RetVal 2", "-----Exiting MatchFound----"}));
  // The apply goes out at 2000 ms and the abort comes at 3000 ms, so the wait ends on the event
  // itself and not at its 5000 ms limit.
  EXPECT_EQ(TimeOfTrace("AutoApply -- Profile Cafe - Rcvd ABORT_APPLY.") - TimeOfCall("WiFiCmdApplyProfile"), 1000u);
  EXPECT_TRUE(Calls("WifiSetLastProfile").empty());
}

TEST_F(WaitTest, NoAnswerWithin5000MsGivesRetVal1AndEachStepAppliesOnce) {
  HomeAndCafe();
  AnswerAll(sim::ApplyOutcome::Nothing);
  RunFirstPass();
  EXPECT_TRUE(
      TracesInOrder({"AutoApply -- Profile Home - Wait timed out.", "ApplyAndWait -- End -- Profile Home, RetVal 1",
                     "MatchFound: Profile [Home] is lastApplyProfile.", "AutoApply -- Profile Cafe - Wait timed out.",
                     "ApplyAndWait -- End -- Profile Cafe, RetVal 1", "-----Exiting MatchFound----"}));
  EXPECT_EQ(TimeOfTrace("AutoApply -- Profile Home - Wait timed out.") - TimeOfCall("WiFiCmdApplyProfile", 0), 5000u);
  EXPECT_EQ(TimeOfTrace("AutoApply -- Profile Cafe - Wait timed out.") - TimeOfCall("WiFiCmdApplyProfile", 1), 5000u);
  // The last profile and one match: Bar, also in range, is not tried.
  EXPECT_EQ(AppliedNames(), (std::vector<std::string>{"Home", "Cafe"}));
  EXPECT_TRUE(Calls("WifiSetLastProfile").empty());
}

TEST_F(WaitTest, AStaleAbortEndsEveryApplyOfThePassAndTheNextPassStartsClean) {
  HomeAndCafe();
  Answer("Home", sim::ApplyOutcome::LinkUp, 300);
  Answer("Cafe", sim::ApplyOutcome::LinkUp, 300);
  ASSERT_EQ(Run(), 1);
  // Aborted after the pass began (and reset its abort event), before anything was applied.
  sim::FaultSpec slowScan = Delay(100);
  slowScan.when = sim::FaultSpec::When::Once;
  World().InjectFault("WifiGetScanList", slowScan);
  World().Schedule(kFirstPassMs + 50, [] { sim::W().SetNamedEvent(kAbortEvent); });
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 20000));
  EXPECT_TRUE(TracesInOrder(
      {"AutoApply -- Profile Home - Rcvd ABORT_APPLY.", "ApplyAndWait -- End -- Profile Home, RetVal 2",
       "AutoApply -- Profile Cafe - Rcvd ABORT_APPLY.", "ApplyAndWait -- End -- Profile Cafe, RetVal 2"}));
  // Both ended right after their apply calls.
  EXPECT_EQ(TimeOfTrace("AutoApply -- Profile Cafe - Rcvd ABORT_APPLY."), TimeOfCall("WiFiCmdApplyProfile", 0));
  EXPECT_TRUE(LastProfilesSet().empty());

  // The aborted applies were still answered, so the adapter is connected to Cafe; let the
  // vendor accept a new pass anyway. The next pass resets the abort event and connects.
  sim::W().Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.connectedAssociationStatus = 2; });
  ASSERT_TRUE(RunUntilPassesEnded(2));
  EXPECT_EQ(LastProfilesSet(), std::vector<std::string>{"Home"});
  EXPECT_EQ(CountTrace("AutoApply -- Profile Home - Rcvd LINK_UP."), 1u);
}

// A failed call is handled like a connection: the profile is recorded as the last one and the pass
// ends. Only the error trace tells the two apart.
TEST_F(WaitTest, AFailedApplyCallGivesRetVal0WithoutWaitingAndRecordsTheLastProfile) {
  HomeAndCafe();
  Answer("Home", sim::ApplyOutcome::Fail);
  RunFirstPass();
  EXPECT_TRUE(TracesInOrder({"WiFiCmdApplyProfile failed with error 80070005", "WifiSetLastProfile Home",
                             "ApplyAndWait -- End -- Profile Home, RetVal 0"}));
  const auto failure = TracesWithText("WiFiCmdApplyProfile failed with error 80070005");
  ASSERT_EQ(failure.size(), 1u);
  EXPECT_EQ(failure[0].level, 55u);
  // Equal times prove that no wait took place; a wait without an answer would put 5000 ms between
  // them.
  EXPECT_EQ(TimeOfTrace("ApplyAndWait -- End -- Profile Home, RetVal 0"), TimeOfCall("WiFiCmdApplyProfile"));
  // RetVal 0 ends the pass.
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Home"});
  EXPECT_TRUE(TraceAbsent("-----Entering MatchFound----"));
}

// Ghost is the last applied profile and its network is in range, but it was never added to the
// suite database, so the lookup fails before any apply call.
TEST_F(WaitTest, AProfileMissingFromTheDatabaseIsNotAppliedAndTheSearchGoesOn) {
  AddProfile(Profile("Cafe", "CafeNet"));
  AddNetwork(Network("GhostNet", 1));
  AddNetwork(Network("CafeNet", 2));
  SetLastApplied(Profile("Ghost", "GhostNet"));
  RunFirstPass();
  EXPECT_TRUE(TracesInOrder({"ApplyAndWait -- Begin -- Applying Profile Ghost ",
                             "AutoApply -- Profile Ghost - Unable to retrieve profile from database",
                             "MatchFound: Found network for Profile [Cafe]"}));
  // This path leaves without the usual End line, so a Begin line in the trace has no matching End
  // for Ghost.
  EXPECT_TRUE(TraceAbsent("ApplyAndWait -- End -- Profile Ghost, RetVal 2"));
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Cafe"});
  EXPECT_EQ(LastProfilesSet(), std::vector<std::string>{"Cafe"});
}

// The record is written after link up, and its failure changes neither RetVal 0 nor the end of the
// pass.
TEST_F(WaitTest, AFailedLastProfileRecordIsTracedAndTheResultStands) {
  AddProfile(Profile("Cafe", "CafeNet"));
  AddNetwork(Network("CafeNet"));
  World().InjectFault("WifiSetLastProfile", FailWith(0x80004005));
  RunFirstPass();
  EXPECT_TRUE(TracesInOrder({"AutoApply -- Profile Cafe - Rcvd LINK_UP.", "WifiSetLastProfile Cafe",
                             "WifiSetLastProfile failed", "ApplyAndWait -- End -- Profile Cafe, RetVal 0"}));
}

}  // namespace
}  // namespace autoapplytest
