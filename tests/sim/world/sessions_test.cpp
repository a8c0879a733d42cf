// The world's sessions, tokens, processes and OS facts through plat::.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "WorldFixture.h"
#include "platform/Kernel.h"
#include "platform/Sessions.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/World.h"

namespace {

using namespace plat;
using sim::W;

// The tests change the world through sess() and look at it through the plat:: calls a module would
// use. The helpers turn what those calls return into plain values that can be compared.
class SessionsApi : public BareWorldTest {
 protected:
  // The enumerating calls hand out memory that the caller must release with WTSFreeMemory. This
  // counts what was not given back, before the base class's teardown.
  void TearDown() override {
    EXPECT_EQ(W().Sess().OutstandingWts(), 0u) << "WTS memory was not freed";
    BareWorldTest::TearDown();
  }
  sim::Sessions& sess() { return W().Sess(); }

  static std::vector<std::tuple<DWORD, std::string, int>> EnumerateSessions() {
    WTS_SESSION_INFOA* info = nullptr;
    DWORD count = 0;
    EXPECT_TRUE(WTSEnumerateSessionsA(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count));
    std::vector<std::tuple<DWORD, std::string, int>> out;
    // The station names are copied into strings here, because the pointers are no good once the
    // memory is freed below.
    for (DWORD i = 0; i < count; ++i) out.emplace_back(info[i].SessionId, info[i].pWinStationName, info[i].State);
    WTSFreeMemory(info);
    return out;
  }
  static std::vector<std::tuple<DWORD, std::string>> Shells() {
    WTS_PROCESS_INFOA* info = nullptr;
    DWORD count = 0;
    EXPECT_TRUE(WTSEnumerateProcessesA(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count));
    std::vector<std::tuple<DWORD, std::string>> out;
    for (DWORD i = 0; i < count; ++i) {
      // Keeps the users' shells and leaves out other processes, such as "System". The name is
      // compared with its exact case.
      if (std::string(info[i].pProcessName) == "Explorer.exe")
        out.emplace_back(info[i].SessionId, info[i].pProcessName);
    }
    WTSFreeMemory(info);
    return out;
  }
  static std::string UserName() {
    char name[64];
    DWORD size = sizeof name;
    EXPECT_TRUE(GetUserNameA(name, &size));
    return name;
  }
};

TEST_F(SessionsApi, DefaultWorldAndConsoleChanges) {
  using S = std::vector<std::tuple<DWORD, std::string, int>>;
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 1u);
  EXPECT_EQ(EnumerateSessions(), (S{{0, "Services", WTSDisconnected}, {1, "Console", WTSActive}}));
  EXPECT_EQ(Shells(), (std::vector<std::tuple<DWORD, std::string>>{{1, "Explorer.exe"}}));

  // Logging on starts a session with its own shell but leaves the console where it is;
  // AttachConsole moves it. Session 1 then loses its station name and becomes disconnected, yet
  // alice's shell goes on running.
  ASSERT_TRUE(sess().LogOn("bob", 2));
  ASSERT_TRUE(sess().AttachConsole(2));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 2u);
  EXPECT_EQ(EnumerateSessions(),
            (S{{0, "Services", WTSDisconnected}, {1, "", WTSDisconnected}, {2, "Console", WTSActive}}));
  EXPECT_EQ(Shells(), (std::vector<std::tuple<DWORD, std::string>>{{1, "Explorer.exe"}, {2, "Explorer.exe"}}));

  sess().DetachConsole();
  // 0xFFFFFFFF is the answer when no session has the console. Session 2 lives on without it, as
  // its shell below shows.
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 0xFFFFFFFFu);
  ASSERT_TRUE(sess().LogOff(1));
  EXPECT_EQ(Shells(), (std::vector<std::tuple<DWORD, std::string>>{{2, "Explorer.exe"}}));
  EXPECT_FALSE(sess().Session(1).has_value());
}

