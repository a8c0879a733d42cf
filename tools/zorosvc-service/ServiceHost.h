// The suite's service process, as the service control manager runs it: one service
// ("ZOroSvc" unless installed under another name) whose ServiceMain loads Sv7ZOroS.dll from
// the executable's own folder, starts it, hands it every control it accepts and stops and
// unloads it again.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "include/Sv7ZOroS.h"

namespace zorosvc {

inline constexpr const wchar_t* kDefaultServiceName = L"ZOroSvc";

// Controls the host asks the service control manager for while the module runs. Pause and
// continue are left out: the module does nothing on them, so the service could not honestly
// report itself paused.
inline constexpr DWORD kAcceptedControls =
    SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_POWEREVENT | SERVICE_ACCEPT_SESSIONCHANGE;

// The wait hints reported while pending: start-up waits up to 10000 ms for the module's
// main thread and stopping up to 5000 ms plus 1000 ms after a termination; a margin on top.
inline constexpr DWORD kStartWaitHintMs = 15000;
inline constexpr DWORD kStopWaitHintMs = 10000;

// The one service of a process. The control handler runs on the dispatcher's thread,
// ServiceMain on a thread of its own: both report status and reach the module.
class CServiceHost {
 public:
  CServiceHost() = default;
  CServiceHost(const CServiceHost&) = delete;
  CServiceHost& operator=(const CServiceHost&) = delete;
  ~CServiceHost();

  // ServiceMain's work: Start, wait for a stop or shut-down request, Finish.
  void Main(DWORD argc, wchar_t** argv);

  // Loads the module from folder (this executable's when empty) and starts it; reports
  // START_PENDING, then RUNNING, or STOPPED with the error. False when the module could not
  // be loaded. statusHandle may be null (no control manager to report to).
  bool Start(SERVICE_STATUS_HANDLE statusHandle, const std::wstring& folder = {});
  // Waits until Control has taken a stop or shut-down request.
  void WaitForStopRequest() const;
  // Stops the module, unloads it and reports STOPPED.
  void Finish();

  // HandlerEx's work: forwards the control to the module; the result for the dispatcher.
  DWORD Control(DWORD control, DWORD eventType);

  SERVICE_STATUS Status() const;

 private:
  void Report(DWORD state, DWORD exitCode = NO_ERROR, DWORD specificCode = 0);
  bool LoadModule(const std::wstring& folder, DWORD* error);
  void UnloadModule();

  mutable std::mutex m_statusLock;  // the status record and its check point
  SERVICE_STATUS_HANDLE m_hStatus = nullptr;
  SERVICE_STATUS m_status{};

  // Guards the module against being unloaded while the handler still calls into it.
  std::mutex m_moduleLock;
  HMODULE m_hModule = nullptr;
  Sv7Exports m_exports;
  bool m_bRunning = false;  // VE7Run was called and the handler may forward controls

  HANDLE m_hStopEvent = nullptr;  // set by the handler on stop and shut-down
};

// Hands the process over to the service control dispatcher. Returns false (with the
// dispatcher's error in GetLastError) when the process was not started as a service.
bool RunServiceDispatcher();

// The full path of this executable, and its folder with a trailing backslash; "" when it
// cannot be read.
std::wstring OwnPath();
std::wstring OwnFolder();

}  // namespace zorosvc
