// Impersonation of the logged-on user: nesting, console changes, the shell fallback and
// the cases where no user can be found.
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "runtime/UserImpersonation.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "support/ImpersonationTest.h"
#include "support/ModuleFixture.h"
#include "support/PlantedLibrary.h"

namespace {

using zoro::CUserImpersonation;

constexpr const char* kWinlogon = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

class UserImpersonationTest : public testsupport::ImpersonationTest {
 protected:
  static sim::Sessions& Sess() { return sim::W().Sess(); }
  static std::string Me() { return Sess().ImpersonatedUser(sim::W().CurrentThreadId()); }
  // The console session shows nobody; bob is logged on remotely in session 2.
  static void ConsoleWithoutUser() {
    ASSERT_TRUE(Sess().LogOn("bob", 2));
    ASSERT_TRUE(Sess().AttachConsole(1));
    ASSERT_TRUE(Sess().LogOff(1));
    ASSERT_EQ(Sess().ConsoleSessionId(), 1u);
    ASSERT_EQ(Sess().ConsoleUser(), "");
  }
};

TEST_F(UserImpersonationTest, ImpersonatesTheConsoleUserUntilReverted) {
  CUserImpersonation impersonation;
  EXPECT_EQ(impersonation.IsImpersonating(), 0);
  EXPECT_EQ(impersonation.Revert(), 0);
  EXPECT_EQ(impersonation.Impersonate(), 1);
  EXPECT_EQ(Me(), "alice");
  EXPECT_EQ(impersonation.IsImpersonating(), 1);
  EXPECT_EQ(impersonation.Revert(), 1);
  EXPECT_EQ(Me(), "");
  EXPECT_EQ(impersonation.Revert(), 0);
}

TEST_F(UserImpersonationTest, NestedImpersonationsShareOneRecordPerThread) {
  CUserImpersonation outer;
  ASSERT_EQ(outer.Impersonate(), 1);
  {
    CUserImpersonation inner;
    EXPECT_EQ(inner.Impersonate(), 1);  // already in force: nothing else happens
    EXPECT_EQ(inner.Revert(), 1);       // and this ends it for the outer user too
  }
  EXPECT_EQ(Me(), "");
  EXPECT_EQ(outer.IsImpersonating(), 0);
  EXPECT_EQ(outer.Revert(), 0);

  // Only impersonating when not already: the inner user leaves the outer one in force.
  ASSERT_EQ(outer.Impersonate(), 1);
  {
    CUserImpersonation inner;
    const bool already = inner.IsImpersonating() != 0;
    EXPECT_TRUE(already);
    const plat::BOOL mine = already ? 0 : inner.Impersonate();
    if (mine) inner.Revert();
  }
  EXPECT_EQ(Me(), "alice");
  EXPECT_EQ(outer.Revert(), 1);
}

TEST_F(UserImpersonationTest, AConsoleSessionChangeEndsTheImpersonation) {
  CUserImpersonation impersonation;
  ASSERT_EQ(impersonation.Impersonate(), 1);
  ASSERT_TRUE(Sess().LogOn("bob", 2));
  ASSERT_TRUE(Sess().AttachConsole(2));
  EXPECT_EQ(impersonation.IsImpersonating(), 0);
  EXPECT_EQ(Me(), "");
  // Impersonating again finds the new console user.
  EXPECT_EQ(impersonation.Impersonate(), 1);
  EXPECT_EQ(Me(), "bob");

  // A change noticed by Impersonate itself: it moves to the user now at the console.
  ASSERT_TRUE(Sess().AttachConsole(1));
  EXPECT_EQ(impersonation.Impersonate(), 1);
  EXPECT_EQ(Me(), "alice");
  EXPECT_EQ(impersonation.Revert(), 1);
}

TEST_F(UserImpersonationTest, WithoutAConsoleUserTheShellsSessionIsTaken) {
  ConsoleWithoutUser();
  // The world's Winlogon "Shell" is "explorer.exe" in lower case; the process is "Explorer.exe".
  ASSERT_EQ(sim::W().Reg().GetString(kWinlogon, "Shell"), std::optional<std::string>("explorer.exe"));
  CUserImpersonation impersonation;
  EXPECT_EQ(impersonation.FindShellSessionId(), 2u);
  EXPECT_EQ(impersonation.Impersonate(), 1);
  EXPECT_EQ(Me(), "bob");
  impersonation.Revert();
}

struct ShellCase {
  const char* name;
  std::vector<std::uint8_t> value;  // REG_SZ bytes as stored; empty: value removed
  const char* process;              // started for carol in session 3, or nullptr
  std::uint32_t session;            // what FindShellSessionId gives
};

std::vector<std::uint8_t> Bytes(const std::string& text, bool terminated) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (terminated) bytes.push_back(0);
  return bytes;
}

TEST_F(UserImpersonationTest, TheShellNameComesFromWinlogonWhenItFits) {
  const std::string hundred = std::string(96, 'S') + ".EXE";
  const ShellCase cases[] = {
      {"custom shell, any case", Bytes("MyShell.exe", true), "MYSHELL.EXE", 3},
      {"no value: Explorer.exe", {}, nullptr, 2},
      {"a path matches no process", Bytes("C:\\Windows\\explorer.exe", true), nullptr, 0},
      {"arguments match no process", Bytes("explorer.exe /x", true), nullptr, 0},
      // 100 bytes without a terminator are still one name, ended right after them.
      {"100 bytes, unterminated", Bytes(hundred, false), hundred.c_str(), 3},
      // More than 100 bytes cannot be read: the default name stays.
      {"too long for the buffer", Bytes(std::string(120, 'L'), true), nullptr, 2},
  };
  ConsoleWithoutUser();
  Sess().AddUser("carol");
  for (const ShellCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::W().Reg().DeleteValue(kWinlogon, "Shell");
    if (!c.value.empty()) {
      ASSERT_TRUE(sim::W().Reg().SetValue(kWinlogon, "Shell", plat::REG_SZ, c.value));
    }
    std::uint32_t pid = 0;
    if (c.process != nullptr) pid = Sess().AddProcess(3, c.process, "carol");
    CUserImpersonation impersonation;
    EXPECT_EQ(impersonation.FindShellSessionId(), c.session);
    if (pid != 0) Sess().RemoveProcess(pid);
  }
  EXPECT_EQ(Sess().OutstandingWts(), 0u);
}

