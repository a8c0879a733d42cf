// Events and waitable timers on Win32.
#include "platform/Kernel.h"

#include "SecurityAttributes.h"

namespace plat {

// Creates and drives events and waitable timers whose access rules come from an SDDL string. The
// string is turned into security attributes first, and if that fails the result is null and no
// object is created. The handles go back to the caller, who closes them.
HANDLE CreateEventA(const char* sddl, BOOL manualReset, BOOL initialState, const char* name) {
  win32::SecurityAttributes attributes(sddl);
  if (!attributes.Ok()) return nullptr;
  return ::CreateEventA(attributes.Get(), manualReset, initialState, name);
}

HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, const char* name) {
  (void)inheritHandle;  // never inheritable
  return ::OpenEventA(desiredAccess, FALSE, name);
}

BOOL SetEvent(HANDLE event) { return ::SetEvent(event); }
BOOL ResetEvent(HANDLE event) { return ::ResetEvent(event); }
// Releases only threads waiting at this moment; one that starts waiting just afterwards misses the
// pulse.
BOOL PulseEvent(HANDLE event) { return ::PulseEvent(event); }

// ---- waitable timers ---------------------------------------------------------------------
HANDLE CreateWaitableTimerA(const char* sddl, BOOL manualReset, const char* name) {
  win32::SecurityAttributes attributes(sddl);
  if (!attributes.Ok()) return nullptr;
  // If a timer of this name exists, its handle is returned and the last error is
  // ERROR_ALREADY_EXISTS.
  return ::CreateWaitableTimerA(attributes.Get(), manualReset, name);
}

BOOL SetWaitableTimer(HANDLE timer, const LONGLONG* dueTime, LONG period, void* completionRoutine, void* completionArg,
                      BOOL resume) {
  // A negative period fails, as Win32 documents; Wine would take it (and arm the timer).
  if (dueTime == nullptr || period < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LARGE_INTEGER due;
  due.QuadPart = *dueTime;
  return ::SetWaitableTimer(timer, &due, period, reinterpret_cast<PTIMERAPCROUTINE>(completionRoutine), completionArg,
                            resume);
}

// Stops the timer without signaling it, so threads already waiting on it keep waiting.
BOOL CancelWaitableTimer(HANDLE timer) { return ::CancelWaitableTimer(timer); }

}  // namespace plat
