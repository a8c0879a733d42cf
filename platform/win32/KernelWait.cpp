// Waits for one or several objects on Win32.
#include "platform/Kernel.h"

#include "WinApi.h"

namespace plat {

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) { return ::WaitForSingleObject(object, milliseconds); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
  return ::WaitForMultipleObjects(count, objects, waitAll, milliseconds);
}

}  // namespace plat
