// Sv7ZOroS.dll under Wine: a user's log-on captures the current connection through Wine's
// native WLAN service, which has no wireless interface, and rebuilds the adapter's list.
// The capture fails as it must on a machine without an interface, is traced, and fails
// nothing else: the adapter's list is still built and stored.
#include "ModuleLibrary.h"
#include "platform/Kernel.h"
#include "platform/Registry.h"
#include "sim/suite/win32/SuiteWorldWin32.h"
#include "sim/world/Wireless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using win32test::ModuleLibrary;

constexpr std::uint32_t kSessionChange = 14, kSessionLogon = 5;

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(Win32NetDetect, LogonCaptureWithoutAnInterfaceIsTracedAndTheListStillBuilt) {
  sim::suitehost::Model().Reset();
  sim::win32host::ResetLogs();
  ModuleLibrary module;
  ASSERT_TRUE(module.Loaded());
  ASSERT_EQ(module.Run(), 1);
  sim::suitehost::Model().Traces().ClearLines();
  auto handler = module.Get<PFN_VE7SCMHandler>("VE7SCMHandler");
  ASSERT_NE(handler, nullptr);
  handler(kSessionChange, kSessionLogon);
  const std::vector<std::string> texts = sim::suitehost::Model().Traces().Texts();
  EXPECT_TRUE(Has(texts, "ND: CaptureConnectionRecord"));
  EXPECT_TRUE(Has(texts, "ND:No wireless adapter in the system"));
  EXPECT_TRUE(Has(texts, "ND: wlanApi.CurrentConnection( s_currentConnectionRecord FAILED!"));
  EXPECT_TRUE(Has(texts, "ND: WriteIntoRegistry:NetDetectDriverContent(0)"));
  EXPECT_TRUE(Has(texts, "ND: ND profile list unchanged; WriteNetDetectProfileListIntoDriver SKIPPED"));
  ASSERT_EQ(module.Stop(), 1);

  plat::HKEY key = nullptr;
  ASSERT_EQ(plat::RegOpenKeyExA(plat::HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnel\\Wireless\\NetDetectDriverContent", 0,
                                plat::KEY_READ, &key),
            0);
  plat::RegCloseKey(key);
}

}  // namespace
