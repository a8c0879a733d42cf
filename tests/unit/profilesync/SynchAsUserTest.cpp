// The synchronisation run by the notification handler as the logged-on user, and the result
// values of its list step, on the world.
#include <string>
#include <vector>

#include "acm/ZeroCfgAcmHandler.h"
#include "profilesync/Win7ProfileSynch.h"
#include "runtime/UserImpersonation.h"
#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "support/ImpersonationTest.h"
#include "support/ModuleFixture.h"

namespace {

// Runs the handler's profile synchronisation against simulated profile stores and checks which
// native profiles are deleted, under which identity, and what result comes back. PutNative fills
// the native store, the handler's m_szCurrentProfile names the profile to keep, and the recorded
// WifiCmdDeleteProfile calls show the effect. Identity reads the user impersonated on the calling
// thread. The last test calls the list step directly, without a handler.
class SynchAsUserTest : public testsupport::ImpersonationTest {
 protected:
  static void PutNative(const std::string& name) {
    sim::WifiProfile p;
    p.name = name;
    p.ssid = name;
    sim::W().Wifi().PutProfile(sim::ProfileStoreId::Native, p);
  }
  static std::string Identity() { return sim::W().Sess().ImpersonatedUser(sim::W().CurrentThreadId()); }
};

TEST_F(SynchAsUserTest, RunsAsTheLoggedOnUserAndRevertsAfterwards) {
  PutNative("Home");
  PutNative("Cafe");
  zoro::CAcmNotificationHandler handler;
  handler.Clear();
  // The name is written after Clear, which leaves the handler without a current profile; the next
  // test relies on that to get kSynchNoCurrent.
  std::snprintf(handler.m_szCurrentProfile, sizeof handler.m_szCurrentProfile, "%s", "Home");
  EXPECT_EQ(handler.SynchProfileDatabaseAsUser(0, 1), zoro::kSynchRan);
  EXPECT_EQ(Identity(), "") << "the impersonation ended with the synchronisation";
  const auto deletes = World().CallsTo("WifiCmdDeleteProfile");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].Arg("name"), "Cafe");
  EXPECT_EQ(deletes[0].identity, "alice");
  EXPECT_EQ(sim::W().Wifi().PreferredNames(sim::ProfileStoreId::Native, 1), (std::vector<std::string>{"Home"}));
}

TEST_F(SynchAsUserTest, ResultValuesCallersRelyOn) {
  PutNative("Home");
  zoro::CAcmNotificationHandler handler;
  handler.Clear();
  // The first argument decides before the missing current name does: with 1 the result is
  // kSynchGppOnly, with 0 the same handler gives kSynchNoCurrent.
  EXPECT_EQ(handler.SynchProfileDatabaseAsUser(1, 1), zoro::kSynchGppOnly);
  EXPECT_EQ(handler.SynchProfileDatabaseAsUser(0, 1), zoro::kSynchNoCurrent);
  // Without anybody to impersonate it still runs, as the service.
  sim::W().Sess().LogOff(1);
  std::snprintf(handler.m_szCurrentProfile, sizeof handler.m_szCurrentProfile, "%s", "Elsewhere");
  EXPECT_EQ(handler.SynchProfileDatabaseAsUser(0, 1), zoro::kSynchCurrentNotFound);
  // The recorded calls cover the whole test, so a deletion made as alice by one of the two earlier
  // runs would fail here too.
  for (const auto& c : World().CallsTo("WifiCmdDeleteProfile")) EXPECT_EQ(c.identity, "service");
}

TEST_F(SynchAsUserTest, ACurrentNameThatFillsItsBufferIsCutNotOverrun) {
  const std::string name(63, 'N');
  PutNative(name);
  zoro::CAcmNotificationHandler handler;
  handler.Clear();
  // Every element is filled, the last included, so the array holds no terminator. kSynchRan shows
  // that the name was still matched with the stored one of 63 characters.
  std::fill(std::begin(handler.m_szCurrentProfile), std::end(handler.m_szCurrentProfile), 'N');
  EXPECT_EQ(handler.SynchProfileDatabaseAsUser(0, 1), zoro::kSynchRan);
  EXPECT_EQ(sim::W().Wifi().PreferredNames(sim::ProfileStoreId::Native, 1), (std::vector<std::string>{name}));
}

TEST_F(SynchAsUserTest, AListStepWithoutAListOrWithAnEmptyOne) {
  EXPECT_EQ(zoro::CWin7ProfileSynch::SynchPreferredProfileList(nullptr, "Home"), zoro::kSynchNoCurrent);
  EXPECT_TRUE(TracesInOrder({"SynchPreferredProfileList pPPList is NULL"}));
  const std::int32_t empty = 0;
  EXPECT_EQ(zoro::CWin7ProfileSynch::SynchPreferredProfileList(&empty, "Home"), zoro::kSynchCurrentNotFound);
  const std::int32_t negative = -5;
  // A negative count is handled like zero, and the empty current name does not turn the result
  // into kSynchNoCurrent.
  EXPECT_EQ(zoro::CWin7ProfileSynch::SynchPreferredProfileList(&negative, ""), zoro::kSynchCurrentNotFound);
  EXPECT_TRUE(World().CallsTo("WifiCmdDeleteProfile").empty());
}

}  // namespace
