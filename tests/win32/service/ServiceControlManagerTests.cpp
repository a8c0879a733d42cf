// zorosvc-service.exe under Wine's service control manager, as an administrator runs it:
// installed beside Sv7ZOroS.dll and the suite's stand-ins, started and stopped with sc.exe,
// started again, removed. The stand-ins write what they see to a journal file that the test
// names, which shows the module's start-up and its orderly shut-down in the service process.
#include <windows.h>

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kServiceName = L"ZOroSvc";
constexpr const char* kJournalKey = "SOFTWARE\\VARNEL\\Wireless\\Lumbrix";
constexpr DWORD kStateTimeoutMs = 30000;

using win32test::OwnFolder;
using win32test::RunProgram;
using win32test::SystemFolder;

long Sc(const std::wstring& arguments) { return RunProgram(SystemFolder() + L"sc.exe", arguments); }
long Host(const std::wstring& arguments) { return RunProgram(OwnFolder() + L"zorosvc-service.exe", arguments); }

class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE h = nullptr) : m_h(h) {}
  ~ServiceHandle() {
    if (m_h != nullptr) ::CloseServiceHandle(m_h);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return m_h; }

 private:
  SC_HANDLE m_h;
};

// The service's status once it reached state, or its last status when the time ran out. The
// control manager offers no wait for a state change that Wine implements, so this polls, as
// the control manager's own clients do.
SERVICE_STATUS_PROCESS WaitForState(SC_HANDLE service, DWORD state) {
  SERVICE_STATUS_PROCESS status{};
  const DWORD start = ::GetTickCount();
  for (;;) {
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                &needed)) {
      status.dwCurrentState = 0;
      return status;
    }
    if (status.dwCurrentState == state || ::GetTickCount() - start > kStateTimeoutMs) return status;
    ::Sleep(50);
  }
}

std::vector<std::string> ReadLines(const std::wstring& file) {
  std::vector<std::string> lines;
  std::ifstream in(file.c_str());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "<ms> <tid> <kind> <text>": the kind and text are what the checks look at.
    std::istringstream fields(line);
    std::string ms, tid;
    fields >> ms >> tid;
    std::string rest;
    std::getline(fields, rest);
    lines.push_back(rest.empty() ? rest : rest.substr(1));
  }
  return lines;
}

// Where the first line starting with prefix is, from `from` on; lines.size() when none.
std::size_t Find(const std::vector<std::string>& lines, const std::string& prefix, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) return i;
  }
  return lines.size();
}

class Win32Service : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
    m_journal = std::wstring(temp) + L"zorosvc-service-journal.txt";
    ::DeleteFileW(m_journal.c_str());
    SetJournalFile(m_journal);
    Host(std::wstring(L"remove ") + kServiceName);  // a leftover of an earlier run
    m_manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(m_manager, nullptr);
  }
  void TearDown() override {
    Host(std::wstring(L"remove ") + kServiceName);
    if (m_manager != nullptr) ::CloseServiceHandle(m_manager);
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kJournalKey);
    ::DeleteFileW(m_journal.c_str());
  }

  static void SetJournalFile(const std::wstring& file) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::string narrow(file.begin(), file.end());
    EXPECT_EQ(::RegSetValueExA(key, "JournalFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow.c_str()),
                               static_cast<DWORD>(narrow.size() + 1)),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }

  std::wstring m_journal;
  SC_HANDLE m_manager = nullptr;
};

