// The scoped owner, the profile-manager session and the impersonation scopes.
#include <string>
#include <vector>

#include "runtime/Owners.h"
#include "runtime/UserImpersonation.h"
#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "support/ImpersonationTest.h"
#include "support/ModuleFixture.h"
#include "vendorapi/ProfMgrSession.h"

namespace {

// Records every value it is asked to give back; 0 is "none", and so is 99.
std::vector<int> g_closed;
struct CountingTraits {
  using Type = int;
  static Type Invalid() noexcept { return 0; }
  static bool IsValid(Type value) noexcept { return value != 0 && value != 99; }
  static void Close(Type value) noexcept { g_closed.push_back(value); }
};
using Owner = zoro::ScopedHandle<CountingTraits>;

TEST(ScopedHandleTest, GivesBackWhatItHoldsExactlyOnce) {
  g_closed.clear();
  {
    Owner a(1);
    Owner b(std::move(a));  // moved: only b gives 1 back
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), 1);
    Owner c(2);
    c = std::move(b);  // c gives 2 back at once and now holds 1
    EXPECT_EQ(g_closed, (std::vector<int>{2}));
    *c.Put() = 3;  // Put gives back what was held first
    EXPECT_EQ(g_closed, (std::vector<int>{2, 1}));
    Owner d(4);
    const int handedOver = d.Release();  // the caller's now: never given back here
    EXPECT_EQ(handedOver, 4);
    Owner none(99);  // a value that means none is never given back
    c.Reset(5);
    EXPECT_EQ(g_closed, (std::vector<int>{2, 1, 3}));
  }
  EXPECT_EQ(g_closed, (std::vector<int>{2, 1, 3, 5}));
}

TEST(ScopedHandleTest, ASharedTakeGivesTheValueToOneTakerOnly) {
  g_closed.clear();
  Owner shared(7);
  EXPECT_EQ(shared.GetShared(), 7);
  const int first = shared.ReleaseShared();
  const int second = shared.ReleaseShared();
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 0) << "a second taker finds none";
  shared.Reset(8);
  shared.ResetShared(9);  // 8 is given back, 9 held
  EXPECT_EQ(shared.GetShared(), 9);
  shared.ResetShared();
  shared.ResetShared();
  EXPECT_EQ(g_closed, (std::vector<int>{8, 9}));
}

TEST(ScopedHandleTest, OnlyAnEmptyOwnerTakesOverAValueMadeElsewhere) {
  g_closed.clear();
  {
    Owner kept;
    Owner first(3);
    Owner second(4);
    EXPECT_TRUE(kept.SetSharedIfNone(first));
    EXPECT_FALSE(first) << "taken over";
    EXPECT_FALSE(kept.SetSharedIfNone(second)) << "the owner already holds one";
    EXPECT_EQ(second.Get(), 4) << "the loser keeps its own, to give it back";
    EXPECT_EQ(kept.GetShared(), 3);
  }
  EXPECT_EQ(g_closed, (std::vector<int>{4, 3}));
}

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

}  // namespace
