// plat:: firmware tables on the world: the tables the world's machine was given.
#include <cstring>

#include "platform/Firmware.h"
#include "sim/world/Sessions.h"
#include "sim/world/World.h"

namespace plat {

UINT GetSystemFirmwareTable(DWORD firmwareTableProviderSignature, DWORD firmwareTableId, void* firmwareTableBuffer,
                            DWORD bufferSize) {
  if (auto error = sim::W().CheckFault("GetSystemFirmwareTable")) {
    SetLastError(*error);
    return 0;
  }
  (void)firmwareTableId;  // the raw SMBIOS data has but one table
  std::optional<std::vector<std::uint8_t>> table = sim::W().Sess().FirmwareTable(firmwareTableProviderSignature);
  if (!table) {
    SetLastError(ERROR_NOT_FOUND);
    return 0;
  }
  const auto size = static_cast<UINT>(table->size());
  if (firmwareTableBuffer == nullptr || bufferSize < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  if (size != 0) std::memcpy(firmwareTableBuffer, table->data(), size);
  return size;
}

}  // namespace plat
