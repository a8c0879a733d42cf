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
  struct Failing {
    const char* function;
    sim::FaultSpec::When when;
  };
  for (const Failing failing :
       {Failing{"RevertToSelf", sim::FaultSpec::When::Once}, Failing{"RevertToSelf", sim::FaultSpec::When::Always},
        Failing{"TlsGetValue", sim::FaultSpec::When::Once}}) {
    SCOPED_TRACE(failing.function);
    {
      zoro::CImpersonationScope scope;
      ASSERT_EQ(scope.Impersonated(), 1);
      ASSERT_EQ(Me(), "alice");
      sim::FaultSpec fault;
      fault.when = failing.when;
      World().InjectFault(failing.function, fault);
    }
    World().ClearFaults();
    EXPECT_EQ(Me(), "");
    EXPECT_FALSE(zoro::ThreadStuckAsUser());
    EXPECT_EQ(zoro::ImpersonationRecordCount(), 0u);
    {
      zoro::CUserImpersonationStep step;
      EXPECT_EQ(Me(), "alice");
    }
    EXPECT_EQ(Me(), "");
  }
}

// When no way of ending it works, the thread knows it still runs as the user (a worker then
// ends rather than go on), and a later revert that works ends it.
TEST_F(ScopesTest, AThreadThatCannotStopImpersonatingKnowsIt) {
  {
    zoro::CImpersonationScope scope;
    ASSERT_EQ(scope.Impersonated(), 1);
    sim::FaultSpec always;
    always.when = sim::FaultSpec::When::Always;
    World().InjectFault("RevertToSelf", always);
    World().InjectFault("SetThreadToken", always);
  }
  EXPECT_EQ(Me(), "alice");
  EXPECT_TRUE(zoro::ThreadStuckAsUser());
  World().ClearFaults();
  {
    zoro::CRunAsService asService;
    EXPECT_EQ(Me(), "");
  }
  zoro::CUserImpersonation impersonation;
  EXPECT_EQ(impersonation.Revert(), 1);
  EXPECT_EQ(Me(), "");
  EXPECT_FALSE(zoro::ThreadStuckAsUser());
  EXPECT_EQ(zoro::ImpersonationRecordCount(), 0u);
}

}  // namespace
