// Sv7ZOroS.dll with the suite's stand-ins under Wine, in real time: the calls into the suite's
// libraries and the trace lines show start-up in its order, stop ends it, and a second run in
// the same process goes the same way.
#include "ModuleLibrary.h"
#include "platform/Kernel.h"
#include "sim/suite/win32/SuiteWorldWin32.h"
#include "sim/world/Wireless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using win32test::ModuleLibrary;

// Where name first appears in the list; the list's size when it does not.
std::size_t FirstIndex(const std::vector<std::string>& list, const std::string& name) {
  return static_cast<std::size_t>(std::find(list.begin(), list.end(), name) - list.begin());
}

bool AnyWithPrefix(const std::vector<std::string>& list, const std::string& prefix, std::size_t from, std::size_t* at) {
  for (std::size_t i = from; i < list.size(); ++i) {
    if (list[i].rfind(prefix, 0) == 0) {
      *at = i;
      return true;
    }
  }
  return false;
}

class Win32ModuleWithSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::suitehost::Model().Reset();
    sim::win32host::ResetLogs();
  }

  // The start-up steps that reach the suite's libraries, in their order, before VE7Run returns.
  void ExpectStartupOrder(const std::vector<std::string>& calls) {
    const std::vector<std::string> steps = {"Lumbrix.RegisterEvTrace", "KestoApi.WifiRegisterEventCallback",
                                            "KestoApi.WifiGetAdapterList", "KestoApi.WifiOpenAdapter"};
    std::size_t previous = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::size_t at = FirstIndex(calls, steps[i]);
      ASSERT_LT(at, calls.size()) << steps[i] << " was not called during start-up";
      if (i > 0) {
        EXPECT_GT(at, previous) << steps[i] << " came before " << steps[i - 1];
      }
      previous = at;
    }
    // The settings are read once the adapter is chosen.
    std::size_t settingsAt = 0;
    EXPECT_TRUE(
        AnyWithPrefix(calls, "KestoApi.WifiGet", previous + 1, &settingsAt) &&
        (calls[settingsAt] == "KestoApi.WifiGetSettingDword" || calls[settingsAt] == "KestoApi.WifiGetPolicyDword"))
        << "no settings read after the adapter was opened";
    EXPECT_EQ(FirstIndex(calls, "KestoApi.WifiUnregisterEventCallback"), calls.size())
        << "the vendor callback went away while the module runs";
  }
};

TEST_F(Win32ModuleWithSuite, StartupOrderStopAndASecondRun) {
  ModuleLibrary module;
  ASSERT_TRUE(module.Loaded());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    sim::win32host::ResetLogs();
    sim::suitehost::Model().Traces().ClearLines();
    ASSERT_EQ(module.Run(), 1);
    ExpectStartupOrder(sim::win32host::CalledFunctions());
    const std::vector<sim::WifiAdapter> adapters = sim::suitehost::Model().Adapters();
    ASSERT_FALSE(adapters.empty());
    const std::vector<std::uint32_t> opened = sim::suitehost::Model().OpenedAdapters();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), adapters.front().id);

    ASSERT_EQ(module.Stop(), 1);
    const std::vector<std::string> calls = sim::win32host::CalledFunctions();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "KestoApi.WifiUnregisterEventCallback"), 1);
  }
}

// Every trace line of the run comes through the provider the module registered, with this
// process's id and the id of the thread that wrote it; start-up lines come from the module's
// main thread, not from the host's thread that called VE7Run.
TEST_F(Win32ModuleWithSuite, TraceLinesCarryProviderProcessAndThread) {
  ModuleLibrary module;
  ASSERT_TRUE(module.Loaded());
  ASSERT_EQ(module.Run(), 1);
  ASSERT_EQ(module.Stop(), 1);

  const auto providers = sim::suitehost::Model().Traces().Providers();
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers.front().second, "ZOroSvc");
  const std::vector<sim::TraceLine> lines = sim::suitehost::Model().Traces().Lines();
  ASSERT_FALSE(lines.empty()) << "start-up wrote no trace line";
  for (const sim::TraceLine& line : lines) {
    EXPECT_EQ(line.providerName, "ZOroSvc") << line.text;
    EXPECT_EQ(line.processId, plat::GetCurrentProcessId()) << line.text;
    EXPECT_NE(line.threadId, plat::GetCurrentThreadId()) << line.text;
    EXPECT_NE(line.timestamp, 0u) << line.text;
    EXPECT_FALSE(line.unit.empty()) << line.text;
  }
}

// The native WLAN client through wlanapi: start-up opens it and tries the registration once
// before VE7Run returns; Wine refuses every registration as not implemented, which no retry
// can mend, so VE7Run is not held up. The stop revokes and closes the client.
TEST_F(Win32ModuleWithSuite, NativeWlanClientIsOpenedRegisteredOnceAndClosed) {
  auto count = [] {
    std::vector<std::string> texts;
    for (const sim::TraceLine& line : sim::suitehost::Model().Traces().Lines()) texts.push_back(line.text);
    return [texts](const std::string& text) { return std::count(texts.begin(), texts.end(), text); };
  };
  ModuleLibrary module;
  ASSERT_TRUE(module.Loaded());
  ASSERT_EQ(module.Run(), 1);
  auto started = count();
  EXPECT_EQ(started("Failed OpenMsAcmHandle"), 0);
  EXPECT_EQ(started("Success WlanRegisterNotification") + started("Failed WlanRegisterNotification"), 1);
  ASSERT_EQ(module.Stop(), 1);
  auto stopped = count();
  EXPECT_EQ(stopped("Success CloseMsAcmHandle"), 1);
  EXPECT_EQ(stopped("Failed CloseMsAcmHandle"), 0);
}

}  // namespace
