// Bytes in the win32 plan and its answer: lower-case hex pairs separated by spaces
// ("00 1a ff"). The scenario host and zorosvc-winrun.exe both read and write them.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace zsim::plan {

inline std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

inline std::vector<std::uint8_t> ParseHex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return out;
}

}  // namespace zsim::plan
