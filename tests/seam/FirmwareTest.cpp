// The raw SMBIOS firmware table, as the module reads it: its size first, nothing written to
// too small a buffer, and structures that end inside the length the header gives.
#include "SeamTest.h"

#include "platform/Firmware.h"

#include <cstdint>
#include <vector>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

class SeamFirmware : public seam::SeamTest {};

TEST_F(SeamFirmware, RawSmbiosDataHoldsItsTableAndEveryStructureEndsInsideIt) {
  const UINT size = GetSystemFirmwareTable(RSMB, 0, nullptr, 0);
  ASSERT_GT(size, 8u);
  // Too small a buffer: the size again, nothing written.
  std::vector<std::uint8_t> small(4, 0xAB);
  EXPECT_EQ(GetSystemFirmwareTable(RSMB, 0, small.data(), static_cast<DWORD>(small.size())), size);
  EXPECT_EQ(small, std::vector<std::uint8_t>(4, 0xAB));

  std::vector<std::uint8_t> data(size);
  ASSERT_EQ(GetSystemFirmwareTable(RSMB, 0, data.data(), size), size);
  const std::uint32_t length = data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<std::uint32_t>(data[7]) << 24);
  ASSERT_LE(length, size - 8u);
  std::size_t at = 8, structures = 0;
  while (at + 4 <= 8 + length) {
    const std::size_t formatted = data[at + 1];
    ASSERT_GE(formatted, 4u);
    std::size_t next = at + formatted;
    while (next + 1 < 8 + length && (data[next] != 0 || data[next + 1] != 0)) ++next;
    ASSERT_LT(next + 1, 8 + length);
    at = next + 2;
    ++structures;
  }
  EXPECT_GT(structures, 0u);
}

}  // namespace
