// Access lists enforced: what an SDDL access list grants each identity, opens of named
// objects by a thread that impersonates a user, and other processes signalling the
// service's events as who they are.
#include <string>

#include "WorldFixture.h"
#include "platform/Sessions.h"
#include "sim/world/Access.h"
#include "sim/world/Sessions.h"

using namespace plat;

namespace {

// Together these two rights are 0x100002, the mask written out in some of the access lists below.
constexpr DWORD kModify = EVENT_MODIFY_STATE, kSync = SYNCHRONIZE;

TEST(AccessList, GrantsEachIdentityWhatItsEntriesSay) {
  // The three identities are an account of the service itself, an interactive user in session 1,
  // and a service account that is authenticated but not interactive. They must outlive the table,
  // which holds references to them.
  const sim::Identity service = sim::ServiceIdentity();
  const sim::Identity alice = sim::InteractiveIdentity("alice", "S-1-5-21-1000-1001", 1);
  const sim::Identity local = *sim::ServiceAccountIdentity("local-service");
  struct Case {
    const char* sddl;
    const sim::Identity& who;
    DWORD desired;
    bool allowed;
  };
  const Case cases[] = {
      {SDDL_SHARED_WAIT_ONLY, alice, kSync, true},
      {SDDL_SHARED_WAIT_ONLY, alice, kModify, false},
      {SDDL_SHARED_WAIT_ONLY, alice, EVENT_ALL_ACCESS, false},
      {SDDL_SHARED_WAIT_ONLY, service, EVENT_ALL_ACCESS, true},
      {SDDL_SHARED_WAIT_ONLY, local, kSync, true},  // a service account is an authenticated user
      {SDDL_SHARED_WAIT_ONLY, local, kModify, false},
      {"D:(A;;GA;;;SY)(A;;0x100002;;;IU)", local, kSync, false},  // but no interactive one
      {SDDL_SHARED_SIGNAL, alice, kModify | kSync, true},
      {SDDL_SHARED_SIGNAL, alice, EVENT_ALL_ACCESS, false},
      {"", alice, kSync, false},  // the service's default: SYSTEM and the administrators only
      {"", service, EVENT_ALL_ACCESS, true},
      {"D:NO_ACCESS_CONTROL", local, EVENT_ALL_ACCESS, true},  // a null access list
      {"O:SYG:SY", alice, kModify, true},                      // no access list at all: null
      {"D:", service, kSync, false},                           // an empty one: nobody
      {"D:(D;;GA;;;IU)(A;;GA;;;WD)", alice, kSync, false},     // a deny entry before the allow
      {"D:(A;;GX;;;WD)(D;;GA;;;IU)", alice, kSync, true},      // granted before the deny
      {"D:(A;;GX;;;WD)(D;;GA;;;IU)", alice, kModify, false},
      {"D:(A;;0x100002;;;S-1-5-21-1000-1001)", alice, kModify, true},  // by the user's SID
      {"D:(A;;GA;;;AU)", local, MAXIMUM_ALLOWED, true},
      {"D:(A;;GA;;;BA)", alice, MAXIMUM_ALLOWED, false},
  };
  // Entries are applied in order until the wanted rights are settled. With
  // "(A;;GX;;;WD)(D;;GA;;;IU)", alice's wait right is granted by the first entry before the deny
  // is reached, while her modify right is still open there and gets refused. MAXIMUM_ALLOWED
  // succeeds in the row where an entry grants something and fails in the one where none applies to
  // her.
  for (const Case& c : cases)
    EXPECT_EQ(sim::AccessAllowed(c.sddl, c.who, c.desired), c.allowed)
        << c.sddl << " for " << c.who.name << " asking 0x" << std::hex << c.desired;
}

// Impersonation belongs to a thread, so the user's calls run on a thread of their own and the
// test's thread stays the service throughout.
class AccessTest : public BareWorldTest {
 protected:
  // Runs fn on a world thread that impersonates the user of session 1.
  template <typename Fn>
  void AsAlice(Fn fn) {
    w.SpawnThread("impersonating", [fn] {
      HANDLE token = nullptr;
      // A failed assertion leaves only this lambda: fn is then skipped and the test goes on with
      // the initial values of its result variables.
      ASSERT_TRUE(WTSQueryUserToken(1, &token));
      ASSERT_TRUE(ImpersonateLoggedOnUser(token));
      fn();
      // fn may already have reverted, as the next test does, so this call must also be fine on a
      // thread that no longer impersonates.
      RevertToSelf();
      CloseHandle(token);
    });
    // The thread has to finish before this returns, because fn fills variables of the test through
    // references.
    w.RunUntilIdle();
  }
};

TEST_F(AccessTest, AnImpersonatingThreadOpensANamedObjectWithTheUsersRights) {
  HANDLE shared = CreateEventA(SDDL_SHARED_SIGNAL, TRUE, FALSE, "Global\\SHARED");
  // A null first argument gives the event the service's default access list, which lets in SYSTEM
  // and the administrators only.
  HANDLE own = CreateEventA(nullptr, TRUE, FALSE, "Global\\OWN");
  // The two open results start at 1, a failure, so a callback that never ran cannot pass for a
  // successful open.
  DWORD openShared = 1, openOwn = 1, openOwnError = 0, createAgainError = 0, aliceCreatedError = 0;
  AsAlice([&] {
    HANDLE h = OpenEventA(kModify, FALSE, "Global\\SHARED");
    openShared = h != nullptr ? 0 : GetLastError();
    if (h != nullptr) CloseHandle(h);
    h = OpenEventA(kSync, FALSE, "Global\\OWN");
    openOwn = h != nullptr ? 0 : 1;
    openOwnError = GetLastError();
    // The event exists, so creating it again means opening it with EVENT_ALL_ACCESS. The list
    // grants alice only signalling and waiting, hence the refusal, although the narrower open
    // above succeeded.
    h = CreateEventA(nullptr, TRUE, FALSE, "Global\\SHARED");  // opens for all access
    createAgainError = h != nullptr ? 0 : GetLastError();
    if (h != nullptr) CloseHandle(h);
    // What the user creates is theirs, and the service's too.
    HANDLE mine = CreateEventA(nullptr, TRUE, FALSE, "Global\\ALICES");
    // The thread drops the user's identity here so that the next open is made as the service. The
    // first handle stays open meanwhile, because a named object disappears with its last handle.
    RevertToSelf();
    HANDLE again = OpenEventA(EVENT_ALL_ACCESS, FALSE, "Global\\ALICES");
    aliceCreatedError = again != nullptr ? 0 : GetLastError();
    if (again != nullptr) CloseHandle(again);
    CloseHandle(mine);
  });
  EXPECT_EQ(openShared, 0u);
  EXPECT_EQ(openOwn, 1u);
  EXPECT_EQ(openOwnError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(createAgainError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(aliceCreatedError, 0u);

  HANDLE h = OpenEventA(EVENT_ALL_ACCESS, FALSE, "Global\\OWN");
  EXPECT_NE(h, nullptr) << "the service itself may";
  CloseHandle(h);
  CloseHandle(shared);
  CloseHandle(own);
}

TEST_F(AccessTest, AnotherProcessSignalsWithItsIdentitysRightsInItsOwnSessionsNamespace) {
  // The events are manual-reset, so a signal stays set until it is reset and can be read back by
  // name.
  HANDLE waitOnly = CreateEventA(SDDL_SHARED_WAIT_ONLY, TRUE, FALSE, "Global\\WAIT_ONLY");
  HANDLE signal = CreateEventA(SDDL_SHARED_SIGNAL, TRUE, FALSE, "Global\\SIGNAL");
  HANDLE local = CreateEventA("D:(A;;GA;;;SY)(A;;0x100002;;;IU)", TRUE, FALSE, "Local\\SIGNAL");
  const sim::Identity alice = sim::InteractiveIdentity("alice", "S-1-5-21-1000-1001", 1);
  using Change = sim::World::EventChange;

  EXPECT_EQ(w.ChangeNamedEventAs("Global\\WAIT_ONLY", alice, Change::Set),
            static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(w.NamedEventSignalled("Global\\WAIT_ONLY"), false) << "a refused signal changes nothing";
  // The same change succeeds for the service, so the refusal above came from the identity and not
  // from the event.
  EXPECT_EQ(w.ChangeNamedEventAs("Global\\WAIT_ONLY", sim::ServiceIdentity(), Change::Set), 0u);
  EXPECT_EQ(w.NamedEventSignalled("Global\\WAIT_ONLY"), true);

  EXPECT_EQ(w.ChangeNamedEventAs("Global\\SIGNAL", alice, Change::Set), 0u);
  EXPECT_EQ(w.NamedEventSignalled("Global\\SIGNAL"), true);
  EXPECT_EQ(w.ChangeNamedEventAs("Global\\SIGNAL", alice, Change::Reset), 0u);
  EXPECT_EQ(w.NamedEventSignalled("Global\\SIGNAL"), false);

  // The name is looked up in the caller's session before rights are considered, so alice gets "not
  // found" here and not "access denied".
  EXPECT_EQ(w.ChangeNamedEventAs("Local\\SIGNAL", alice, Change::Set), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND))
      << "session 1's Local namespace is not the service's";
  EXPECT_EQ(w.ChangeNamedEventAs("Local\\SIGNAL", *sim::ServiceAccountIdentity("local-service"), Change::Set),
            static_cast<std::uint32_t>(ERROR_ACCESS_DENIED))
      << "found in session 0, but a service account is no interactive user";
  EXPECT_EQ(w.ChangeNamedEventAs("Local\\SIGNAL", sim::ServiceIdentity(), Change::Set), 0u);
  // Signalling a name that nobody created reports an error and does not create the event.
  EXPECT_EQ(w.ChangeNamedEventAs("Global\\NONE", sim::ServiceIdentity(), Change::Pulse),
            static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  for (HANDLE h : {waitOnly, signal, local}) CloseHandle(h);
}

}  // namespace
