// plat:: firmware tables on Win32.
#include "platform/Firmware.h"

#include "WinApi.h"

namespace plat {

// Returns the bytes written, the size needed when the buffer is too small, or 0 on failure.
UINT GetSystemFirmwareTable(DWORD firmwareTableProviderSignature, DWORD firmwareTableId, void* firmwareTableBuffer,
                            DWORD bufferSize) {
  return ::GetSystemFirmwareTable(firmwareTableProviderSignature, firmwareTableId, firmwareTableBuffer, bufferSize);
}

}  // namespace plat
