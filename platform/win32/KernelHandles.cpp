// Handles and errors on Win32.
#include "platform/Kernel.h"

#include "WinApi.h"

// The seam's callback and entry-point types (WAITORTIMERCALLBACK, the PFN_ types that the
// module calls GetProcAddress results through) carry no calling convention. x86-64 has only
// one, so they match Win32's there; a 32-bit build would call __stdcall code as __cdecl.
#ifndef _WIN64
#error "The Win32 platform layer is built for 64-bit Windows only"
#endif

namespace plat {

DWORD GetLastError() { return ::GetLastError(); }
void SetLastError(DWORD error) { ::SetLastError(error); }
BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }
HANDLE GetCurrentProcess() { return ::GetCurrentProcess(); }
HANDLE GetCurrentThread() { return ::GetCurrentThread(); }
DWORD GetCurrentProcessId() { return ::GetCurrentProcessId(); }
DWORD GetCurrentThreadId() { return ::GetCurrentThreadId(); }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD desiredAccess,
                     BOOL inheritHandle, DWORD options) {
  // Handles of the service are never inheritable, whatever the caller asks for.
  (void)inheritHandle;
  return ::DuplicateHandle(sourceProcess, source, targetProcess, target, desiredAccess, FALSE, options);
}

}  // namespace plat
