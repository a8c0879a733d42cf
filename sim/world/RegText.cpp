/*
 * Converts text between UTF-8, UTF-16 code units and single-byte ANSI. AppendUtf8 writes one code
 * point and Decode reads one; the public functions loop over them. Utf8ToAnsi goes through UTF-16,
 * and the two data functions apply the ANSI conversions to string types only. No state is kept,
 * and malformed input is carried through rather than refused.
 */
#include "sim/world/RegText.h"

namespace sim {

namespace {

// Picks the shortest form by range: U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC. Surrogates
// fall in the three-byte range and are written like any other code point.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One sequence at text[at]: its code point and length; lenient (surrogates are taken as
// code points of their own). Length 0: not a valid sequence.
std::size_t Decode(std::string_view text, std::size_t at, std::uint32_t* cp) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t value = 0, minimum = 0;
  // The lead byte gives the length and its payload bits; minimum is the smallest code point that
  // needs that length.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1Fu, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0Fu, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3Fu);
  }
  // Refuses overlong forms, such as C0 80, which yields 0 where the minimum is 0x80, and values
  // past the end of Unicode.
  if (value < minimum || value > 0x10FFFF) return 0;
  *cp = value;
  return length;
}

}  // namespace

std::string Utf16ToUtf8(const std::u16string& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Joins a pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(units[i + 1]) - 0xDC00);
      ++i;
    }
    AppendUtf8(out, u);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t cp = 0;
    std::size_t length = Decode(text, at, &cp);
    // Only the one bad byte is consumed, so decoding resumes at the next: a stray E9 becomes
    // U+00E9.
    if (length == 0) {
      cp = static_cast<unsigned char>(text[at]);
      length = 1;
    }
    if (cp >= 0x10000) {
      // Splits what lies above 0x10000 into two 10-bit halves: 0x1F600 leaves 0xF600, giving D83D
      // and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    at += length;
  }
  return out;
}

// Encoded lone surrogates pass as valid, because Decode accepts them. Empty text gives none.
std::optional<std::size_t> FirstNonUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t cp = 0;
    const std::size_t length = Decode(text, at, &cp);
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

std::string AnsiToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string Utf8ToAnsi(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A pair of surrogates is one character: one '?'.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
    // After a skipped pair u is still the high surrogate, above 0xFF, so the pair yields its
    // single '?'.
    out += u <= 0xFF ? static_cast<char>(u) : '?';
  }
  return out;
}

bool IsRegStringType(std::uint32_t type) { return type == 1 || type == 2 || type == 7; }

std::vector<std::uint8_t> AnsiDataToStored(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  if (!IsRegStringType(type)) return data;
  // The view is built with an explicit size, so the zero bytes inside REG_MULTI_SZ data and at its
  // end are converted too.
  std::string text = AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> StoredDataToAnsi(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  if (!IsRegStringType(type)) return data;
  std::string text = Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace sim
