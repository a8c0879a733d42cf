// Byte layouts of the records the suite's libraries exchange with their callers, as the
// vendor WLAN service and the profile manager lay them out. Offsets are part of the format;
// everything here reads and writes inside the given size only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace sim::wifirec {

using Bytes = std::vector<std::uint8_t>;

// Request header: version 156, then the size of the record that follows.
constexpr std::uint32_t kHeaderVersion = 156;
constexpr std::uint32_t kListRequestSize = 4;
constexpr std::uint32_t kAdapterListRequestSize = 25124;  // count + 20 adapter entries

constexpr std::size_t kProfileRecordSize = 3660;
constexpr std::size_t kPreferredEntrySize = 160;
constexpr std::size_t kScanEntrySize = 88;
constexpr std::size_t kAdapterEntrySize = 1256;
constexpr std::size_t kConnectionStatusSize = 144;
constexpr std::size_t kVendorEventSize = 32;
constexpr std::size_t kAssetTrackingSize = 272;
constexpr std::size_t kActiveScanRequestSize = 2116;
constexpr std::size_t kMaxAdapters = 20;
constexpr std::size_t kRegistrationBlockSize = 768;
constexpr std::size_t kProviderNameSize = 256;
constexpr std::size_t kNameListSlot = 64;  // WifiSetPreferredProfileList: count, then 64-byte names

// Profile record (3660 bytes).
namespace profile {
constexpr std::size_t kName = 4, kNameSize = 64;
constexpr std::size_t kSsid = 68, kSsidSize = 33;
constexpr std::size_t kBssid = 101, kBssidSize = 20;
constexpr std::size_t kNetworkKind = 144;
constexpr std::size_t kAuthentication = 152;
constexpr std::size_t kEncryption = 160;
constexpr std::size_t kProfileType = 200;
constexpr std::size_t k8021x = 216;
constexpr std::size_t kEapType = 220;
constexpr std::size_t kAutoConnectAllowed = 3380;  // non-zero: may be tried as the last profile
constexpr std::size_t kAutoConnectBlocked = 3384;  // 1: must not be tried as the last profile
constexpr std::size_t kBandType = 3648;
}  // namespace profile

// Preferred-list entry (160 bytes).
namespace entry {
constexpr std::size_t kName = 0, kNameSize = 64;
constexpr std::size_t kSsid = 64, kSsidSize = 33;
constexpr std::size_t kBssid = 97, kBssidSize = 20;
constexpr std::size_t kHidden = 120;
constexpr std::size_t kNetworkKind = 124;
constexpr std::size_t kEncryption = 128;
constexpr std::size_t kAuthentication = 132;
constexpr std::size_t kEapType = 136;
constexpr std::size_t kProfileType = 140;
constexpr std::size_t k8021x = 144;
constexpr std::size_t kAutoConnectExcluded = 152;  // must be 0 for automatic connection
constexpr std::size_t kAutoConnectEnabled = 156;   // must be non-zero for automatic connection
}  // namespace entry

// Scan entry (88 bytes). Channel and band are this service's own fields.
namespace scan {
constexpr std::size_t kSsid = 0, kSsidSize = 33;
constexpr std::size_t kBssid = 33, kBssidSize = 6;
constexpr std::size_t kNetworkType = 40;
constexpr std::size_t kNetworkKind = 44;
constexpr std::size_t kChannel = 48;
constexpr std::size_t kPrivacy = 52;
constexpr std::size_t kAuthCaps = 56;
constexpr std::size_t kCipherCaps = 60;
constexpr std::size_t kBand = 64;
constexpr std::size_t kHidden = 68;
}  // namespace scan

// Adapter entry (1256 bytes).
namespace adapter {
constexpr std::size_t kId = 0;
constexpr std::size_t kDescription = 74, kDescriptionSize = 256;
constexpr std::size_t kState = 1232;
}  // namespace adapter

// Connection-status record (144 bytes). The SSID is this service's own field.
namespace connection {
constexpr std::size_t kConnected = 0;
constexpr std::size_t kProfileName = 4, kProfileNameSize = 64;
constexpr std::size_t kSsid = 68, kSsidSize = 33;
constexpr std::size_t kWord116 = 116;
constexpr std::size_t kWord120 = 120;
}  // namespace connection

// Vendor event record (32 bytes): adapter id at 0 (this service's own), event id at 8, data
// size at 16, data pointer at 24.
namespace event {
constexpr std::size_t kAdapterId = 0;
constexpr std::size_t kId = 8;
constexpr std::size_t kDataSize = 16;
constexpr std::size_t kData = 24;
}  // namespace event

// Active-scan request (2116 bytes): a count, then 64 SSID slots of 33 bytes.
namespace activescan {
constexpr std::size_t kCount = 0;
constexpr std::size_t kSlots = 4, kSlotSize = 33, kMaxSlots = 64;
}  // namespace activescan

// ---- bounded access -------------------------------------------------------------------

inline std::uint32_t Get32(const std::uint8_t* base, std::size_t size, std::size_t offset) {
  if (base == nullptr || offset > size || size - offset < 4) return 0;
  std::uint32_t v;
  std::memcpy(&v, base + offset, 4);
  return v;
}
inline void Put32(std::uint8_t* base, std::size_t size, std::size_t offset, std::uint32_t v) {
  if (base == nullptr || offset > size || size - offset < 4) return;
  std::memcpy(base + offset, &v, 4);
}
// Text of a field: up to the first NUL or the end of the field.
inline std::string GetText(const std::uint8_t* base, std::size_t size, std::size_t offset, std::size_t field) {
  if (base == nullptr || offset >= size) return {};
  field = std::min(field, size - offset);
  const auto* p = reinterpret_cast<const char*>(base + offset);
  return std::string(p, strnlen(p, field));
}
// Writes text cut to field - 1 characters, NUL-padded to the end of the field.
inline void PutText(std::uint8_t* base, std::size_t size, std::size_t offset, std::size_t field,
                    std::string_view text) {
  if (base == nullptr || offset >= size || field == 0) return;
  field = std::min(field, size - offset);
  std::size_t n = std::min(text.size(), field - 1);
  std::memset(base + offset, 0, field);
  std::memcpy(base + offset, text.data(), n);
}

inline std::uint32_t Get32(const Bytes& b, std::size_t offset) { return Get32(b.data(), b.size(), offset); }
inline void Put32(Bytes& b, std::size_t offset, std::uint32_t v) { Put32(b.data(), b.size(), offset, v); }
inline std::string GetText(const Bytes& b, std::size_t offset, std::size_t field) {
  return GetText(b.data(), b.size(), offset, field);
}
inline void PutText(Bytes& b, std::size_t offset, std::size_t field, std::string_view text) {
  PutText(b.data(), b.size(), offset, field, text);
}

// Overwrites a buffer with zero bytes in a way the optimiser keeps (records may hold keys).
inline void Wipe(void* p, std::size_t n) {
  auto* v = static_cast<volatile std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace sim::wifirec
