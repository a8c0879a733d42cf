// The choice of the adapter at start-up: the first entry of the vendor list whose state is
// usable, within the entries the list request allows.
#include <string>
#include <vector>

#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace {

constexpr std::uint32_t kCertExpiryPolicy = 480;

sim::WifiAdapter AdapterWithState(std::uint32_t id, std::uint32_t state) {
  sim::WifiAdapter adapter;
  adapter.id = id;
  adapter.stateWord = state;
  return adapter;
}

struct AdapterCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> adapters;  // id, state word
  std::optional<std::int32_t> count;                              // the list's count word, when not the real one
  std::optional<std::uint32_t> chosen;
};

class AdapterChoiceTest : public testsupport::ModuleTest, public ::testing::WithParamInterface<AdapterCase> {
 protected:
  void SetUpWorld() override {
    ModuleTest::SetUpWorld();
    sim::Wireless& wifi = World().Wifi();
    wifi.ClearAdapters();
    for (const auto& [id, state] : GetParam().adapters) wifi.AddAdapter(AdapterWithState(id, state));
    wifi.SetAdapterListCount(GetParam().count);
    // The certificate check asks the chosen adapter for its connection.
    wifi.SetPolicy(kCertExpiryPolicy, 1);
  }
};

TEST_P(AdapterChoiceTest, TakesTheFirstUsableEntry) {
  ASSERT_EQ(Run(), 1);
  const auto opened = World().Wifi().OpenedAdapters();
  const auto lists = Calls("WifiGetAdapterList");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].Arg("header"), "156,25124");
  // The list goes back to the vendor service whatever was chosen.
  EXPECT_EQ(Calls("WifiFreeMemory").size(), 1u);
  EXPECT_TRUE(World().Wifi().Outstanding().empty());
  EXPECT_TRUE(World().Wifi().MemoryErrors().empty());

  ASSERT_TRUE(Post(0x404));
  const auto status = Calls("WifiGetConnectionStatus");
  if (GetParam().chosen) {
    EXPECT_EQ(opened, std::vector<std::uint32_t>{*GetParam().chosen});
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].Arg("adapterId"), std::to_string(*GetParam().chosen));
    EXPECT_EQ(status[0].Arg("header"), "156,144");
  } else {
    // No adapter record: nothing is opened and per-adapter calls are skipped.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(status.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AdapterChoiceTest,
    ::testing::Values(AdapterCase{"first", {{7, 1}, {8, 1}}, std::nullopt, 7},
                      AdapterCase{"skipsStates0And11", {{1, 0}, {2, 11}, {3, 5}, {4, 1}}, std::nullopt, 3},
                      AdapterCase{"noneUsable", {{1, 0}, {2, 11}}, std::nullopt, std::nullopt},
                      AdapterCase{"empty", {}, std::nullopt, std::nullopt},
                      AdapterCase{"negativeCountIsNone", {{1, 1}}, -1, std::nullopt},
                      AdapterCase{"countZero", {{1, 1}}, 0, std::nullopt},
                      AdapterCase{"countBelowTheEntries", {{1, 0}, {2, 1}}, 1, std::nullopt},
                      // A count past the 20 allowed entries reads only those 20.
                      AdapterCase{"countAbove20", {{1, 0}, {2, 11}, {3, 1}}, 1000, 3},
                      AdapterCase{"hugeCountNoneUsable", {{1, 0}}, 0x7FFFFFFF, std::nullopt}),
    [](const ::testing::TestParamInfo<AdapterCase>& testInfo) { return std::string(testInfo.param.name); });

class AdapterListTest : public testsupport::ModuleTest {};

TEST_F(AdapterListTest, ANullListIsTracedAndNothingIsFreed) {
  World().Wifi().SetAdapterListNull(true);
  ASSERT_EQ(Run(), 1);
  const auto lines = TracesWithText("AdapterList is NULL!!!");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 53u);
  EXPECT_TRUE(Calls("WifiFreeMemory").empty());
  EXPECT_TRUE(World().Wifi().OpenedAdapters().empty());
}

TEST_F(AdapterListTest, AFailedListRequestEndsTheChoice) {
  World().InjectFault("WifiGetAdapterList", sim::FaultSpec{});
  ASSERT_EQ(Run(), 1);
  EXPECT_TRUE(TraceAbsent("AdapterList is NULL!!!"));
  EXPECT_TRUE(World().Wifi().OpenedAdapters().empty());
  // Start-up went on to the workers.
  EXPECT_TRUE(World().NamedObjectExists("Local\\ZCFGSVC7_STOP_AUTO_APPLY_THREAD_EVENT"));
}

TEST_F(AdapterListTest, SingleSignOnProfilesAreAddedAtStartupWhenThePolicySaysSo) {
  World().Wifi().SetPolicy(416, 1);
  ASSERT_EQ(Run(), 1);
  EXPECT_TRUE(TimelineInOrder(
      {"WifiOpenAdapter", "WifiGetPolicyDword", "trace: Adding SSO profiles in ACM datbase at start-up"}));
  const auto lines = TracesWithText("Adding SSO profiles in ACM datbase at start-up");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 53u);
  EXPECT_EQ(lines[0].tid, MainThreadId());
}

TEST_F(AdapterListTest, WithoutThePolicyNoSingleSignOnProfilesAreAdded) {
  ASSERT_EQ(Run(), 1);
  EXPECT_TRUE(TraceAbsent("Adding SSO profiles in ACM datbase at start-up"));
}

}  // namespace
