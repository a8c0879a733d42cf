// Applying a profile by name for Zozozuv Erivoru and waiting for its outcome, on the world.
#include <string>
#include <vector>

#include "autoapply/AutoApplyThread.h"
#include "autoapply/Util/Win7ProfileHelper.h"
#include "platform/Kernel.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace {

// Runs CAutoApplyThread::ApplyForICAndWait against the simulated world and checks its result, the
// status it writes, the simulated time it takes, its traces and the calls it sends. The named
// events are the channel between the two sides: OpenEvents puts handles into m_instance, Answer
// decides how the simulated Wi-Fi replies to "Home", and SetLater sets an event by name while the
// call is waiting. OpenEvents has to come before a call that should wait, since an instance
// without these handles returns at once.
constexpr const char* kLinkUp = "Local\\ZCFGSVC7_LINKUP_APPLY_EVENT";
constexpr const char* kProfileFail = "Local\\ZCFGSVC7_PROFILE_FAIL_APPLY_EVENT";
constexpr const char* kAbort = "Local\\ZCFGSVC7_ABORT_APPLY_EVENT";

class ApplyForICAndWaitTest : public testsupport::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    auto record = std::make_shared<vendor::AdapterEntry>();
    record->SetU32(vendor::AdapterEntry::kAdapterId, 1);
    m_adapter.SetRecord(record);
  }
  // Members are destroyed only after TearDown returns, so the handles are closed here, ahead of
  // the base teardown.
  void TearDown() override {
    m_instance.m_hLinkUpEvent.Reset();
    m_instance.m_hProfileFailEvent.Reset();
    m_instance.m_hAbortEvent.Reset();
    WorldTest::TearDown();
  }
  // The long-lived worker's instance has its three apply events open.
  void OpenEvents() {
    // Manual-reset and initially unset: a signal stays until it is reset explicitly. An event set
    // in one table row would therefore end the next row's wait at once if the call did not reset
    // it first.
    m_instance.m_hLinkUpEvent.Reset(plat::CreateEventA(nullptr, 1, 0, kLinkUp));
    m_instance.m_hProfileFailEvent.Reset(plat::CreateEventA(nullptr, 1, 0, kProfileFail));
    m_instance.m_hAbortEvent.Reset(plat::CreateEventA(nullptr, 1, 0, kAbort));
  }
  static void Answer(sim::ApplyOutcome outcome) {
    sim::ApplyBehaviour behaviour;
    behaviour.outcome = outcome;
    sim::W().Wifi().SetApplyBehaviour("Home", behaviour);
  }
  // The lambda keeps the pointer, not the text, so the name must live until the event fires; the
  // constants above do.
  static void SetLater(sim::Ms ms, const char* name) {
    sim::W().Schedule(ms, [name] { sim::W().SetNamedEvent(name); });
  }

  zoro::CWlanAdapter m_adapter;
  zoro::CAutoApplyThread m_instance;
};

TEST_F(ApplyForICAndWaitTest, WaitsForTheOutcomeOfAnApplyByName) {
  struct Case {
    const char* name;
    const char* signal;  // set 300 ms after the call, or none
    zoro::ApplyResult retVal;
    const char* trace;
    sim::Ms took;
  };
  // A timeout and a reported failure both give Failed, so only the trace and the time (5000
  // against 300 ms) tell them apart.
  const Case cases[] = {
      {"link up", kLinkUp, zoro::ApplyResult::LinkUp, "AutoApply -- Profile Home - Rcvd LINK_UP.", 300},
      {"profile fail", kProfileFail, zoro::ApplyResult::Failed, "AutoApply -- Profile Home - Rcvd PROFILE_FAIL.", 300},
      {"abort", kAbort, zoro::ApplyResult::Aborted, "AutoApply -- Profile Home - Rcvd ABORT_APPLY.", 300},
      {"no answer", nullptr, zoro::ApplyResult::Failed, "AutoApply -- Profile Home - Wait timed out.", 5000},
  };
  OpenEvents();
  Answer(sim::ApplyOutcome::Nothing);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signal != nullptr) SetLater(300, c.signal);
    const sim::Ms t0 = World().Now();
    // 77 is a value the call does not produce here, so the 0 checked below proves that status was
    // written.
    plat::DWORD status = 77;
    EXPECT_EQ(m_instance.ApplyForICAndWait(&m_adapter, "Home", 4, &status), c.retVal);
    EXPECT_EQ(World().Now() - t0, c.took);
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(
        TracesInOrder({"-->> CAutoApplyThread::ApplyForICAndWait()", "IC: ApplyForICAndWait -- Profile Name - Home ",
                       "WifiCmdApplyProfileIC succeeded", "IC: ApplyACMProfile returned", c.trace,
                       "ApplyForICAndWait - return Profile Home, RetVal " + std::to_string(static_cast<int>(c.retVal)),
                       "<<-- CAutoApplyThread::ApplyForICAndWait()"}));
    // Without this, lines from an earlier row could satisfy the ordered match of the next one.
    World().Wifi().Traces().ClearLines();
  }
  // Calls are not cleared between rows, so the four rows add up to four.
  const auto calls = Calls("WifiCmdApplyProfileIC");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].Arg("adapterId"), "1");
  EXPECT_EQ(calls[0].Arg("name"), "Home");
  EXPECT_EQ(calls[0].Arg("type"), "4");
  // Neither the database nor the last profile is involved.
  EXPECT_TRUE(Calls("WifiGetProfileForApply").empty());
  EXPECT_TRUE(Calls("WifiSetLastProfile").empty());
}

