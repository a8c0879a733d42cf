// Handles, errors, time, thread-local storage, libraries, COM and debug output on Win32.
#include "platform/Kernel.h"

#include "WinApi.h"

#include <cstddef>

// The seam's callback and entry-point types (WAITORTIMERCALLBACK, the PFN_ types that the
// module calls GetProcAddress results through) carry no calling convention. x86-64 has only
// one, so they match Win32's there; a 32-bit build would call __stdcall code as __cdecl.
#ifndef _WIN64
#error "The Win32 platform layer is built for 64-bit Windows only"
#endif

namespace plat {

static_assert(sizeof(plat::FILETIME) == sizeof(::FILETIME));
static_assert(sizeof(plat::SYSTEMTIME) == sizeof(::SYSTEMTIME));
static_assert(offsetof(plat::SYSTEMTIME, wMilliseconds) == offsetof(::SYSTEMTIME, wMilliseconds));

DWORD GetLastError() { return ::GetLastError(); }
void SetLastError(DWORD error) { ::SetLastError(error); }
BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }
HANDLE GetCurrentProcess() { return ::GetCurrentProcess(); }
HANDLE GetCurrentThread() { return ::GetCurrentThread(); }
DWORD GetCurrentProcessId() { return ::GetCurrentProcessId(); }
DWORD GetCurrentThreadId() { return ::GetCurrentThreadId(); }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options) {
  // Handles of the service are never inheritable, whatever the caller asks for.
  (void)inheritHandle;
  return ::DuplicateHandle(sourceProcess, source, targetProcess, target, desiredAccess, FALSE, options);
}

// ---- time ------------------------------------------------------------------------------
DWORD GetTickCount() { return ::GetTickCount(); }
ULONGLONG GetTickCount64() { return ::GetTickCount64(); }

void GetSystemTime(SYSTEMTIME* systemTime) { ::GetSystemTime(reinterpret_cast<::SYSTEMTIME*>(systemTime)); }

void GetSystemTimeAsFileTime(FILETIME* fileTime) {
  ::GetSystemTimeAsFileTime(reinterpret_cast<::FILETIME*>(fileTime));
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  // A day past its month's end fails, as on Windows; Wine takes February 29 of any year.
  if (systemTime != nullptr && systemTime->wMonth == 2 && systemTime->wDay == 29) {
    const unsigned year = systemTime->wYear;
    if (year % 4 != 0 || (year % 100 == 0 && year % 400 != 0)) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  return ::SystemTimeToFileTime(reinterpret_cast<const ::SYSTEMTIME*>(systemTime),
                                reinterpret_cast<::FILETIME*>(fileTime));
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  return ::FileTimeToSystemTime(reinterpret_cast<const ::FILETIME*>(fileTime),
                                reinterpret_cast<::SYSTEMTIME*>(systemTime));
}

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

// ---- thread-local storage ----------------------------------------------------------------
DWORD TlsAlloc() { return ::TlsAlloc(); }
BOOL TlsFree(DWORD index) { return ::TlsFree(index); }
void* TlsGetValue(DWORD index) { return ::TlsGetValue(index); }
BOOL TlsSetValue(DWORD index, void* value) { return ::TlsSetValue(index, value); }

// ---- libraries ---------------------------------------------------------------------------
HMODULE LoadLibraryA(const char* fileName) { return ::LoadLibraryA(fileName); }
BOOL GetModuleHandleExA(DWORD flags, const char* address, HMODULE* module) {
  ::HMODULE found = nullptr;
  const BOOL result = ::GetModuleHandleExA(flags, address, &found);
  if (module != nullptr) *module = found;
  return result;
}
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
  return ::GetModuleFileNameA(static_cast<::HMODULE>(module), fileName, size);
}
BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(static_cast<::HMODULE>(module)); }

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  return reinterpret_cast<FARPROC>(::GetProcAddress(static_cast<::HMODULE>(module), procName));
}

// ---- COM ---------------------------------------------------------------------------------
HRESULT CoInitializeEx(void* reserved, DWORD coInit) { return ::CoInitializeEx(reserved, coInit); }
void CoUninitialize() { ::CoUninitialize(); }

// ---- debug output --------------------------------------------------------------------------
void OutputDebugStringA(const char* text) { ::OutputDebugStringA(text); }

}  // namespace plat
