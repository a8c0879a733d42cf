// VE7ConnectToProfile and VE7DisconnectFromWLAN.
#include <string>
#include <vector>

#include "autoapply_World.h"

namespace autoapplytest {
namespace {

// Calls the two exported entry points, connect and disconnect, and checks the status they write,
// the vendor calls behind them and how long the caller is held. The return value is 0 in every
// case here, failures included, so the outcome has to be read from the status argument. SetUp
// stores Home and its network first; a test then starts the module with Run before it expects an
// adapter to be found. The code kNoAdapter covers a missing adapter as well as a profile that is
// unknown, null or too long in name.
constexpr std::uint32_t kNoAdapter = 0x80045202;

class ExportsTest : public AutoApplyTest {
 protected:
  void SetUp() override {
    AutoApplyTest::SetUp();
    AddProfile(Profile("Home", "HomeNet"));
    AddNetwork(Network("HomeNet"));
  }
};

TEST_F(ExportsTest, ConnectAppliesRecordsTheLastProfileAndReturnsAtOnce) {
  Answer("Home", sim::ApplyOutcome::LinkUp, 300);
  ASSERT_EQ(Run(), 1);
  const sim::Ms t0 = World().Now();
  // The preset 77 is no result expected here, so a 0 afterwards proves that the call wrote the
  // status.
  std::uint32_t status = 77;
  EXPECT_EQ(ve7.ConnectToProfile("Home", 1, &status), 0);
  // The link comes up 300 ms after the apply, so an unmoved clock shows that the call did not wait
  // for it.
  EXPECT_EQ(World().Now(), t0);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{"Home"});
  EXPECT_EQ(LastProfilesSet(), std::vector<std::string>{"Home"});
  EXPECT_EQ(Calls("WifiGetProfileForApply")[0].Arg("type"), "1");
  // No wait for the link, even though it comes up later.
  World().RunFor(1000);
  EXPECT_TRUE(TracesInOrder({"ApplyAndWait -- End -- Profile Home, RetVal 0", "Rcvd VARNEL_WIFI_LINK_UP_EVENT"}));
  // A pass writes this line when its own wait sees the link come up. Here the event arrives with
  // nobody waiting, so only the event trace appears.
  EXPECT_TRUE(TraceAbsent("AutoApply -- Profile Home - Rcvd LINK_UP."));
}

TEST_F(ExportsTest, AFailedApplyGivesItsErrorAndStillRecordsTheLastProfile) {
  Answer("Home", sim::ApplyOutcome::Fail);
  ASSERT_EQ(Run(), 1);
  std::uint32_t status = 0;
  EXPECT_EQ(ve7.ConnectToProfile("Home", 1, &status), 0);
  // The error of the apply is handed on as it is, not replaced by kNoAdapter, and it does not stop
  // the last profile from being recorded.
  EXPECT_EQ(status, 0x80070005u);
  EXPECT_EQ(LastProfilesSet(), std::vector<std::string>{"Home"});
}

TEST_F(ExportsTest, ConnectWithoutTheProfileOrAnAdapterAppliesNothing) {
  std::uint32_t status = 0;
  // Before start-up there is no adapter object.
  LoadModule();
  EXPECT_EQ(ve7.ConnectToProfile("Home", 1, &status), 0);
  EXPECT_EQ(status, kNoAdapter);
  EXPECT_TRUE(Calls("WifiGetProfileForApply").empty());

  ASSERT_EQ(Run(), 1);
  // Cleared because status still holds kNoAdapter from the previous call, and a stale value would
  // satisfy the next check.
  status = 0;
  EXPECT_EQ(ve7.ConnectToProfile("Nowhere", 1, &status), 0);
  EXPECT_EQ(status, kNoAdapter);
  EXPECT_TRUE(TracesInOrder({"AutoApply -- Profile Nowhere - Unable to retrieve profile from database"}));
  // A profile of another type is another profile.
  status = 0;
  // The lookup takes name and type together: Home is found as type 1 in the other tests, but not
  // as type 16.
  EXPECT_EQ(ve7.ConnectToProfile("Home", 16, &status), 0);
  EXPECT_EQ(status, kNoAdapter);
  EXPECT_TRUE(Calls("WiFiCmdApplyProfile").empty());
  EXPECT_TRUE(Calls("WifiSetLastProfile").empty());
}

TEST_F(ExportsTest, BadArgumentsAreRefusedWithoutACall) {
  ASSERT_EQ(Run(), 1);
  std::uint32_t status = 0;
  EXPECT_EQ(ve7.ConnectToProfile(nullptr, 1, &status), 0);
  EXPECT_EQ(status, kNoAdapter);
  EXPECT_EQ(ve7.ConnectToProfile("Home", 1, nullptr), 0);
  EXPECT_EQ(ve7.DisconnectFromWLAN(nullptr), 0);
  // Lets work queued for later run too, so that a delayed vendor call would also be caught by the
  // loop.
  World().RunUntilIdle();
  for (const auto& name : {"WifiGetProfileForApply", "WiFiCmdApplyProfile", "WifiDisconnect"}) {
    EXPECT_TRUE(Calls(name).empty()) << name;
  }
}

TEST_F(ExportsTest, ANameLongerThanTheNameFieldIsNotApplied) {
  const std::string name63(63, 'n');
  const std::string name64(64, 'n');
  AddProfile(Profile(name63, "HomeNet"));
  ASSERT_EQ(Run(), 1);
  std::uint32_t status = 0;
  EXPECT_EQ(ve7.ConnectToProfile(name64.c_str(), 1, &status), 0);
  EXPECT_EQ(status, kNoAdapter);
  // The name is refused before the lookup and not shortened. Cut to 63 characters it would equal
  // name63, which is stored, and the wrong profile would be applied.
  EXPECT_TRUE(Calls("WifiGetProfileForApply").empty());
  EXPECT_TRUE(Calls("WiFiCmdApplyProfile").empty());
  // The longest name that fits is applied.
  EXPECT_EQ(ve7.ConnectToProfile(name63.c_str(), 1, &status), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(AppliedNames(), std::vector<std::string>{name63});
}

TEST_F(ExportsTest, DisconnectGivesTheVendorStatus) {
  ASSERT_EQ(Run(), 1);
  std::uint32_t status = 77;
  EXPECT_EQ(ve7.DisconnectFromWLAN(&status), 0);
  EXPECT_EQ(status, 0u);
  const auto calls = Calls("WifiDisconnect");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Arg("adapterId"), "1");

  World().InjectFault("WifiDisconnect", FailWith(0x8007001F));
  EXPECT_EQ(ve7.DisconnectFromWLAN(&status), 0);
  EXPECT_EQ(status, 0x8007001Fu);
}

TEST_F(ExportsTest, DisconnectWithoutAnAdapterRecordGivesNoAdapter) {
  // State 11 leaves the module without an adapter record. Run still succeeds, but disconnect has
  // no adapter to act on.
  SetAdapter([](sim::WifiAdapter& a) { a.stateWord = 11; });
  ASSERT_EQ(Run(), 1);
  std::uint32_t status = 0;
  EXPECT_EQ(ve7.DisconnectFromWLAN(&status), 0);
  EXPECT_EQ(status, kNoAdapter);
  EXPECT_TRUE(Calls("WifiDisconnect").empty());
}

TEST_F(ExportsTest, ConnectWaitsForAPassThatHoldsTheAdapter) {
  // With no answer to the apply, the pass keeps the adapter for its whole wait.
  AnswerAll(sim::ApplyOutcome::Nothing);
  ASSERT_EQ(Run(), 1);
  World().RunFor(kFirstPassMs + 100);  // the pass now waits for Home's answer
  std::uint32_t status = 77;
  const sim::Ms t0 = World().Now();
  EXPECT_EQ(ve7.ConnectToProfile("Home", 1, &status), 0);
  EXPECT_EQ(status, 0u);
  // It ran once the pass's wait of 5000 ms had ended.
  EXPECT_GE(World().Now(), t0 + 4900);
  // One apply comes from the pass and one from the export.
  EXPECT_EQ(AppliedNames().size(), 2u);
}

}  // namespace
}  // namespace autoapplytest
