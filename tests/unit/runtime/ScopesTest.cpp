// The profile-manager session and the impersonation scopes.
#include <string>

#include "runtime/Owners.h"
#include "runtime/UserImpersonation.h"
#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "support/ImpersonationTest.h"
#include "support/ModuleFixture.h"
#include "vendorapi/ProfMgrSession.h"

namespace {

class ScopesTest : public testsupport::ImpersonationTest {
 protected:
  static std::string Me() { return sim::W().Sess().ImpersonatedUser(sim::W().CurrentThreadId()); }
};

TEST_F(ScopesTest, AProfileManagerSessionClosesWhatItOpenedOnce) {
  {
    vendor::CProfMgrSession session;
    ASSERT_TRUE(session.IsOpen());
    EXPECT_EQ(session.SelectStore(vendor::kStoreNative), vendor::kProfMgrSuccess);
    session.Close();  // early, where the order of effects needs it
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(session.SelectStore(vendor::kStoreSuite), vendor::kSessionClosed);
  }
  EXPECT_EQ(Calls("WifiCmdUnInitProfMgr").size(), 1u);
  EXPECT_EQ(Calls("WifiCmdSelectProfileStore").size(), 1u);

  sim::FaultSpec once;
  once.error = 0x80043290;
  World().InjectFault("WifiCmdInitProfMgr", once);
  {
    vendor::CProfMgrSession failed;
    EXPECT_FALSE(failed.IsOpen());
    EXPECT_EQ(failed.OpenStatus(), 0x80043290u);
    EXPECT_EQ(failed.SelectStore(vendor::kStoreSuite), 0x80043290u);  // the caller traces why
    EXPECT_FALSE(failed.Select(vendor::kStoreSuite));
  }
  EXPECT_EQ(Calls("WifiCmdUnInitProfMgr").size(), 1u) << "a session that did not open is not closed";
  EXPECT_EQ(Calls("WifiCmdSelectProfileStore").size(), 1u);
  EXPECT_EQ(sim::W().Wifi().OpenProfMgrSessions(), 0u);
}

TEST_F(ScopesTest, ImpersonationScopesRevertOnlyWhatTheyStarted) {
  {
    zoro::CUserImpersonationStep step;
    EXPECT_EQ(Me(), "alice");
  }
  EXPECT_EQ(Me(), "");

  zoro::CUserImpersonation outer;
  ASSERT_EQ(outer.Impersonate(), 1);
  {
    zoro::CUserImpersonationStep step;  // already in force: left as it is
  }
  EXPECT_EQ(Me(), "alice");
  {
    zoro::CRunAsService asService;  // the service for a while, then the user again
    EXPECT_EQ(Me(), "");
  }
  EXPECT_EQ(Me(), "alice");
  {
    zoro::CImpersonationScope notWanted(false);
    EXPECT_EQ(notWanted.Impersonated(), 0);
  }
  EXPECT_EQ(Me(), "alice");
  {
    // The always-impersonate form ends the impersonation it finds as well.
    zoro::CImpersonationScope always;
    EXPECT_EQ(always.Impersonated(), 1);
  }
  EXPECT_EQ(Me(), "");

  sim::W().Sess().LogOff(1);
  {
    zoro::CImpersonationScope nobody;
    EXPECT_EQ(nobody.Impersonated(), 0);
    EXPECT_EQ(Me(), "");
  }
}

// Whatever fails while a scope ends (one failed revert, a slot that cannot be read), the
// thread acts as the service afterwards, and a later scope still runs as the user.
TEST_F(ScopesTest, AScopeEndsItsImpersonationWhateverFailsAtItsEnd) {
  for (const char* failing : {"RevertToSelf", "TlsGetValue"}) {
    SCOPED_TRACE(failing);
    {
      zoro::CImpersonationScope scope;
      ASSERT_EQ(scope.Impersonated(), 1);
      ASSERT_EQ(Me(), "alice");
      World().InjectFault(failing, sim::FaultSpec{});
    }
    EXPECT_EQ(Me(), "");
    EXPECT_EQ(zoro::ImpersonationRecordCount(), 0u);
    {
      zoro::CUserImpersonationStep step;
      EXPECT_EQ(Me(), "alice");
    }
    EXPECT_EQ(Me(), "");
  }
}

}  // namespace
