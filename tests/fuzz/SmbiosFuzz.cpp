// The SMBIOS walk of the asset-tracking machine check on any firmware bytes: it reads nothing
// outside the buffer (allocated to its exact size, so AddressSanitizer sees one byte too far)
// nor past the table length of the header (changing those bytes changes nothing), and a
// record it returns is a "Tarl" structure that lies whole inside the table, read as its bytes
// say.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "FuzzCheck.h"
#include "assettracking/SmbiosCheck.h"

namespace {

using fuzz::Check;
using zoro::TarlRecord;

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::optional<TarlRecord> Walk(const std::uint8_t* bytes, std::size_t size) {
  // Exactly the input's bytes on the heap; an empty input still passes an address.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::max<std::size_t>(size, 1)]);
  if (size != 0) std::memcpy(copy.get(), bytes, size);
  return zoro::FindTarlRecord(copy.get(), size);
}

// Whether some structure at a table offset holds the "Tarl" signature with the given values
// and a formatted area that ends inside the table.
bool IsTarlInTable(const std::uint8_t* table, std::size_t end, const TarlRecord& record) {
  for (std::size_t at = 0; at + 64 <= end; ++at) {
    const std::uint8_t* s = table + at;
    if (s[0] != 131 || s[1] < 64 || s[1] > end - at) continue;
    if (std::memcmp(s + 56, "Tarl", 4) != 0) continue;
    const auto major = static_cast<std::uint16_t>(s[30] | (s[31] << 8));
    if (Le32(s + 24) == record.capabilities && major == record.firmwareMajor) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<TarlRecord> found = Walk(data, size);
  Check(!zoro::FindTarlRecord(nullptr, size).has_value(), "no data, no record");
  if (size < 8) {
    Check(!found.has_value(), "no record without a whole header");
    return 0;
  }
  const std::size_t end = std::min<std::size_t>(Le32(data + 4), size - 8);

  if (found) {
    Check(IsTarlInTable(data + 8, end, *found), "the record is a Tarl structure inside the table");
    const bool capable = (found->capabilities & 9u) == 9u && found->firmwareMajor >= 9;
    Check(zoro::IsCapableTarlRecord(*found) == capable, "capable: bits 0 and 3 and firmware 9 or later");
  }

  // The bytes past the table length are not the table's: another value there changes nothing.
  if (8 + end < size) {
    std::unique_ptr<std::uint8_t[]> changed(new std::uint8_t[size]);
    std::memcpy(changed.get(), data, size);
    for (std::size_t i = 8 + end; i < size; ++i) changed[i] = static_cast<std::uint8_t>(~changed[i]);
    const std::optional<TarlRecord> again = Walk(changed.get(), size);
    Check(again.has_value() == found.has_value(), "bytes past the table decide nothing");
    if (found && again) {
      Check(again->capabilities == found->capabilities && again->firmwareMajor == found->firmwareMajor,
            "bytes past the table decide nothing");
    }
  }
  return 0;
}
