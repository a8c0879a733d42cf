#include "ServiceHost.h"

namespace zorosvc {

namespace {

CServiceHost g_host;

DWORD WINAPI HandlerEx(DWORD control, DWORD eventType, void* /*eventData*/, void* /*context*/) {
  return g_host.Control(control, eventType);
}

void WINAPI ServiceMain(DWORD argc, wchar_t** argv) { g_host.Main(argc, argv); }

}  // namespace

CServiceHost::~CServiceHost() {
  if (m_hStopEvent != nullptr) ::CloseHandle(m_hStopEvent);
}

SERVICE_STATUS CServiceHost::Status() const {
  std::lock_guard<std::mutex> lock(m_statusLock);
  return m_status;
}

void CServiceHost::Report(DWORD state, DWORD exitCode, DWORD specificCode) {
  std::lock_guard<std::mutex> lock(m_statusLock);
  m_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  m_status.dwCurrentState = state;
  m_status.dwControlsAccepted = state == SERVICE_RUNNING ? kAcceptedControls : 0;
  m_status.dwWin32ExitCode = exitCode;
  m_status.dwServiceSpecificExitCode = specificCode;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  m_status.dwCheckPoint = pending ? m_status.dwCheckPoint + 1 : 0;
  m_status.dwWaitHint = state == SERVICE_START_PENDING  ? kStartWaitHintMs
                        : state == SERVICE_STOP_PENDING ? kStopWaitHintMs
                                                        : 0;
  if (m_hStatus != nullptr) ::SetServiceStatus(m_hStatus, &m_status);
}

bool CServiceHost::LoadModule(const std::wstring& folder, DWORD* error) {
  if (folder.empty()) {
    *error = ERROR_BAD_PATHNAME;
    return false;
  }
  // By full path, never through the search path; the module's own imports resolve from its
  // folder as well.
  const std::wstring path = folder + L"Sv7ZOroS.dll";
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    *error = ::GetLastError();
    return false;
  }
  Sv7Exports exports;
  if (exports.Resolve([&](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(module, name)); }) !=
      nullptr) {
    ::FreeLibrary(module);
    *error = ERROR_PROC_NOT_FOUND;
    return false;
  }
  std::lock_guard<std::mutex> lock(m_moduleLock);
  m_hModule = module;
  m_exports = exports;
  return true;
}

void CServiceHost::UnloadModule() {
  HMODULE module = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_moduleLock);
    m_bRunning = false;
    module = m_hModule;
    m_hModule = nullptr;
    m_exports = Sv7Exports{};
  }
  if (module != nullptr) ::FreeLibrary(module);
}

bool CServiceHost::Start(SERVICE_STATUS_HANDLE statusHandle, const std::wstring& folder) {
  {
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_hStatus = statusHandle;
    m_status = SERVICE_STATUS{};
  }
  Report(SERVICE_START_PENDING);

  if (m_hStopEvent == nullptr) m_hStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (m_hStopEvent == nullptr) {
    Report(SERVICE_STOPPED, ::GetLastError());
    return false;
  }
  ::ResetEvent(m_hStopEvent);
  DWORD error = NO_ERROR;
  if (!LoadModule(folder.empty() ? OwnFolder() : folder, &error)) {
    Report(SERVICE_STOPPED, error);
    return false;
  }

  // A start-up that outlasts its 10000 ms still goes on in the module's main thread, which
  // then serves the stop request like any other: the service runs in either case.
  m_exports.Run();
  {
    std::lock_guard<std::mutex> lock(m_moduleLock);
    m_bRunning = true;
  }
  Report(SERVICE_RUNNING);
  return true;
}

void CServiceHost::WaitForStopRequest() const { ::WaitForSingleObject(m_hStopEvent, INFINITE); }

void CServiceHost::Finish() {
  Report(SERVICE_STOP_PENDING);
  const std::int32_t stopped = m_exports.Stop != nullptr ? m_exports.Stop() : 0;
  if (stopped == 1) {
    UnloadModule();
    Report(SERVICE_STOPPED);
    return;
  }
  // The module had to terminate its main thread: its state is not to be trusted, so it stays
  // loaded until the process ends rather than being unloaded under a killed thread, and the
  // stop is reported as a failure of the service, not as a clean end.
  {
    std::lock_guard<std::mutex> lock(m_moduleLock);
    m_bRunning = false;
  }
  Report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 1);
}

void CServiceHost::Main(DWORD argc, wchar_t** argv) {
  // The control manager names the service it starts; an own-process service may be
  // installed under any name.
  const wchar_t* name = argc > 0 && argv[0] != nullptr ? argv[0] : kDefaultServiceName;
  SERVICE_STATUS_HANDLE status = ::RegisterServiceCtrlHandlerExW(name, HandlerEx, nullptr);
  if (status == nullptr) return;
  if (!Start(status)) return;
  WaitForStopRequest();
  Finish();
}

DWORD CServiceHost::Control(DWORD control, DWORD eventType) {
  switch (control) {
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_POWEREVENT:
    case SERVICE_CONTROL_SESSIONCHANGE:
      break;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
  const bool ending = control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN;
  {
    std::lock_guard<std::mutex> lock(m_moduleLock);
    if (!m_bRunning) return ending ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
    if (ending) m_bRunning = false;  // nothing more is forwarded once the stop is under way
    // The module's handler runs here, on the dispatcher's thread, as it expects.
    m_exports.SCMHandler(control, eventType);
  }
  if (ending) {
    Report(SERVICE_STOP_PENDING);
    ::SetEvent(m_hStopEvent);
  }
  return NO_ERROR;
}

std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

std::wstring OwnFolder() {
  const std::wstring path = OwnPath();
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool RunServiceDispatcher() {
  wchar_t name[] = L"ZOroSvc";
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) != FALSE;
}

}  // namespace zorosvc