TEST_F(Win32Service, InstalledStartedStoppedStartedAgainAndRemoved) {
  ASSERT_EQ(Host(std::wstring(L"install ") + kServiceName), 0);
  ServiceHandle service(::OpenServiceW(m_manager, kServiceName, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
  ASSERT_NE(service.get(), nullptr);

  // Registered as its own process, on demand, with its full quoted path.
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  ASSERT_TRUE(::QueryServiceConfigW(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                    static_cast<DWORD>(buffer.size()), &needed));
  const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
  EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"\"" + OwnFolder() + L"zorosvc-service.exe\"");
  EXPECT_EQ(Host(std::wstring(L"install ") + kServiceName), 1) << "a second install of the same name";

  DWORD previousProcess = 0;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ::DeleteFileW(m_journal.c_str());

    ASSERT_EQ(Sc(std::wstring(L"start ") + kServiceName), 0);
    SERVICE_STATUS_PROCESS running = WaitForState(service.get(), SERVICE_RUNNING);
    ASSERT_EQ(running.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(running.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN |
                                                             SERVICE_ACCEPT_POWEREVENT | SERVICE_ACCEPT_SESSIONCHANGE));
    EXPECT_NE(running.dwProcessId, 0u);
    EXPECT_NE(running.dwProcessId, previousProcess) << "each start is a process of its own";
    previousProcess = running.dwProcessId;

    // Start-up ran in the service process: the trace provider, the vendor callback and the
    // adapter, in that order, and nothing of the shut-down yet.
    std::vector<std::string> lines = ReadLines(m_journal);
    const std::size_t provider = Find(lines, "call Lumbrix.RegisterEvTrace = 0");
    const std::size_t callback = Find(lines, "call KestoApi.WifiRegisterEventCallback = 0", provider);
    const std::size_t adapter = Find(lines, "call KestoApi.WifiOpenAdapter", callback);
    EXPECT_LT(adapter, lines.size()) << "start-up is not in the journal";
    EXPECT_EQ(Find(lines, "call KestoApi.WifiUnregisterEventCallback"), lines.size());

    ASSERT_EQ(Sc(std::wstring(L"stop ") + kServiceName), 0);
    SERVICE_STATUS_PROCESS stopped = WaitForState(service.get(), SERVICE_STOPPED);
    ASSERT_EQ(stopped.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(stopped.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR)) << "the module did not stop in time";

    // The orderly shut-down: the auto-apply worker took its stop event, then the vendor
    // callback went away, once.
    lines = ReadLines(m_journal);
    const std::size_t worker = Find(lines, "trace [53] AutoApply -- Rcvd STOP_AUTO_APPLY_THREAD_EVENT", adapter);
    const std::size_t unregistered = Find(lines, "call KestoApi.WifiUnregisterEventCallback = 0", worker);
    EXPECT_LT(unregistered, lines.size()) << "the orderly shut-down is not in the journal";
    EXPECT_EQ(Find(lines, "call KestoApi.WifiUnregisterEventCallback", unregistered + 1), lines.size());
  }

  ASSERT_EQ(Host(std::wstring(L"remove ") + kServiceName), 0);
  ServiceHandle gone(::OpenServiceW(m_manager, kServiceName, SERVICE_QUERY_STATUS));
  // The handle still open above keeps the service marked for deletion until it is closed.
  if (gone.get() == nullptr) {
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  }
}

// Controls the host does not accept are refused, and the service keeps running.
TEST_F(Win32Service, RefusesControlsItDoesNotAcceptAndKeepsRunning) {
  ASSERT_EQ(Host(std::wstring(L"install ") + kServiceName), 0);
  ServiceHandle service(::OpenServiceW(m_manager, kServiceName,
                                       SERVICE_QUERY_STATUS | SERVICE_PAUSE_CONTINUE | SERVICE_INTERROGATE |
                                           SERVICE_USER_DEFINED_CONTROL | SERVICE_STOP));
  ASSERT_NE(service.get(), nullptr);
  ASSERT_EQ(Sc(std::wstring(L"start ") + kServiceName), 0);
  ASSERT_EQ(WaitForState(service.get(), SERVICE_RUNNING).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  SERVICE_STATUS status{};
  EXPECT_TRUE(::ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &status)) << ::GetLastError();
  EXPECT_FALSE(::ControlService(service.get(), SERVICE_CONTROL_PAUSE, &status));
  // Shut-down, power and session events come only from the system: a client cannot send them.
  for (DWORD control : {SERVICE_CONTROL_SHUTDOWN, SERVICE_CONTROL_POWEREVENT, SERVICE_CONTROL_SESSIONCHANGE}) {
    EXPECT_FALSE(::ControlService(service.get(), control, &status)) << control;
  }
  EXPECT_EQ(WaitForState(service.get(), SERVICE_RUNNING).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  EXPECT_TRUE(::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) << ::GetLastError();
  const SERVICE_STATUS_PROCESS stopped = WaitForState(service.get(), SERVICE_STOPPED);
  EXPECT_EQ(stopped.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(stopped.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
}

}  // namespace