TEST_F(UserImpersonationTest, NoUserNoImpersonation) {
  {
    SCOPED_TRACE("no session at the console");
    Sess().DetachConsole();
    CUserImpersonation impersonation;
    EXPECT_EQ(impersonation.Impersonate(), 0);
    EXPECT_EQ(Me(), "");
    ASSERT_TRUE(Sess().AttachConsole(1));
  }
  {
    SCOPED_TRACE("console without a user, no shell anywhere: session 0 has no user");
    ConsoleWithoutUser();
    for (const sim::SimProcess& p : Sess().Processes()) {
      if (p.image == "Explorer.exe") Sess().RemoveProcess(p.pid);
    }
    CUserImpersonation impersonation;
    EXPECT_EQ(impersonation.Impersonate(), 0);
    EXPECT_EQ(Me(), "");
  }
}

TEST_F(UserImpersonationTest, MissingWtsApiGivesNoImpersonation) {
  sim::W().InjectFault("LoadLibraryA:wtsapi32.dll", sim::FaultSpec{sim::FaultSpec::When::Always});
  CUserImpersonation impersonation;
  EXPECT_EQ(impersonation.Impersonate(), 0);
  EXPECT_EQ(impersonation.FindShellSessionId(), 0u);
  EXPECT_EQ(Me(), "");
}

// Without console sessions the id is 0, which has no user: the shell's session is found.
// Windows 2000 never impersonates.
struct VersionCase {
  std::uint32_t major, minor, platformId;
  bool hasConsoleSessions;
  bool canImpersonate;
};

TEST_F(UserImpersonationTest, ConsoleSessionsExistFromWindowsXpOnNt) {
  const VersionCase cases[] = {
      {4, 0, 2, false, true}, {5, 0, 2, false, false}, {5, 1, 2, true, true},  {5, 2, 2, true, true},
      {5, 3, 2, false, true}, {6, 1, 2, true, true},   {10, 0, 2, true, true}, {6, 1, 1, false, true},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor << " platform " << c.platformId);
    Sess().SetOsVersion(c.major, c.minor, 2600, c.platformId);
    EXPECT_EQ(zoro::GetActiveConsoleSessionId(), c.hasConsoleSessions ? 1u : 0u);
    CUserImpersonation impersonation;
    EXPECT_EQ(impersonation.Impersonate(), c.canImpersonate ? 1 : 0);
    impersonation.Revert();
    EXPECT_EQ(Me(), "");
  }
}

}  // namespace

namespace {

TEST_F(UserImpersonationTest, ARecordLastsOnlyWhileItsThreadImpersonates) {
  // Threads that impersonate for a while and end, as thread-pool and host threads do.
  for (int i = 0; i < 5; ++i) {
    sim::W().SpawnThread("pool", [] {
      CUserImpersonation impersonation;
      if (impersonation.Impersonate() == 1) impersonation.Revert();
    });
  }
  sim::W().RunUntilIdle();
  EXPECT_EQ(zoro::ImpersonationRecordCount(), 0u);

  // One that impersonates now has its record; a failed attempt leaves none.
  CUserImpersonation impersonation;
  ASSERT_EQ(impersonation.Impersonate(), 1);
  EXPECT_EQ(zoro::ImpersonationRecordCount(), 1u);
  ASSERT_EQ(impersonation.Revert(), 1);
  Sess().DetachConsole();  // no session at the console: no user to impersonate
  EXPECT_EQ(impersonation.Impersonate(), 0);
  EXPECT_EQ(zoro::ImpersonationRecordCount(), 0u);
}

int g_plantedTokenQueries = 0;
plat::BOOL PlantedQueryUserToken(plat::ULONG, plat::HANDLE*) {
  ++g_plantedTokenQueries;
  return 0;
}

// wtsapi32 comes from the system directory: a copy planted ahead of it on the search path
// is not the one that answers.
TEST_F(UserImpersonationTest, ACopyOfTheTerminalServicesLibraryOnTheSearchPathIsNotUsed) {
  g_plantedTokenQueries = 0;
  const testsupport::PlantedLibrary planted(
      "C:\\Program Files\\Suite\\wtsapi32.dll",
      {{"WTSQueryUserToken",
        reinterpret_cast<void (*)()>(static_cast<plat::PFN_WTSQueryUserToken>(&PlantedQueryUserToken))}});
  ASSERT_EQ(plat::GetProcAddress(plat::LoadLibraryA("wtsapi32.dll"), "WTSQueryUserToken"),
            reinterpret_cast<plat::FARPROC>(static_cast<plat::PFN_WTSQueryUserToken>(&PlantedQueryUserToken)))
      << "a bare name finds the planted copy";
  CUserImpersonation impersonation;
  EXPECT_EQ(impersonation.Impersonate(), 1);
  EXPECT_EQ(Me(), "alice");
  EXPECT_EQ(impersonation.Revert(), 1);
  EXPECT_EQ(g_plantedTokenQueries, 0);
}

}  // namespace
