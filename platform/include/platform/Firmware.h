// System firmware tables, in the vocabulary of Win32: the raw bytes only; what they mean is
// the module's business.
#pragma once

#include "platform/Kernel.h"

namespace plat {

// Provider of the raw SMBIOS data: the 8-byte header (four version bytes, the table length
// at byte 4) and the structure table after it.
constexpr DWORD RSMB = 0x52534D42u;

// Copies the table into buffer and gives the number of bytes written; with a buffer too small
// (or none) gives the size needed and writes nothing; 0 when there is no such table.
UINT GetSystemFirmwareTable(DWORD firmwareTableProviderSignature, DWORD firmwareTableId, void* firmwareTableBuffer,
                            DWORD bufferSize);

}  // namespace plat
