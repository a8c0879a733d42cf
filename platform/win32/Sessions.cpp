// Terminal Services sessions, tokens and impersonation, user name, OS version and the
// system directory on Win32.
#include "platform/Sessions.h"

#include "WinApi.h"

#include <cstddef>

namespace plat {

// Enumerate and GetVersionExA cast pointers to these records instead of copying them, so the
// layouts must agree with Win32's or callers would read wrong fields.
static_assert(sizeof(plat::WTS_SESSION_INFOA) == sizeof(::WTS_SESSION_INFOA));
static_assert(offsetof(plat::WTS_SESSION_INFOA, pWinStationName) == offsetof(::WTS_SESSION_INFOA, pWinStationName));
static_assert(offsetof(plat::WTS_SESSION_INFOA, State) == offsetof(::WTS_SESSION_INFOA, State));
static_assert(sizeof(plat::WTS_PROCESS_INFOA) == sizeof(::WTS_PROCESS_INFOA));
static_assert(offsetof(plat::WTS_PROCESS_INFOA, pProcessName) == offsetof(::WTS_PROCESS_INFOA, pProcessName));
static_assert(offsetof(plat::WTS_PROCESS_INFOA, pUserSid) == offsetof(::WTS_PROCESS_INFOA, pUserSid));
static_assert(sizeof(plat::OSVERSIONINFOA) == sizeof(::OSVERSIONINFOA));

// ---- sessions --------------------------------------------------------------------------
DWORD WTSGetActiveConsoleSessionId() { return ::WTSGetActiveConsoleSessionId(); }

// Win32 allows this only to a process running as LocalSystem with the SE_TCB_NAME privilege. The
// token is the caller's to close.
BOOL WTSQueryUserToken(ULONG sessionId, HANDLE* token) { return ::WTSQueryUserToken(sessionId, token); }

namespace {

// Calls a WTS enumeration and hands its one allocation out as the seam's record type; the
// caller frees it with WTSFreeMemory.
template <typename Seam, typename Native, typename EnumerateFn>
BOOL Enumerate(EnumerateFn enumerate, HANDLE server, DWORD reserved, DWORD version, Seam** records, DWORD* count) {
  if (records == nullptr || count == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Native* list = nullptr;
  ::DWORD n = 0;
  // The records are not copied; only the pointer type changes. On failure the caller gets null and
  // a count of 0, so a loop over the count does nothing and WTSFreeMemory ignores the null.
  const BOOL ok = enumerate(server, reserved, version, &list, &n);
  *records = ok ? reinterpret_cast<Seam*>(list) : nullptr;
  *count = ok ? n : 0;
  return ok;
}

}  // namespace

BOOL WTSEnumerateSessionsA(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOA** sessions, DWORD* count) {
  return Enumerate<WTS_SESSION_INFOA, ::WTS_SESSION_INFOA>(&::WTSEnumerateSessionsA, server, reserved, version,
                                                           sessions, count);
}

BOOL WTSEnumerateProcessesA(HANDLE server, DWORD reserved, DWORD version, WTS_PROCESS_INFOA** processes, DWORD* count) {
  return Enumerate<WTS_PROCESS_INFOA, ::WTS_PROCESS_INFOA>(&::WTSEnumerateProcessesA, server, reserved, version,
                                                           processes, count);
}

void WTSFreeMemory(void* memory) {
  if (memory != nullptr) ::WTSFreeMemory(memory);
}

// ---- tokens and impersonation ------------------------------------------------------------
BOOL ImpersonateLoggedOnUser(HANDLE token) { return ::ImpersonateLoggedOnUser(token); }
BOOL RevertToSelf() { return ::RevertToSelf(); }
BOOL SetThreadToken(HANDLE* thread, HANDLE token) { return ::SetThreadToken(thread, token); }

BOOL DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess, void* tokenAttributes,
                      SECURITY_IMPERSONATION_LEVEL impersonationLevel, TOKEN_TYPE tokenType, HANDLE* newToken) {
  (void)tokenAttributes;  // default security, never an inheritable handle
  // The level and the type are passed by number, so the seam's enumerators must keep Win32's
  // values. The new token is a separate handle that the caller closes.
  return ::DuplicateTokenEx(existingToken, desiredAccess, nullptr,
                            static_cast<::SECURITY_IMPERSONATION_LEVEL>(impersonationLevel),
                            static_cast<::TOKEN_TYPE>(tokenType), newToken);
}

BOOL GetUserNameA(char* buffer, DWORD* size) {
  if (size == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ::DWORD length = *size;
  const BOOL ok = ::GetUserNameA(buffer, &length);
  // The last error is read only after a failure, since success need not reset it. Here the size
  // counts the terminator both ways: a name of 4 characters gives 5. When the buffer is too small,
  // *size becomes the size needed.
  if (ok || ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) *size = length;
  return ok;
}

BOOLEAN GetUserNameExA(EXTENDED_NAME_FORMAT format, char* buffer, ULONG* size) {
  if (size == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ::ULONG length = *size;
  const BOOLEAN ok = ::GetUserNameExA(static_cast<::EXTENDED_NAME_FORMAT>(format), buffer, &length);
  // Unlike GetUserNameA, success gives the length without the terminator, so 4 characters give 4,
  // and a short buffer is reported as ERROR_MORE_DATA with the needed size. After other errors
  // *size is unchanged.
  if (ok || ::GetLastError() == ERROR_MORE_DATA) *size = length;
  return ok;
}

// ---- system facts --------------------------------------------------------------------------
BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (info == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller's size goes through: a structure that is not whole fails, as on Windows.
  return ::GetVersionExA(reinterpret_cast<::OSVERSIONINFOA*>(info));
}

// A result of 0 is a failure, and one greater than size is the room needed, terminator included;
// in both cases buffer holds no usable path.
UINT GetSystemDirectoryA(char* buffer, UINT size) { return ::GetSystemDirectoryA(buffer, size); }

}  // namespace plat