TEST_F(SessionsApi, UserTokensAndImpersonation) {
  HANDLE token = nullptr;
  // Session 0 has no user; session 7 does not exist.
  EXPECT_FALSE(WTSQueryUserToken(0, &token));
  // The two failures differ: a session without a user has no token, while an unknown session is
  // not found.
  EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  EXPECT_FALSE(WTSQueryUserToken(7, &token));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(UserName(), "SYSTEM");
  // For the service's own identity the world gives an empty name where GetUserNameA says "SYSTEM".
  EXPECT_EQ(sess().CurrentUser(), "");
  ASSERT_TRUE(WTSQueryUserToken(1, &token));
  ASSERT_TRUE(ImpersonateLoggedOnUser(token));
  EXPECT_EQ(UserName(), "alice");
  EXPECT_EQ(sess().CurrentUser(), "alice");
  // The token query needs the service's own identity.
  HANDLE again = nullptr;
  EXPECT_FALSE(WTSQueryUserToken(1, &again));
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);

  char sam[64];
  ULONG size = 0;
  // Asks for the size alone: without a buffer the call fails and reports the characters needed
  // with the terminator, 13 for "SV7-PC\alice". On success, below, size is the length without it,
  // 12.
  EXPECT_FALSE(GetUserNameExA(NameSamCompatible, nullptr, &size));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, std::strlen("SV7-PC\\alice") + 1);
  size = sizeof sam;
  ASSERT_TRUE(GetUserNameExA(NameSamCompatible, sam, &size));
  EXPECT_STREQ(sam, "SV7-PC\\alice");
  EXPECT_EQ(size, std::strlen(sam));

  ASSERT_TRUE(RevertToSelf());
  EXPECT_EQ(UserName(), "SYSTEM");
  char tiny[3];
  DWORD tinySize = sizeof tiny;
  EXPECT_FALSE(GetUserNameA(tiny, &tinySize));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // "SYSTEM" and its terminator. GetUserNameA reports a short buffer with another error code than
  // GetUserNameExA above.
  EXPECT_EQ(tinySize, 7u);

  HANDLE primary = nullptr;
  ASSERT_TRUE(DuplicateTokenEx(token, 0x10000000, nullptr, SecurityImpersonation, TokenPrimary, &primary));
  // The duplicate is a handle of its own, so both are closed at the end.
  EXPECT_NE(primary, token);
  EXPECT_FALSE(ImpersonateLoggedOnUser(reinterpret_cast<HANDLE>(0x7777)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(primary);
  CloseHandle(token);
}

TEST_F(SessionsApi, TheSamCompatibleNameCarriesTheAccountsDomain) {
  ASSERT_TRUE(sess().LogOn("bob", 2));
  ASSERT_TRUE(sess().SetUserDomain("alice", "VARNEL"));
  // A domain can be set just for an account that exists.
  EXPECT_FALSE(sess().SetUserDomain("mallory", "VARNEL"));
  struct Case {
    DWORD session;  // whose token the thread impersonates; 0: none
    const char* name;
  };
  // alice has the domain set above and bob, a local account, the computer's name. Without
  // impersonation the name is the computer's own account, which ends in '$'.
  for (const Case& c : {Case{1, "VARNEL\\alice"}, Case{2, "SV7-PC\\bob"}, Case{0, "WORKGROUP\\SV7-PC$"}}) {
    HANDLE token = nullptr;
    if (c.session != 0) {
      ASSERT_TRUE(WTSQueryUserToken(c.session, &token));
      ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    }
    char sam[64] = {};
    ULONG size = sizeof sam;
    ASSERT_TRUE(GetUserNameExA(NameSamCompatible, sam, &size)) << c.name;
    EXPECT_STREQ(sam, c.name);
    // Must come before the next round: WTSQueryUserToken is refused while the thread impersonates
    // a user.
    ASSERT_TRUE(RevertToSelf());
    if (token != nullptr) CloseHandle(token);
  }
  // Back to a local account.
  ASSERT_TRUE(sess().SetUserDomain("alice", ""));
  // An empty domain makes the account local again, and the computer's name takes the domain's
  // place.
  EXPECT_EQ(sess().DomainOf("alice"), "SV7-PC");
}

TEST_F(SessionsApi, RegisteredWaitCanTakeOnTheRegisteringThreadsImpersonation) {
  // Resets itself and starts unsignalled: one SetEvent serves one wait, so each of the two waits
  // below gets its own.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // Static because the callback is passed as a plain function pointer, for which a lambda may not
  // capture anything. It outlives the test, so it is cleared first in case the test runs again in
  // the same process.
  static std::vector<std::string> seen;
  seen.clear();
  auto callback = [](void*, BOOLEAN) { seen.push_back(sim::W().Sess().CurrentUser()); };
  ASSERT_TRUE(sess().Impersonate(W().CurrentThreadId(), "alice"));
  HANDLE transferring = nullptr, plain = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&transferring, event, callback, nullptr, INFINITE,
                                          WT_EXECUTEONLYONCE | WT_TRANSFER_IMPERSONATION));
  // The thread drops alice before the event is set, so the "alice" the callback sees can come from
  // the moment of registration alone.
  sess().Revert(W().CurrentThreadId());
  ASSERT_TRUE(SetEvent(event));
  W().RunUntilIdle();
  // The reverse case: the thread is alice both when it registers and when it sets the event, but
  // without the flag the callback runs as the service and records "".
  ASSERT_TRUE(sess().Impersonate(W().CurrentThreadId(), "alice"));
  ASSERT_TRUE(RegisterWaitForSingleObject(&plain, event, callback, nullptr, INFINITE, WT_EXECUTEONLYONCE));
  ASSERT_TRUE(SetEvent(event));
  W().RunUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"alice", ""}));
  // A wait that has fired its one time still has to be unregistered. INVALID_HANDLE_VALUE makes
  // the call wait until a running callback is done.
  EXPECT_TRUE(UnregisterWaitEx(transferring, INVALID_HANDLE_VALUE));
  EXPECT_TRUE(UnregisterWaitEx(plain, INVALID_HANDLE_VALUE));
  sess().Revert(W().CurrentThreadId());
  CloseHandle(event);
}