TEST_F(ApplyForICAndWaitTest, ResetsAbortLinkUpAndProfileFailBeforeTheApply) {
  OpenEvents();
  Answer(sim::ApplyOutcome::Nothing);
  // Left over from before: none of them ends this wait.
  for (const char* name : {kAbort, kLinkUp, kProfileFail}) ASSERT_TRUE(World().SetNamedEvent(name));
  SetLater(300, kLinkUp);
  plat::DWORD status = 77;
  EXPECT_EQ(m_instance.ApplyForICAndWait(&m_adapter, "Home", 4, &status), zoro::ApplyResult::LinkUp);
  // The history also holds the sets and any other operations; keeping only the resets shows their
  // order.
  std::vector<std::string> resets;
  for (const auto& op : World().EventHistory()) {
    if (op.op == "reset") resets.push_back(op.name);
  }
  EXPECT_EQ(resets, (std::vector<std::string>{kAbort, kLinkUp, kProfileFail}));
}

TEST_F(ApplyForICAndWaitTest, AFailedApplyOrAnInstanceWithoutEventsDoesNotWait) {
  Answer(sim::ApplyOutcome::Fail);
  OpenEvents();
  plat::DWORD status = 0;
  const sim::Ms t0 = World().Now();
  // LinkUp is returned although the apply failed: the error reaches the caller through status
  // alone, and the clock does not move.
  EXPECT_EQ(m_instance.ApplyForICAndWait(&m_adapter, "Home", 4, &status), zoro::ApplyResult::LinkUp);
  EXPECT_EQ(status, 0x80070005u);
  EXPECT_EQ(World().Now(), t0);
  const auto failure = TracesWithText("WifiCmdApplyProfileIC failed with error 0x80070005");
  ASSERT_EQ(failure.size(), 1u);
  EXPECT_EQ(failure[0].level, 55u);

  Answer(sim::ApplyOutcome::Nothing);
  zoro::CAutoApplyThread shortLived;
  EXPECT_EQ(shortLived.ApplyForICAndWait(&m_adapter, "Home", 4, &status), zoro::ApplyResult::LinkUp);
  // status still held 0x80070005 from the call above, so 0 shows that a successful apply
  // overwrites it.
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(World().Now(), t0);
}

TEST_F(ApplyForICAndWaitTest, WithoutAnAdapterRecordNothingIsApplied) {
  OpenEvents();
  plat::DWORD status = 77;
  zoro::CWlanAdapter empty;
  EXPECT_EQ(m_instance.ApplyForICAndWait(&empty, "Home", 4, &status), zoro::ApplyResult::Aborted);
  EXPECT_EQ(m_instance.ApplyForICAndWait(nullptr, "Home", 4, &status), zoro::ApplyResult::Aborted);
  // Both early exits leave status as the caller set it, so it means nothing after this kind of
  // Aborted.
  EXPECT_EQ(status, 77u);
  EXPECT_TRUE(Calls("WifiCmdApplyProfileIC").empty());
  EXPECT_TRUE(
      TracesInOrder({"IC: ApplyForICAndWait -- Profile Name - Home ", "<<-- CAutoApplyThread::ApplyForICAndWait()"}));
  // A name that cannot be passed is not sent either.
  EXPECT_EQ(zoro::ApplyACMProfile(1, nullptr, 4), 0x80045202u);
  EXPECT_TRUE(Calls("WifiCmdApplyProfileIC").empty());
}

}  // namespace
