// Starting processes, as the service or as the user, on Win32.
#include "platform/Sessions.h"

#include "WinApi.h"

namespace plat {

namespace {

::STARTUPINFOA NativeStartupInfo(const plat::STARTUPINFOA* info) {
  ::STARTUPINFOA native{};
  native.cb = sizeof(native);
  if (info != nullptr) {
    native.lpDesktop = info->lpDesktop;
    native.lpTitle = info->lpTitle;
    // Only the flags whose fields we carry; standard handles are never handed over.
    native.dwFlags = info->dwFlags & STARTF_USESHOWWINDOW;
    native.wShowWindow = info->wShowWindow;
  }
  return native;
}

void CopyProcessInformation(const ::PROCESS_INFORMATION& from, plat::PROCESS_INFORMATION* to) {
  to->hProcess = from.hProcess;
  to->hThread = from.hThread;
  to->dwProcessId = from.dwProcessId;
  to->dwThreadId = from.dwThreadId;
}

// Starts a process through create (the system call, given the native start-up information
// and the record to fill) and hands out its handles.
template <typename Create>
BOOL Start(STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInfo, Create create) {
  if (processInfo == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ::STARTUPINFOA native = NativeStartupInfo(startupInfo);
  ::PROCESS_INFORMATION created{};
  const BOOL ok = create(&native, &created);
  if (ok) CopyProcessInformation(created, processInfo);
  return ok;
}

}  // namespace

void GetStartupInfoA(STARTUPINFOA* startupInfo) {
  if (startupInfo == nullptr) return;
  ::STARTUPINFOA native{};
  native.cb = sizeof(native);
  ::GetStartupInfoA(&native);
  startupInfo->cb = sizeof(*startupInfo);
  startupInfo->lpReserved = native.lpReserved;
  startupInfo->lpDesktop = native.lpDesktop;
  startupInfo->lpTitle = native.lpTitle;
  startupInfo->dwFlags = native.dwFlags;
  startupInfo->wShowWindow = native.wShowWindow;
}

// The processes we start inherit no handle of ours: handle inheritance is always off and
// the new process and thread handles are not inheritable either.
BOOL CreateProcessA(const char* applicationName, char* commandLine, void* processAttributes, void* threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment, const char* currentDirectory,
                    STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInfo) {
  (void)processAttributes;
  (void)threadAttributes;
  (void)inheritHandles;
  return Start(startupInfo, processInfo, [&](::STARTUPINFOA* native, ::PROCESS_INFORMATION* created) {
    return ::CreateProcessA(applicationName, commandLine, nullptr, nullptr, FALSE, creationFlags, environment,
                            currentDirectory, native, created);
  });
}

BOOL CreateProcessAsUserA(HANDLE token, const char* applicationName, char* commandLine, void* processAttributes,
                          void* threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                          const char* currentDirectory, STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInfo) {
  (void)processAttributes;
  (void)threadAttributes;
  (void)inheritHandles;
  return Start(startupInfo, processInfo, [&](::STARTUPINFOA* native, ::PROCESS_INFORMATION* created) {
    return ::CreateProcessAsUserA(token, applicationName, commandLine, nullptr, nullptr, FALSE, creationFlags,
                                  environment, currentDirectory, native, created);
  });
}

BOOL CreateEnvironmentBlock(void** environment, HANDLE token, BOOL inherit) {
  return ::CreateEnvironmentBlock(environment, token, inherit);
}

BOOL DestroyEnvironmentBlock(void* environment) { return ::DestroyEnvironmentBlock(environment); }

}  // namespace plat