TEST_F(SessionsApi, OsVersionNeedsTheFullStructure) {
  struct Case {
    DWORD size;
    BOOL ok;
  };
  // The seam's structure is the plain one: the larger size of the extended one is refused.
  for (Case c : {Case{148, TRUE}, Case{156, FALSE}}) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = c.size;
    EXPECT_EQ(GetVersionExA(&info), c.ok) << c.size;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    } else {
      EXPECT_EQ(std::tie(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId),
                std::make_tuple(6u, 1u, 7601u, 2u));
    }
  }
  sess().SetOsVersion(6, 2, 9200);
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(std::tie(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber), std::make_tuple(6u, 2u, 9200u));

  char dir[1024];
  // On success the result is the length without the terminator, 19. With the 5-byte buffer below
  // it is the size needed, terminator included: 20.
  EXPECT_EQ(GetSystemDirectoryA(dir, sizeof dir), std::strlen("C:\\Windows\\system32"));
  EXPECT_STREQ(dir, "C:\\Windows\\system32");
  EXPECT_EQ(GetSystemDirectoryA(dir, 5), std::strlen("C:\\Windows\\system32") + 1);
}

TEST_F(SessionsApi, ProcessLaunchesAreRecordedAndEndAsTheirProgramSays) {
  sim::ProgramBehaviour helper;
  helper.runsForMs = 3000;
  helper.effect = [](const sim::ProcessLaunch&) {
    W().Reg().SetDword("HKLM\\SOFTWARE\\VARNEL\\Wireless\\AssetTracking", "Allowed", 1);
  };
  // Programs are found by file name whatever its case: the launch below writes ostrel.exe.
  sess().SetProgram("OSTREL.EXE", helper);

  HANDLE token = nullptr, primary = nullptr;
  ASSERT_TRUE(WTSQueryUserToken(1, &token));
  // A process for the user needs a primary token.
  HANDLE impersonation = nullptr;
  ASSERT_TRUE(DuplicateTokenEx(token, 0, nullptr, SecurityImpersonation, TokenImpersonation, &impersonation));
  PROCESS_INFORMATION pi{};
  STARTUPINFOA si{};
  GetStartupInfoA(&si);
  // An array and not a literal, because the command line parameter points to characters that may
  // be written.
  char cmd[] = "/CMD:43";
  EXPECT_FALSE(CreateProcessAsUserA(impersonation, "c:\\Suite\\ostrel.exe", cmd, nullptr, nullptr, FALSE,
                                    NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_BAD_TOKEN_TYPE);
  ASSERT_TRUE(DuplicateTokenEx(token, 0, nullptr, SecurityImpersonation, TokenPrimary, &primary));
  ASSERT_TRUE(CreateProcessAsUserA(primary, "c:\\Suite\\ostrel.exe", cmd, nullptr, nullptr, FALSE,
                                   NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi));
  char power[] = " -DEVICEENABLEWAKE \"Adapter\"";
  PROCESS_INFORMATION pi2{};
  // No behaviour was set for this program, so it ends at once with code 0.
  ASSERT_TRUE(CreateProcessA("C:\\Windows\\system32\\Powercfg.exe", power, nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &si, &pi2));

  auto launches = sess().Launches();
  // The launch refused for its token type is not recorded, which leaves two.
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_TRUE(launches[0].asUser);
  EXPECT_EQ(std::tie(launches[0].image, launches[0].user, launches[0].session, launches[0].commandLine),
            std::make_tuple(std::string("ostrel.exe"), std::string("alice"), 1u, std::string("/CMD:43")));
  // Started with CreateProcessA, so it belongs to the service: no user name, and session 0.
  EXPECT_EQ(std::tie(launches[1].image, launches[1].user, launches[1].session, launches[1].inheritHandles,
                     launches[1].creationFlags),
            std::make_tuple(std::string("Powercfg.exe"), std::string(""), 0u, true, CREATE_NO_WINDOW));
  EXPECT_EQ(launches[0].pid, pi.dwProcessId);

  // Powercfg ended at once; the helper runs 3 s, answers, then ends.
  EXPECT_EQ(WaitForSingleObject(pi2.hProcess, 0), WAIT_OBJECT_0);
  // A timeout of 0 tests the handle without letting the world run on, so the helper has not ended
  // yet.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Exactly the helper's running time, so it has just ended when this returns.
  W().RunFor(3000);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_EQ(W().Reg().GetDword("HKLM\\SOFTWARE\\VARNEL\\Wireless\\AssetTracking", "Allowed"), 1u);

  std::vector<std::string> journal;
  for (const auto& e : W().Journal()) {
    if (e.kind == "process") journal.push_back(e.text);
  }
  // Two starts and two exits. The helper ends last, which puts its exit at index 3.
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0], "start ostrel.exe pid " + std::to_string(pi.dwProcessId) +
                            " as alice in session 1: application \"c:\\Suite\\ostrel.exe\" command line \"/CMD:43\""
                            " inherit handles 0 flags 0x00000020");
  EXPECT_EQ(journal[3], "exit ostrel.exe pid " + std::to_string(pi.dwProcessId) + " code 0");
  // A started process hands over two handles, its own and its thread's, and both need closing as
  // the tokens do.
  for (HANDLE h : {pi.hProcess, pi.hThread, pi2.hProcess, pi2.hThread, primary, impersonation, token}) {
    EXPECT_TRUE(CloseHandle(h));
  }
}

