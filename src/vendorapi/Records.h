// Byte layouts of the records exchanged with the suite's libraries. Each record is a byte
// buffer of its exact size; accessors are bounds-checked and never read or write past it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vendor {

// Request header passed with every record: 156, the size of the record, then 8 zero bytes.
struct RequestHeader {
  std::uint32_t dwVersion;
  std::uint32_t dwSize;
  std::uint32_t dwReserved[2];
};
static_assert(sizeof(RequestHeader) == 16);
static_assert(offsetof(RequestHeader, dwSize) == 4);

constexpr std::uint32_t kHeaderVersion = 156;
constexpr RequestHeader MakeHeader(std::uint32_t size) { return RequestHeader{kHeaderVersion, size, {0, 0}}; }

// Bounded reads of little-endian words and text fields inside a byte span.
inline std::uint32_t ReadU32(const std::uint8_t* base, std::size_t size, std::size_t offset) {
  if (base == nullptr || offset > size || size - offset < 4) return 0;
  std::uint32_t v;
  std::memcpy(&v, base + offset, 4);
  return v;
}
inline void WriteU32(std::uint8_t* base, std::size_t size, std::size_t offset, std::uint32_t v) {
  if (base == nullptr || offset > size || size - offset < 4) return;
  std::memcpy(base + offset, &v, 4);
}
// Text of a field of fieldSize bytes: up to the first NUL or the end of the field.
inline std::string ReadText(const std::uint8_t* base, std::size_t size, std::size_t offset, std::size_t fieldSize) {
  if (base == nullptr || offset >= size) return {};
  fieldSize = std::min(fieldSize, size - offset);
  const auto* p = reinterpret_cast<const char*>(base + offset);
  return std::string(p, strnlen(p, fieldSize));
}
// Writes text into a field, cut to fieldSize - 1 characters and always NUL-terminated.
inline void WriteText(std::uint8_t* base, std::size_t size, std::size_t offset, std::size_t fieldSize,
                      std::string_view text) {
  if (base == nullptr || offset >= size || fieldSize == 0) return;
  fieldSize = std::min(fieldSize, size - offset);
  std::size_t n = std::min(text.size(), fieldSize - 1);
  std::memset(base + offset, 0, fieldSize);
  std::memcpy(base + offset, text.data(), n);
}

// A record of N bytes.
template <std::size_t N>
struct ByteRecord {
  static constexpr std::size_t kSize = N;
  std::array<std::uint8_t, N> bytes{};

  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  std::uint32_t U32(std::size_t off) const { return ReadU32(bytes.data(), N, off); }
  void SetU32(std::size_t off, std::uint32_t v) { WriteU32(bytes.data(), N, off, v); }
  std::string Text(std::size_t off, std::size_t field) const { return ReadText(bytes.data(), N, off, field); }
  void SetText(std::size_t off, std::size_t field, std::string_view t) { WriteText(bytes.data(), N, off, field, t); }
  void Clear() { Wipe(); }
  // Overwrites every byte with zero in a way the optimiser keeps (records may hold keys).
  void Wipe() {
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < N; ++i) p[i] = 0;
  }
};

// Profile record (3660 bytes).
struct ProfileRecord : ByteRecord<3660> {
  static constexpr std::size_t kName = 4, kNameSize = 64;
  static constexpr std::size_t kSsid = 68, kSsidSize = 33;
  static constexpr std::size_t kBssid = 101, kBssidSize = 20;
  static constexpr std::size_t kNetworkKind = 144;
  static constexpr std::size_t kAuthentication = 152;
  static constexpr std::size_t kEncryption = 160;
  static constexpr std::size_t kProfileType = 200;
  static constexpr std::size_t k8021x = 216;
  // Fields the profile store synchronisation reads and writes.
  static constexpr std::size_t kWepKeyIndex = 164;  // 2 bytes, 1 to 4
  static constexpr std::size_t kEapType = 220;
  static constexpr std::size_t kCredText1 = 224, kCredText1Size = 60;
  static constexpr std::size_t kCredText2 = 284, kCredText2Size = 100;
  static constexpr std::size_t kCredText3 = 588, kCredText3Size = 64;
  static constexpr std::size_t kKeyAreaSelector = 652;  // 0: key area 1, else key area 2
  static constexpr std::size_t kKeyArea1 = 656, kKeyArea2 = 956, kKeyAreaSize = 300;
  static constexpr std::size_t kProtectedLength = 1864;  // 1 byte
  static constexpr std::size_t kProtectedBlob = 1866, kProtectedBlobMax = 255;
  static constexpr std::size_t kPac = 2314;
  static constexpr std::size_t kPacLength = 2332;
  static constexpr std::size_t kFlags = 2640;
  static constexpr std::uint32_t kFlagNotSharedKey = 0x200, kFlagKeyProtected = 0x02;
  static constexpr std::size_t kWepKeyForm = 2852;  // 1: 64-byte slots, else hexadecimal text slots
  static constexpr std::size_t kWepHexKey1 = 2856, kWepHexKeySize = 27;
  static constexpr std::size_t kWepKey1 = 2964, kWepKeySize = 64;
  static constexpr std::size_t kCredBytes = 3298, kCredBytesSize = 30;
  static constexpr std::size_t kWepHexLength1 = 3344;
  static constexpr std::size_t kAutoConnectAllowed = 3380;  // must be non-zero for the last profile
  static constexpr std::size_t kAutoConnectBlocked = 3384;  // must not be 1 for the last profile
  std::string Name() const { return Text(kName, kNameSize); }
  std::string Ssid() const { return Text(kSsid, kSsidSize); }
  std::string BssidText() const { return Text(kBssid, kBssidSize); }
  ~ProfileRecord() { Wipe(); }
};

