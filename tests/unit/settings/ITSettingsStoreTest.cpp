// The settings store across stops and starts within one load: an object a stop took out of
// use is made ready again by the next start instead of another being allocated; one whose
// callback may still run is never used again, and the stop says so.
#include <gtest/gtest.h>

#include "platform/Kernel.h"
#include "service/Module.h"
#include "settings/ZoroITSettings.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace zoro {
namespace {

class ITSettingsStore : public testsupport::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    LoadModuleParts();
  }
  void TearDown() override {
    World().ClearFaults();
    (void)DestroyITSettings();
    LoadModuleParts();
    WorldTest::TearDown();
  }
  static CITSettings* Start() {
    AllowITSettings(nullptr);
    return GetITSettings();
  }
};

sim::FaultSpec AlwaysFails() {
  sim::FaultSpec spec;
  spec.when = sim::FaultSpec::When::Always;
  return spec;
}

TEST_F(ITSettingsStore, ARestartMakesTheObjectTheStopTookOutOfUseReadyAgain) {
  CITSettings* first = Start();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(DestroyITSettings());
  EXPECT_EQ(GetITSettings(), nullptr) << "a stopped module makes none";

  World().Wifi().SetPolicy(kPolicyQC, 1);
  CITSettings* second = Start();
  EXPECT_EQ(second, first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->dwQCPolicy.load(), 1u) << "the values are read again";
  EXPECT_TRUE(second->m_hUpdateEvent);
  EXPECT_TRUE(second->m_hUpdateWait);
}

TEST_F(ITSettingsStore, AnObjectWhoseWaitCannotBeUnregisteredIsNeverUsedAgain) {
  CITSettings* first = Start();
  ASSERT_NE(first, nullptr);
  World().InjectFault("UnregisterWaitEx", AlwaysFails());
  EXPECT_FALSE(DestroyITSettings());
  World().ClearFaults();

  CITSettings* second = Start();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // The first one's callback may still come, whatever later stops do.
  EXPECT_FALSE(DestroyITSettings());
}

// The first caller of a start is still reading the values when the stop comes: the stop finds
// nothing to take out of use, and the maker takes its object back once it is made.
plat::DWORD MakeSettings(void*) {
  (void)GetITSettings();
  return 0;
}

TEST_F(ITSettingsStore, AnObjectMadeWhileTheStopRunsIsTakenBackByItsMaker) {
  AllowITSettings(nullptr);
  sim::FaultSpec slow;
  slow.when = sim::FaultSpec::When::Always;
  slow.fail = false;
  slow.delayMs = 1000;
  World().InjectFault("WifiGetPolicyDword", slow);
  const CScopedHandle maker(plat::CreateThread(nullptr, 0, &MakeSettings, nullptr, 0, nullptr));
  ASSERT_TRUE(maker);
  World().RunFor(1500);
  EXPECT_EQ(ModuleSettingsState()->pITSettings.load(), nullptr) << "still being made";
  EXPECT_TRUE(DestroyITSettings());
  World().RunFor(10000);
  EXPECT_EQ(plat::WaitForSingleObject(maker.Get(), 0), plat::WAIT_OBJECT_0);
  CSettingsState* state = ModuleSettingsState();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->pITSettings.load(), nullptr);
  EXPECT_NE(state->pSpareSettings.load(), nullptr) << "kept for the next start";
}

}  // namespace
}  // namespace zoro
