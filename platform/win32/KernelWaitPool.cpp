// Registered waits on the thread pool on Win32.
#include "platform/Kernel.h"

#include "WinApi.h"

namespace plat {

static_assert(sizeof(plat::BOOLEAN) == sizeof(::BOOLEAN));

BOOL RegisterWaitForSingleObject(HANDLE* newWaitObject, HANDLE object, WAITORTIMERCALLBACK callback, void* context,
                                 ULONG milliseconds, ULONG flags) {
  return ::RegisterWaitForSingleObject(newWaitObject, object, callback, context, milliseconds, flags);
}

BOOL UnregisterWaitEx(HANDLE waitHandle, HANDLE completionEvent) {
  // With INVALID_HANDLE_VALUE as completionEvent this blocks until running callbacks end, so the
  // callback itself must not call it that way.
  return ::UnregisterWaitEx(waitHandle, completionEvent);
}

}  // namespace plat
