/*
 * Registers this executable with the Windows service control manager and takes it out again,
 * reporting each outcome as a Win32 error code. Both operations open the manager with just the
 * rights they need, then a service handle, and scoped wrappers close the two in reverse order on
 * every return path. Removal goes through stop, wait and delete in that order, and the wait
 * borrows its margin from the host's own stop hint.
 */
#include "ServiceInstall.h"

#include "ServiceHost.h"

namespace zorosvc {

namespace {

// One service-manager handle, closed at the end of its scope.
class ScopedServiceHandle {
 public:
  explicit ScopedServiceHandle(SC_HANDLE h) : m_h(h) {}
  ~ScopedServiceHandle() {
    if (m_h != nullptr) ::CloseServiceHandle(m_h);
  }
  ScopedServiceHandle(const ScopedServiceHandle&) = delete;
  ScopedServiceHandle& operator=(const ScopedServiceHandle&) = delete;
  SC_HANDLE get() const { return m_h; }
  explicit operator bool() const { return m_h != nullptr; }

 private:
  SC_HANDLE m_h;
};

// Waits while the service is stop-pending, for as long as its own wait hints promise
// progress; true once it is stopped.
bool WaitUntilStopped(SC_HANDLE service) {
  // Zeroed, so a first query that fails leaves a state other than SERVICE_STOPPED and the result
  // is false.
  SERVICE_STATUS status{};
  DWORD lastCheckPoint = 0;
  DWORD since = ::GetTickCount();
  while (::QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    if (status.dwCheckPoint != lastCheckPoint) {
      lastCheckPoint = status.dwCheckPoint;
      since = ::GetTickCount();
    } else if (::GetTickCount() - since > status.dwWaitHint + kStopWaitHintMs) {
      return false;
    }
    ::Sleep(100);
  }
  return status.dwCurrentState == SERVICE_STOPPED;
}

}  // namespace

DWORD InstallService(const std::wstring& name) {
  const std::wstring self = OwnPath();
  if (self.empty()) return ERROR_BAD_PATHNAME;
  // Quoted, so that a path with blanks cannot be taken for a shorter program.
  const std::wstring command = L"\"" + self + L"\"";

  ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) return ::GetLastError();
  ScopedServiceHandle service(::CreateServiceW(manager.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                               command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return ::GetLastError();
  wchar_t description[] = L"Zero-configuration service of the wireless client suite (Sv7ZOroS.dll).";
  // The result is ignored: a service without its description still counts as installed.
  SERVICE_DESCRIPTIONW text{description};
  ::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &text);
  return NO_ERROR;
}

DWORD RemoveService(const std::wstring& name) {
  ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ::GetLastError();
  ScopedServiceHandle service(
      ::OpenServiceW(manager.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) return ::GetLastError();
  SERVICE_STATUS status{};
  if (::QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED) {
    // A service already stopping gets no second request, and one that ended between the query and
    // the request counts as stopped.
    if (status.dwCurrentState != SERVICE_STOP_PENDING &&
        !::ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
        ::GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
      return ::GetLastError();
    }
    if (!WaitUntilStopped(service.get())) return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  return ::DeleteService(service.get()) ? NO_ERROR : ::GetLastError();
}

}  // namespace zorosvc