TEST_F(SessionsApi, WtsEntryPointsAreReachableByName) {
  HMODULE wts = LoadLibraryA("WTSAPI32.DLL");
  ASSERT_NE(wts, nullptr);
  // GetProcAddress returns an untyped function pointer; the cast has to name the type that belongs
  // to the function, since nothing checks that they match.
  auto query = reinterpret_cast<PFN_WTSQueryUserToken>(GetProcAddress(wts, "WTSQueryUserToken"));
  auto enumerate = reinterpret_cast<PFN_WTSEnumerateProcessesA>(GetProcAddress(wts, "WTSEnumerateProcessesA"));
  auto sessions = reinterpret_cast<PFN_WTSEnumerateSessionsA>(GetProcAddress(wts, "WTSEnumerateSessionsA"));
  auto release = reinterpret_cast<PFN_WTSFreeMemory>(GetProcAddress(wts, "WTSFreeMemory"));
  ASSERT_TRUE(query && enumerate && sessions && release);
  WTS_PROCESS_INFOA* info = nullptr;
  DWORD count = 0;
  ASSERT_TRUE(enumerate(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count));
  // The default world has two processes, "System" and then alice's shell, whose SID is read from
  // info[1].
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(info[0].pProcessName, "System");
  // alice's SID in binary form: revision 1, three sub-authorities, authority 5, then 21, ...
  const BYTE* sid = static_cast<const BYTE*>(info[1].pUserSid);
  // The authority takes the six bytes from index 2, highest first, so its 5 is in byte 7. The
  // sub-authorities follow from byte 8, lowest byte first, hence 21 there.
  EXPECT_EQ(std::make_tuple(sid[0], sid[1], sid[7], sid[8]), std::make_tuple(1, 3, 5, 21));
  // Comes after the last look at sid, which points to memory freed here, and before the library
  // that holds the function is let go.
  release(info);
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  // This function is exported by kernel32, unlike the other WTS functions used here.
  auto console =
      reinterpret_cast<PFN_WTSGetActiveConsoleSessionId>(GetProcAddress(kernel, "WTSGetActiveConsoleSessionId"));
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console(), 1u);
  FreeLibrary(kernel);
  FreeLibrary(wts);
}

}  // namespace
