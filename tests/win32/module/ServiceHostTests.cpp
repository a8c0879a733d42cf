// The service host's own work in one process, with the module and the suite's stand-ins: the
// controls that only the system sends (power and session events, which Wine never delivers)
// reach the module with their event types, stop ends and unloads it, and nothing is
// forwarded once the stop is under way.
#include "ServiceHost.h"
#include "sim/suite/win32/SuiteWorldWin32.h"
#include "sim/world/Wireless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using zorosvc::CServiceHost;

constexpr DWORD kPbtApmSuspend = 4;
constexpr DWORD kWtsSessionLogoff = 6;
constexpr DWORD kWtsSessionLock = 7;

std::vector<std::string> TraceTexts() {
  std::vector<std::string> texts;
  for (const sim::TraceLine& line : sim::suitehost::Model().Traces().Lines()) texts.push_back(line.text);
  return texts;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class Win32ServiceHost : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::suitehost::Model().Reset();
    sim::win32host::ResetLogs();
    sim::suitehost::Model().Traces().ClearLines();
  }
};

TEST_F(Win32ServiceHost, ForwardsPowerAndSessionEventsAndStopsTheModule) {
  CServiceHost host;
  ASSERT_TRUE(host.Start(nullptr));
  SERVICE_STATUS status = host.Status();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(status.dwControlsAccepted, zorosvc::kAcceptedControls);

  struct Case {
    DWORD control;
    DWORD eventType;
    const char* trace;  // what the module writes on it
  };
  const std::vector<Case> cases = {
      {SERVICE_CONTROL_POWEREVENT, kPbtApmSuspend, "IC: Rcvd PBT_APMSUSPEND"},
      {SERVICE_CONTROL_SESSIONCHANGE, kWtsSessionLock, "SERVICE_CONTROL_SESSIONCHANGE:0x7"},
      {SERVICE_CONTROL_SESSIONCHANGE, kWtsSessionLogoff, "SERVICE_CONTROL_SESSIONCHANGE:0x6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host.Control(c.control, c.eventType), static_cast<DWORD>(NO_ERROR)) << c.trace;
    EXPECT_TRUE(Has(TraceTexts(), c.trace)) << c.trace;
  }
  EXPECT_EQ(host.Control(SERVICE_CONTROL_INTERROGATE, 0), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(host.Control(SERVICE_CONTROL_PAUSE, 0), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_EQ(host.Control(SERVICE_CONTROL_PARAMCHANGE, 0), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

  EXPECT_EQ(host.Control(SERVICE_CONTROL_STOP, 0), static_cast<DWORD>(NO_ERROR));
  status = host.Status();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  EXPECT_EQ(status.dwControlsAccepted, 0u);
  EXPECT_EQ(status.dwWaitHint, zorosvc::kStopWaitHintMs);
  // Once the stop is under way nothing more reaches the module, a second stop included.
  const std::size_t before = TraceTexts().size();
  EXPECT_EQ(host.Control(SERVICE_CONTROL_SESSIONCHANGE, kWtsSessionLock),
            static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_EQ(host.Control(SERVICE_CONTROL_STOP, 0), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(TraceTexts().size(), before);

  host.WaitForStopRequest();
  host.Finish();
  status = host.Status();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
  const std::vector<std::string> calls = sim::win32host::CalledFunctions();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "KestoApi.WifiUnregisterEventCallback"), 1);
}

// Shut-down ends the module as stop does; the module itself does nothing on it.
TEST_F(Win32ServiceHost, ShutdownStopsTheModuleAndAStartAfterwardsRunsAgain) {
  CServiceHost host;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    sim::win32host::ResetLogs();
    ASSERT_TRUE(host.Start(nullptr));
    EXPECT_EQ(host.Control(SERVICE_CONTROL_SHUTDOWN, 0), static_cast<DWORD>(NO_ERROR));
    host.WaitForStopRequest();
    host.Finish();
    EXPECT_EQ(host.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    const std::vector<std::string> calls = sim::win32host::CalledFunctions();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "KestoApi.WifiRegisterEventCallback"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "KestoApi.WifiUnregisterEventCallback"), 1);
  }
}

// A folder without the module: the service stops at once with the loader's error, and no
// control reaches anything.
TEST_F(Win32ServiceHost, MissingModuleStopsTheServiceWithTheLoadersError) {
  CServiceHost host;
  EXPECT_FALSE(host.Start(nullptr, L"C:\\nonexistent-folder\\"));
  const SERVICE_STATUS status = host.Status();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(host.Control(SERVICE_CONTROL_SESSIONCHANGE, kWtsSessionLock),
            static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_TRUE(sim::win32host::CalledFunctions().empty());
}

}  // namespace