// Preferred-list entry (160 bytes).
struct PreferredEntry : ByteRecord<160> {
  static constexpr std::size_t kName = 0, kNameSize = 64;
  static constexpr std::size_t kSsid = 64, kSsidSize = 33;
  static constexpr std::size_t kBssid = 97, kBssidSize = 20;
  static constexpr std::size_t kHidden = 120;
  static constexpr std::size_t kNetworkKind = 124;
  static constexpr std::size_t kEncryption = 128;
  static constexpr std::size_t kAuthentication = 132;
  static constexpr std::size_t kEapType = 136;
  static constexpr std::size_t kProfileType = 140;
  static constexpr std::size_t k8021x = 144;
  static constexpr std::size_t kMustBeZero = 152;
  static constexpr std::size_t kMustBeNonZero = 156;
  std::string Name() const { return Text(kName, kNameSize); }
  std::string Ssid() const { return Text(kSsid, kSsidSize); }
  std::string BssidText() const { return Text(kBssid, kBssidSize); }
};

// Scan entry (88 bytes).
struct ScanEntry : ByteRecord<88> {
  static constexpr std::size_t kSsid = 0, kSsidSize = 33;
  static constexpr std::size_t kBssid = 33, kBssidSize = 6;
  static constexpr std::size_t kNetworkType = 40;
  static constexpr std::size_t kNetworkKind = 44;
  static constexpr std::size_t kPrivacy = 52;
  static constexpr std::size_t kAuthCaps = 56;
  static constexpr std::size_t kCipherCaps = 60;
  std::string Ssid() const { return Text(kSsid, kSsidSize); }
};

// Adapter entry (1256 bytes) of the adapter list.
struct AdapterEntry : ByteRecord<1256> {
  static constexpr std::size_t kAdapterId = 0;
  static constexpr std::size_t kState = 1232;
  std::uint32_t AdapterId() const { return U32(kAdapterId); }
};

// Connection-status record (144 bytes).
struct ConnectionStatus : ByteRecord<144> {
  static constexpr std::size_t kConnected = 0;
  static constexpr std::size_t kProfileName = 4, kProfileNameSize = 64;
  static constexpr std::size_t kCertCheckMode = 116;  // must be 1 for the certificate check
  static constexpr std::size_t kCertCheckFlag = 120;  // must be non-zero for the certificate check
};

// Vendor event record (32 bytes); the data pointer at 24 refers to size bytes of data.
struct VendorEvent {
  std::uint8_t reserved0[8];
  std::int32_t eventId;
  std::uint8_t reserved1[4];
  std::uint32_t dataSize;
  std::uint8_t reserved2[4];
  std::uint8_t* data;
};
static_assert(sizeof(VendorEvent) == 32);
static_assert(offsetof(VendorEvent, eventId) == 8);
static_assert(offsetof(VendorEvent, dataSize) == 16);
static_assert(offsetof(VendorEvent, data) == 24);

// Asset tracking configuration record (272 bytes).
struct AssetTrackingRecord : ByteRecord<272> {};

// Active-scan request (2116 bytes): a count, then 64 SSID slots of 33 bytes.
struct ActiveScanRequest : ByteRecord<2116> {
  static constexpr std::size_t kMaxSsids = 64, kSlotSize = 33;
  std::uint32_t Count() const { return U32(0); }
  bool Add(std::string_view ssid) {
    std::uint32_t n = Count();
    if (n >= kMaxSsids) return false;
    SetText(4 + n * kSlotSize, kSlotSize, ssid);
    SetU32(0, n + 1);
    return true;
  }
};

// How many entries of a list from the vendor libraries are read at most when the request
// gives no bound of its own (the adapter list's request allows 20). A count beyond is not
// believed: the entries past the bound are never read. Scan lists: 1024 access points (90 KB),
// far more than any one place shows; preferred lists: 1024 profiles (160 KB).
template <typename Entry>
inline constexpr std::int64_t kMaxListEntries = INT32_MAX;
template <>
inline constexpr std::int64_t kMaxListEntries<ScanEntry> = 1024;
template <>
inline constexpr std::int64_t kMaxListEntries<PreferredEntry> = 1024;

// A list returned by a library: a signed 32-bit count, then entries of Entry::kSize bytes.
// A negative count is 0; maxEntries bounds what the request allowed.
template <typename Entry>
class ListView {
 public:
  ListView(const void* list, std::int64_t maxEntries = kMaxListEntries<Entry>)
      : base_(static_cast<const std::uint8_t*>(list)) {
    if (base_ != nullptr) {
      std::int32_t c;
      std::memcpy(&c, base_, 4);
      count_ = std::clamp<std::int64_t>(c, 0, maxEntries);
    }
  }
  std::size_t size() const { return static_cast<std::size_t>(count_); }
  bool empty() const { return count_ == 0; }
  // A copy of entry i (i < size()).
  Entry at(std::size_t i) const {
    Entry e;
    if (i < size()) std::memcpy(e.data(), base_ + 4 + i * Entry::kSize, Entry::kSize);
    return e;
  }
  std::int32_t rawCount() const {
    std::int32_t c = 0;
    if (base_ != nullptr) std::memcpy(&c, base_, 4);
    return c;
  }

 private:
  const std::uint8_t* base_;
  std::int64_t count_ = 0;
};

}  // namespace vendor
