// The machine check of asset tracking: the "Tarl" record of the firmware's SMBIOS table,
// with the registry value "WaitForStackReady" as the fallback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Kernel.h"

namespace zoro {

// The fields of the "Tarl" record the check reads.
struct TarlRecord {
  std::uint32_t capabilities = 0;   // bits 0 and 3 must be set
  std::uint16_t firmwareMajor = 0;  // management firmware major version
};

// Walks raw SMBIOS data (the 8-byte header, then the structure table) for the first "Tarl"
// record. Reads nothing beyond the table length of the header nor beyond size; a structure
// that would run past the end ends the walk.
std::optional<TarlRecord> FindTarlRecord(const std::uint8_t* data, std::size_t size);

// Bits 0 and 3 and a firmware of major version 9 or later.
bool IsCapableTarlRecord(const TarlRecord& record);

// 1 when the machine may run asset tracking: from the firmware's "Tarl" record, else from
// QueryWaitForStackReady.
plat::BOOL IsTarlQx9Machine();
// 1 when "WaitForStackReady" under "SOFTWARE\VARNEL\Wireless\Settings" is a non-zero value.
plat::BOOL QueryWaitForStackReady();

}  // namespace zoro
