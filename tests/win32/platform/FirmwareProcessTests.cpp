// The module's SMBIOS walk on Wine's firmware table, and the two ways of starting a process:
// a started program gets exactly its command line, none of the caller's handles, and its end
// is seen within the wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assettracking/SmbiosCheck.h"
#include "platform/Firmware.h"
#include "platform/Sessions.h"

#include "WinApi.h"

namespace {

// The module's walk on the real table's exact bytes (a read past them would show as a crash
// or a wrong answer on a copy cut right after the table).
TEST(FirmwareTableTest, TheModulesWalkStaysInsideTheRealTable) {
  const UINT size = plat::GetSystemFirmwareTable(plat::RSMB, 0, nullptr, 0);
  ASSERT_GT(size, 8u);
  std::vector<std::uint8_t> data(size);
  ASSERT_EQ(plat::GetSystemFirmwareTable(plat::RSMB, 0, data.data(), size), size);
  const std::uint32_t length = data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<std::uint32_t>(data[7]) << 24);
  ASSERT_LE(length, size - 8u);
  const auto found = zoro::FindTarlRecord(data.data(), data.size());
  std::vector<std::uint8_t> cut(data.begin(), data.begin() + 8 + length);
  EXPECT_EQ(zoro::FindTarlRecord(cut.data(), cut.size()).has_value(), found.has_value());
}

std::string ProbeProgram() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of('\\') + 1) + "win32_probe_child.exe";
}

// The child's report, by the name of the event it was given; read once and removed.
std::string ProbeReport(const std::string& eventName) {
  const std::string path = ProbeProgram() + "." + eventName + ".txt";
  std::stringstream text;
  {
    std::ifstream in(path, std::ios::binary);
    text << in.rdbuf();
  }
  DeleteFileA(path.c_str());
  return text.str();
}

// An inheritable event, signalled: the child resets what it finds under the handle value and
// the name tells whether that was this very event.
struct InheritableEvent {
  InheritableEvent() {
    static LONG counter = 0;
    name = "sv7-probe-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) + "-" +
           std::to_string(InterlockedIncrement(&counter));
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    handle = CreateEventA(&sa, TRUE, TRUE, name.c_str());
  }
  ~InheritableEvent() { CloseHandle(handle); }
  bool StillSignalled() const { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }
  std::string Arguments() const {
    char value[32];
    std::snprintf(value, sizeof value, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
    return std::string(" -handle ") + value + " -name " + name;
  }
  HANDLE handle = nullptr;
  std::string name;
};

void ExpectRunWithoutHandles(bool asUser) {
  InheritableEvent event;
  ASSERT_NE(event.handle, nullptr);
  const std::string application = ProbeProgram();
  std::string commandLine = " -probe \"two words\"" + event.Arguments();
  const std::string expected = commandLine;
  plat::STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  plat::PROCESS_INFORMATION started{};
  BOOL ok = FALSE;
  if (asUser) {
    HANDLE own = nullptr, primary = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own));
    ASSERT_TRUE(
        plat::DuplicateTokenEx(own, 0x10000000u, nullptr, plat::SecurityImpersonation, plat::TokenPrimary, &primary));
    void* environment = nullptr;
    ASSERT_TRUE(plat::CreateEnvironmentBlock(&environment, primary, FALSE));
    char desktop[] = "winsta0\\default";
    startup.lpDesktop = desktop;
    ok = plat::CreateProcessAsUserA(primary, application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                    NORMAL_PRIORITY_CLASS | CREATE_UNICODE_ENVIRONMENT, environment, nullptr, &startup,
                                    &started);
    plat::DestroyEnvironmentBlock(environment);
    CloseHandle(primary);
    CloseHandle(own);
  } else {
    plat::GetStartupInfoA(&startup);
    ok = plat::CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &started);
  }
  ASSERT_TRUE(ok) << GetLastError();
  plat::CloseHandle(started.hThread);
  EXPECT_EQ(plat::WaitForSingleObject(started.hProcess, 10000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 7u);
  plat::CloseHandle(started.hProcess);
  const std::string report = ProbeReport(event.name);
  EXPECT_EQ(report.substr(0, report.find('\n')), expected);
  EXPECT_NE(report.find("\ninherited 0\n"), std::string::npos) << report;
  EXPECT_TRUE(event.StillSignalled());
}

TEST(ProcessStartTest, AsTheServiceTheProgramGetsItsCommandLineAndNoHandle) { ExpectRunWithoutHandles(false); }

TEST(ProcessStartTest, AsTheUserTheProgramGetsItsCommandLineAndNoHandle) { ExpectRunWithoutHandles(true); }

}  // namespace
