// Security of the named objects and of the handles of the Win32 platform layer: explicit
// access lists written in SDDL, never an inheritable handle, no handle passed to a child.
#include "platform/Kernel.h"
#include "platform/Sessions.h"

#include "NativeProbe.h"
#include "SeamThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using win32test::AccessEntry;
using win32test::IsInheritable;

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

// The process id keeps two test programs running at once from meeting in the machine-wide Global
// namespace, for example Global\SV7_TEST_SDDL_1234 for process 1234. Within one process only base
// tells the objects apart, so each use needs its own.
std::string UniqueName(const char* base) {
  return std::string("Global\\SV7_TEST_") + base + "_" + std::to_string(plat::GetCurrentProcessId());
}

// The mask expected in the SY and BA entries of both cases. It is compared for equality, so one
// right too many fails as surely as one missing.
constexpr DWORD kEventAllAccess = 0x001F0003;

// An access list in SDDL and the rights it must give the AU entry, the one entry that differs
// between the cases.
struct SddlCase {
  const char* sddl;
  DWORD userRights;
};

class Win32Sddl : public ::testing::TestWithParam<SddlCase> {};

TEST_P(Win32Sddl, NamedEventCarriesExactlyTheAccessListAskedFor) {
  const SddlCase c = GetParam();
  const std::string name = UniqueName("SDDL");
  HANDLE event = plat::CreateEventA(c.sddl, TRUE, FALSE, name.c_str());
  ASSERT_NE(event, nullptr);
  const auto list = win32test::EventAccessList(name);
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->present);
  EXPECT_FALSE(list->null);
  EXPECT_EQ(list->entries, (std::vector<AccessEntry>{
                               {"A", "SY", kEventAllAccess}, {"A", "BA", kEventAllAccess}, {"A", "AU", c.userRights}}));
  EXPECT_FALSE(IsInheritable(event));
  plat::CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32Sddl,
                         ::testing::Values(SddlCase{SDDL_SHARED_WAIT_ONLY, SYNCHRONIZE},
                                           SddlCase{SDDL_SHARED_SIGNAL, SYNCHRONIZE | EVENT_MODIFY_STATE}),
                         [](const ::testing::TestParamInfo<SddlCase>& info) {
                           return std::string(info.param.userRights & EVENT_MODIFY_STATE ? "SharedSignal"
                                                                                         : "SharedWaitOnly");
                         });

