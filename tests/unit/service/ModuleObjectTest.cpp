// The module object's life: each load composes fresh parts, and without a module object every
// part's functions give the "nothing there" result instead of touching freed state.
#include <gtest/gtest.h>

#include "core/AdapterLock.h"
#include "core/OperatingMode.h"
#include "core/ServiceRequests.h"
#include "core/WlanAdapter.h"
#include "netdetect/NetDetect.h"
#include "platform/ModuleHooks.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "service/Module.h"
#include "service/ServiceModule.h"
#include "settings/ZoroITSettings.h"
#include "support/ModuleFixture.h"
#include "vendorapi/SuiteLibrary.h"

namespace zoro {
namespace {

// Takes the module object through a load, a fresh composition and an unload, reading each part's
// state through the free functions that reach it. Either test may leave the parts changed or gone,
// so TearDown composes them again before the world is taken down.
class ModuleLife : public testsupport::WorldTest {
 protected:
  void TearDown() override {
    LoadModuleParts();  // what the other unit tests run on
    WorldTest::TearDown();
  }
};

TEST_F(ModuleLife, EachLoadComposesFreshParts) {
  plat::OnModuleLoad();
  CModule* first = zoro::ModuleObject();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(ServiceModuleObject(), nullptr);
  EXPECT_EQ(ServiceRequests(), ServiceModuleObject());
  // These values differ from what fresh parts report, so the checks after LoadModuleParts can tell
  // a reset from state carried over.
  SetSolvane7Mode(1);
  ASSERT_NE(MakeCurrentAdapter(), nullptr);
  SetTraceProvider(0x77);

  // Composes the parts without a service module, so both service lookups answer null from here on,
  // unlike after OnModuleLoad.
  LoadModuleParts();
  EXPECT_EQ(ServiceModuleObject(), nullptr);
  EXPECT_EQ(ServiceRequests(), nullptr);
  EXPECT_EQ(IsSolvane7Mode(), 0u);
  EXPECT_EQ(CurrentAdapter(), nullptr);
  EXPECT_EQ(TraceProvider(), 0u);
  EXPECT_FALSE(AdapterLockLost());
  {
    // The block ends both scopes before TearDown composes the parts anew.
    CAdapterLockScope adapter;
    CNetDetectLockScope netDetect;
    EXPECT_EQ(ND().s_bICEnabled.load(), 1);
  }
}

TEST_F(ModuleLife, WithoutOneEveryPartIsNothingThere) {
  plat::OnModuleUnload();
  ASSERT_EQ(zoro::ModuleObject(), nullptr);
  EXPECT_EQ(ServiceModuleObject(), nullptr);
  EXPECT_EQ(ServiceRequests(), nullptr);
  EXPECT_EQ(AutoApplyTimer(), nullptr);
  EXPECT_EQ(SetAutoApplyTimer(10, 0), 0);
  SetSolvane7Mode(1);
  EXPECT_EQ(IsSolvane7Mode(), 0u);
  EXPECT_EQ(MakeCurrentAdapter(), nullptr);
  // 7 is a marker: a failed lookup must return false and leave the caller's variable alone.
  std::uint32_t adapterId = 7;
  EXPECT_FALSE(CurrentAdapterId(&adapterId));
  EXPECT_EQ(adapterId, 7u);
  AllowITSettings(nullptr);
  EXPECT_EQ(GetITSettings(), nullptr);
  EXPECT_EQ(vendor::ModuleSuiteTables(), nullptr);
  EXPECT_EQ(ImpersonationRecordCount(), 0u);
  EXPECT_EQ(GetActiveConsoleSessionId(), 0u);
  EXPECT_FALSE(NoteTerminatedThread(plat::GetCurrentThreadId()));
  {
    CAdapterLockScope adapter;  // takes nothing, and nothing is there to take
    CAdapterLockScope tried{CAdapterLockScope::TryOnly{}};
    EXPECT_FALSE(tried.Busy());
    CNetDetectLockScope netDetect;
  }
  const std::size_t before = Traces().size();
  ZTRACE(TRACE_FAILURE, "nowhere to go");
  ReportTraceEvent("nowhere either", 1);
  EXPECT_EQ(Traces().size(), before);
  // The hooks' own steps stay harmless.
  ResetNetDetectState();
  CreateAdapterLock();
  DeleteAdapterLock();
  CreateNetDetectLock();
  DeleteNetDetectLock();
  InitImpersonationState();
  ReleaseImpersonationState();
  // True means no settings object was left with a callback that may still run, which holds when
  // there was none.
  EXPECT_TRUE(DestroyITSettings());
  ReleaseITSettings();
  // A second unload in a row has to find nothing left to release.
  plat::OnModuleUnload();
}

}  // namespace
}  // namespace zoro
