// The registry's text: the world keeps names and string data as UTF-8 (as wide as Windows
// keeps them, every UTF-16 code unit, a lone surrogate too), and the A functions see them in
// the machine's ANSI code page, which maps each byte to the code point of the same value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// UTF-16 code units as UTF-8; a surrogate without its partner is kept as its own 3-byte
// sequence, so that nothing is lost on the way back.
std::string Utf16ToUtf8(const std::u16string& units);
// UTF-8 as UTF-16 code units; a byte that starts no valid sequence stands for the code
// point of its value (text that was never UTF-8 still comes back whole).
std::u16string Utf8ToUtf16(std::string_view text);
// The offset of the first byte that is not part of valid UTF-8, or none.
std::optional<std::size_t> FirstNonUtf8(std::string_view text);

// ANSI text (one code point per byte) as UTF-8, and back: a code point above U+00FF becomes
// '?', as WideCharToMultiByte's default character.
std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);

// The data of the string value types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) as the A
// functions write and read it; other types pass unchanged.
bool IsRegStringType(std::uint32_t type);
std::vector<std::uint8_t> AnsiDataToStored(std::uint32_t type, const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> StoredDataToAnsi(std::uint32_t type, const std::vector<std::uint8_t>& data);

}  // namespace sim