// The access list is freed after the create: what the create reported stays the last error.
TEST(Win32Security, CreatingAnExistingNameWithAnAccessListReportsIt) {
  // Events and timers share one namespace in Win32, so a common name would make the timer's create
  // fail instead of finding an existing timer.
  const std::string eventName = UniqueName("SDDL_EXISTING_EVENT");
  const std::string timerName = UniqueName("SDDL_EXISTING_TIMER");
  HANDLE firstEvent = plat::CreateEventA(SDDL_SHARED_SIGNAL, TRUE, FALSE, eventName.c_str());
  HANDLE firstTimer = plat::CreateWaitableTimerA(SDDL_SHARED_WAIT_ONLY, FALSE, timerName.c_str());
  ASSERT_NE(firstEvent, nullptr);
  ASSERT_NE(firstTimer, nullptr);
  // The first handles stay open so that the names still exist. The last error is read directly
  // after each create, before another call can overwrite it.
  HANDLE secondEvent = plat::CreateEventA(SDDL_SHARED_SIGNAL, TRUE, FALSE, eventName.c_str());
  EXPECT_EQ(plat::GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE secondTimer = plat::CreateWaitableTimerA(SDDL_SHARED_WAIT_ONLY, FALSE, timerName.c_str());
  EXPECT_EQ(plat::GetLastError(), ERROR_ALREADY_EXISTS);
  // Creating an existing name still succeeds and returns a further handle, so there are four
  // handles to close for two objects.
  for (HANDLE h : {firstEvent, firstTimer, secondEvent, secondTimer}) {
    ASSERT_NE(h, nullptr);
    plat::CloseHandle(h);
  }
}

TEST(Win32Security, InvalidSddlCreatesNothing) {
  const std::string name = UniqueName("BAD_SDDL");
  EXPECT_EQ(plat::CreateEventA("D:(this is not sddl", TRUE, FALSE, name.c_str()), nullptr);
  EXPECT_NE(plat::GetLastError(), ERROR_SUCCESS);
  // Opening the name shows that the failed create did not leave an event behind with a default
  // access list.
  EXPECT_EQ(plat::OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(plat::CreateWaitableTimerA("nonsense", FALSE, nullptr), nullptr);
}

TEST(Win32Security, NoHandleIsInheritableWhateverTheCallerAsks) {
  const std::string name = UniqueName("INHERIT");
  HANDLE event = plat::CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  HANDLE timer = plat::CreateWaitableTimerA(SDDL_SHARED_WAIT_ONLY, FALSE, nullptr);
  // This call and the duplication below ask for an inheritable handle with TRUE; the check in the
  // loop expects that wish to be ignored.
  HANDLE opened = plat::OpenEventA(SYNCHRONIZE, TRUE, name.c_str());
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(plat::DuplicateHandle(plat::GetCurrentProcess(), event, plat::GetCurrentProcess(), &duplicate, 0, TRUE,
                                    DUPLICATE_SAME_ACCESS));
  seam::SeamThread thread([] {});
  for (HANDLE h : {event, timer, opened, duplicate, thread.Handle()}) {
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(IsInheritable(h));
  }
  // The thread's handle is not closed here because this test did not create it.
  for (HANDLE h : {event, timer, opened, duplicate}) plat::CloseHandle(h);
}

TEST(Win32Processes, StartedProcessRunsAndItsHandlesStayOurs) {
  char systemDir[260];
  const UINT length = plat::GetSystemDirectoryA(systemDir, sizeof(systemDir));
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, sizeof(systemDir));
  std::string commandLine = std::string(systemDir) + "\\cmd.exe /c exit 7";
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(plat::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &startup, &info));
  EXPECT_NE(info.dwProcessId, 0u);
  EXPECT_FALSE(IsInheritable(info.hProcess));
  EXPECT_FALSE(IsInheritable(info.hThread));
  EXPECT_EQ(win32test::ProcessExitCode(info.hProcess, seam::kLong), 7u);
  plat::CloseHandle(info.hThread);
  plat::CloseHandle(info.hProcess);

  std::string missing = std::string(systemDir) + "\\sv7-no-such-program.exe";
  EXPECT_FALSE(
      plat::CreateProcessA(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(plat::GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Duplicated tokens are no more inheritable than other handles of the service.
TEST(Win32Tokens, DuplicatedTokensAreNotInheritable) {
  HANDLE process = win32test::OpenOwnProcessToken();
  ASSERT_NE(process, nullptr);
  for (TOKEN_TYPE type : {TokenImpersonation, TokenPrimary}) {
    HANDLE token = nullptr;
    ASSERT_TRUE(plat::DuplicateTokenEx(process, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, type, &token));
    EXPECT_FALSE(IsInheritable(token)) << type;
    plat::CloseHandle(token);
  }
  plat::CloseHandle(process);
}

// The process's own account: its SAM name ends in the user name (the service account's
// does not, which is why this is not a seam test).
TEST(Win32Tokens, SamCompatibleNameIsDomainBackslashUser) {
  char user[256];
  DWORD userSize = sizeof(user);
  ASSERT_TRUE(plat::GetUserNameA(user, &userSize));

  ULONG size = 0;
  // The call without a buffer is meant to fail: it only fills in the size needed, terminator
  // included. More than 1 means there is a name besides the terminator.
  plat::GetUserNameExA(NameSamCompatible, nullptr, &size);
  ASSERT_GT(size, 1u);
  std::string name(size, '\0');
  ASSERT_TRUE(plat::GetUserNameExA(NameSamCompatible, name.data(), &size));
  // After success size no longer counts the terminator. For DOM\ann the first call gives 8 and the
  // second 7; the backslash is then at 3 and the user name starts at 4.
  name.resize(size);
  const auto slash = name.find('\\');
  ASSERT_NE(slash, std::string::npos) << name;
  EXPECT_GT(slash, 0u);
  EXPECT_EQ(name.substr(slash + 1), std::string(user));
}

}  // namespace
