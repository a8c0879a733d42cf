// Raw SMBIOS data for a world's machine (what GetSystemFirmwareTable gives for 'RSMB'):
// structures as bytes, the "Tarl" OEM record, and the whole table with its 8-byte header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using SmbiosBytes = std::vector<std::uint8_t>;

// One structure: type, formatted length (4 + formatted.size()), handle, the formatted area,
// then the strings, each with its NUL, and the closing NUL (two NULs when there are none).
inline SmbiosBytes SmbiosStructure(std::uint8_t type, std::uint16_t handle, const SmbiosBytes& formatted,
                                   const std::vector<std::string>& strings = {}) {
  SmbiosBytes out = {type, static_cast<std::uint8_t>(4 + formatted.size()), static_cast<std::uint8_t>(handle),
                     static_cast<std::uint8_t>(handle >> 8)};
  out.insert(out.end(), formatted.begin(), formatted.end());
  for (const std::string& s : strings) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  if (strings.empty()) out.push_back(0);
  out.push_back(0);
  return out;
}

struct TarlFields {
  std::uint32_t capabilities = 0x9;  // bits 0 and 3
  std::uint16_t firmwareMajor = 9;
  std::uint8_t formattedLength = 64;
  std::string signature = "Tarl";
  std::vector<std::string> strings;
};

// A type-131 structure carrying the fields at their offsets (capabilities at 24, firmware
// major version at 30, the signature at 56, as far as the formatted length holds them).
inline SmbiosBytes TarlStructure(const TarlFields& fields, std::uint16_t handle = 0x83) {
  SmbiosBytes formatted(fields.formattedLength > 4 ? fields.formattedLength - 4 : 0, 0);
  auto put = [&](std::size_t offset, std::uint8_t value) {
    if (offset >= 4 && offset - 4 < formatted.size()) formatted[offset - 4] = value;
  };
  for (std::size_t i = 0; i < 4; ++i) put(24 + i, static_cast<std::uint8_t>(fields.capabilities >> (8 * i)));
  put(30, static_cast<std::uint8_t>(fields.firmwareMajor));
  put(31, static_cast<std::uint8_t>(fields.firmwareMajor >> 8));
  for (std::size_t i = 0; i < 4 && i < fields.signature.size(); ++i)
    put(56 + i, static_cast<std::uint8_t>(fields.signature[i]));
  return SmbiosStructure(131, handle, formatted, fields.strings);
}

// A BIOS-information-like structure with a string, to stand before or after the record.
inline SmbiosBytes PlainStructure(std::uint8_t type = 0, std::uint16_t handle = 0) {
  return SmbiosStructure(type, handle, SmbiosBytes(14, 0x11), {"Varnel BIOS", "1.0"});
}

// The header (SMBIOS 2.8, the table length at byte 4) and the structures. tableLength, when
// given, is written instead of the real length; cut drops that many bytes from the end.
inline SmbiosBytes RawSmbiosTable(const std::vector<SmbiosBytes>& structures,
                                  std::optional<std::uint32_t> tableLength = std::nullopt, std::size_t cut = 0) {
  SmbiosBytes table;
  for (const SmbiosBytes& s : structures) table.insert(table.end(), s.begin(), s.end());
  const std::uint32_t length = tableLength.value_or(static_cast<std::uint32_t>(table.size()));
  // Sized once and filled in place: appending to the 8-byte header makes GCC 12 at -O2 see a
  // copy past its end that cannot happen (-Warray-bounds).
  SmbiosBytes out(8 + table.size(), 0);
  out[1] = 2;
  out[2] = 8;
  for (std::size_t i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::copy(table.begin(), table.end(), out.begin() + 8);
  out.resize(out.size() > cut ? out.size() - cut : 0);
  return out;
}

}  // namespace sim
