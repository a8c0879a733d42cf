// Events, waitable timers, waits, registered waits and critical sections on Win32.
#include "platform/Kernel.h"

#include "SecurityAttributes.h"

#include <new>

namespace plat {

// Forwards each plat:: call to the Win32 function of the same name, and the leading :: matters
// because the bare name would call the wrapper itself. Results and last errors come straight from
// Win32, apart from a few checks made before the call. The two create functions first build
// security attributes from SDDL text. A critical section lives as raw bytes in the plat type, so
// InitializeCriticalSection must construct it before any other section call and
// DeleteCriticalSection comes last.
HANDLE CreateEventA(const char* sddl, BOOL manualReset, BOOL initialState, const char* name) {
  win32::SecurityAttributes attributes(sddl);
  // When Ok() is false no event is created, and the caller sees null just as after a failed
  // create.
  if (!attributes.Ok()) return nullptr;
  return ::CreateEventA(attributes.Get(), manualReset, initialState, name);
}

HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, const char* name) {
  (void)inheritHandle;  // never inheritable
  return ::OpenEventA(desiredAccess, FALSE, name);
}

BOOL SetEvent(HANDLE event) { return ::SetEvent(event); }
BOOL ResetEvent(HANDLE event) { return ::ResetEvent(event); }
// Releases only the threads waiting at this moment and leaves the event reset, so a thread that
// starts waiting later misses the pulse.
BOOL PulseEvent(HANDLE event) { return ::PulseEvent(event); }

// ---- waitable timers ---------------------------------------------------------------------
HANDLE CreateWaitableTimerA(const char* sddl, BOOL manualReset, const char* name) {
  win32::SecurityAttributes attributes(sddl);
  if (!attributes.Ok()) return nullptr;
  return ::CreateWaitableTimerA(attributes.Get(), manualReset, name);
}

BOOL SetWaitableTimer(HANDLE timer, const LONGLONG* dueTime, LONG period, void* completionRoutine,
                      void* completionArg, BOOL resume) {
  // A negative period fails, as Win32 documents; Wine would take it (and arm the timer).
  if (dueTime == nullptr || period < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LARGE_INTEGER due;
  due.QuadPart = *dueTime;
  // A negative due time is relative, in 100 ns units: -10000000 means one second from now. The
  // completion routine runs only while the setting thread is in an alertable wait.
  return ::SetWaitableTimer(timer, &due, period, reinterpret_cast<PTIMERAPCROUTINE>(completionRoutine),
                            completionArg, resume);
}

// Cancelling does not signal the timer, so threads already waiting on it keep waiting.
BOOL CancelWaitableTimer(HANDLE timer) { return ::CancelWaitableTimer(timer); }

// ---- waits -------------------------------------------------------------------------------
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) { return ::WaitForSingleObject(object, milliseconds); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
  return ::WaitForMultipleObjects(count, objects, waitAll, milliseconds);
}

// ---- registered waits ----------------------------------------------------------------------
static_assert(sizeof(plat::BOOLEAN) == sizeof(::BOOLEAN));

BOOL RegisterWaitForSingleObject(HANDLE* newWaitObject, HANDLE object, WAITORTIMERCALLBACK callback,
                                 void* context, ULONG milliseconds, ULONG flags) {
  return ::RegisterWaitForSingleObject(newWaitObject, object, callback, context, milliseconds, flags);
}

// INVALID_HANDLE_VALUE as completionEvent blocks until running callbacks end, so passing it from
// inside the callback would deadlock.
BOOL UnregisterWaitEx(HANDLE waitHandle, HANDLE completionEvent) {
  return ::UnregisterWaitEx(waitHandle, completionEvent);
}

// ---- critical sections ---------------------------------------------------------------------
namespace {
static_assert(sizeof(::CRITICAL_SECTION) <= sizeof(plat::CRITICAL_SECTION::opaque));
static_assert(alignof(::CRITICAL_SECTION) <= alignof(plat::CRITICAL_SECTION));

::CRITICAL_SECTION* Native(plat::CRITICAL_SECTION* section) {
  // The placement new in InitializeCriticalSection put an object into these bytes; launder makes a
  // pointer to the bytes usable as a pointer to it.
  return std::launder(reinterpret_cast<::CRITICAL_SECTION*>(section->opaque));
}
}  // namespace

// Win32 critical sections are recursive by nature.
void InitializeCriticalSection(CRITICAL_SECTION* section) {
  ::InitializeCriticalSection(new (section->opaque)::CRITICAL_SECTION);
}
void DeleteCriticalSection(CRITICAL_SECTION* section) { ::DeleteCriticalSection(Native(section)); }
void EnterCriticalSection(CRITICAL_SECTION* section) { ::EnterCriticalSection(Native(section)); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return ::TryEnterCriticalSection(Native(section)); }
// Needs one call for each successful enter, from the owning thread.
void LeaveCriticalSection(CRITICAL_SECTION* section) { ::LeaveCriticalSection(Native(section)); }

}  // namespace plat
