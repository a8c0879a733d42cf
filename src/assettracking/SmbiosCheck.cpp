#include "assettracking/SmbiosCheck.h"

#include <cstring>
#include <new>

#include "platform/Firmware.h"
#include "platform/Registry.h"
#include "runtime/RegApi.h"

namespace zoro {

namespace {

constexpr std::size_t kHeaderSize = 8;  // four version bytes, then the table length
constexpr std::size_t kTableLengthOffset = 4;
constexpr std::size_t kStructureHeaderSize = 4;  // type, formatted length, handle
constexpr std::uint8_t kOemType = 131;
constexpr std::size_t kTarlMinLength = 64;
constexpr std::size_t kCapabilitiesOffset = 24;
constexpr std::size_t kFirmwareMajorOffset = 30;
constexpr std::size_t kSignatureOffset = 56;
constexpr std::uint32_t kRequiredBits = (1u << 0) | (1u << 3);
constexpr std::uint16_t kMinFirmwareMajor = 9;

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The length test must precede the signature compare: 64 formatted bytes cover the signature at 56
// to 59 and both fields read later. The caller has already checked that the formatted area lies
// inside the table.
bool IsTarl(const std::uint8_t* structure) {
  return structure[0] == kOemType && structure[1] >= kTarlMinLength &&
         std::memcmp(structure + kSignatureOffset, "Tarl", 4) == 0;
}

}  // namespace

std::optional<TarlRecord> FindTarlRecord(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < kHeaderSize) return std::nullopt;
  const std::size_t tableLength = LoadU32(data + kTableLengthOffset);
  const std::uint8_t* table = data + kHeaderSize;
  const std::size_t end = tableLength < size - kHeaderSize ? tableLength : size - kHeaderSize;
  std::size_t at = 0;
  while (end - at >= kStructureHeaderSize) {
    const std::size_t formatted = table[at + 1];
    // A formatted area shorter than its own header, or running past the table, is no structure.
    if (formatted < kStructureHeaderSize || formatted > end - at) return std::nullopt;
    if (IsTarl(table + at)) {
      TarlRecord record;
      record.capabilities = LoadU32(table + at + kCapabilitiesOffset);
      record.firmwareMajor =
          static_cast<std::uint16_t>(table[at + kFirmwareMajorOffset] | (table[at + kFirmwareMajorOffset + 1] << 8));
      return record;
    }
    // The string set ends at the first pair of zero bytes (two zeros alone when it is empty).
    std::size_t next = at + formatted;
    while (next + 1 < end && (table[next] != 0 || table[next + 1] != 0)) ++next;
    if (next + 1 >= end) return std::nullopt;
    at = next + 2;
  }
  return std::nullopt;
}

bool IsCapableTarlRecord(const TarlRecord& record) {
  // The mask is 0x9, so capabilities 0x0B pass while 0x08 fail for want of bit 0.
  return (record.capabilities & kRequiredBits) == kRequiredBits && record.firmwareMajor >= kMinFirmwareMajor;
}

plat::BOOL IsTarlQx9Machine() {
  // The call without a buffer only asks for the size needed.
  const plat::UINT size = plat::GetSystemFirmwareTable(plat::RSMB, 0, nullptr, 0);
  if (size == 0) return QueryWaitForStackReady();
  auto* buffer = new (std::nothrow) std::uint8_t[size];
  if (buffer == nullptr) return QueryWaitForStackReady();
  const plat::UINT read = plat::GetSystemFirmwareTable(plat::RSMB, 0, buffer, size);
  std::optional<TarlRecord> record;
  // A result above size means the table no longer fits and the buffer wasn't filled, so it isn't
  // parsed.
  if (read != 0 && read <= size) record = FindTarlRecord(buffer, read);
  delete[] buffer;
  if (record && IsCapableTarlRecord(*record)) return 1;
  return QueryWaitForStackReady();
}

plat::BOOL QueryWaitForStackReady() {
  CRegApi key;
  if (key.OpenKey(plat::HKEY_LOCAL_MACHINE, "SOFTWARE\\VARNEL\\Wireless\\Settings", plat::KEY_READ) !=
      plat::ERROR_SUCCESS)
    return 0;
  // Zeroed first, so a value shorter than four bytes still loads correctly: a single byte 01 reads
  // as 1.
  std::uint8_t value[4] = {};
  plat::DWORD size = sizeof value;
  const plat::LONG result = key.QueryValue("WaitForStackReady", value, size);
  key.CloseKey();
  return result == plat::ERROR_SUCCESS && size >= 1 && LoadU32(value) != 0 ? 1 : 0;
}

}  // namespace zoro
