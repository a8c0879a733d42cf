/*
 * Reads registry files into a list of operations and writes registry values back as such text. On
 * import the bytes are decoded to UTF-8, split into lines and handed to the section and value
 * parsers; these throw a Fault, which ParseRegFile turns into a result with a line number. On
 * export AppendRegSection builds UTF-8 text section by section and EncodeRegFile turns the whole
 * into UTF-16LE. String values are held as UTF-8 but written in hex form as UTF-16LE, so both
 * directions convert them, while other types pass byte for byte.
 */
#include "sim/world/RegFile.h"

#include <cstdio>

#include "sim/world/RegText.h"

namespace sim {

namespace {

constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7;

// Decides whose hex data is converted between text encodings. A type missing here keeps its bytes
// as they are, in import and export alike.
bool IsStringType(std::uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

// Carries the reason without a line number, which ParseRegFile adds where it catches it. The
// helpers that throw it must therefore be called inside that try block.
struct Fault {
  std::string what;
};

// Dropping '\r' as well lets files with CR LF line ends be split at '\n' alone.
std::string TrimRight(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
  return std::string(s.substr(0, end));
}

std::size_t SkipSpaces(std::string_view s, std::size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  return at;
}

std::string Excerpt(std::string_view s) {
  constexpr std::size_t kMax = 24;
  return s.size() <= kMax ? std::string(s) : std::string(s.substr(0, kMax)) + "...";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to maxDigits hex digits, nothing else.
bool ParseHexNumber(std::string_view s, std::size_t maxDigits, std::uint32_t* value) {
  // On failure *value is left as it was. Callers pass at most 8 digits, which just fill 32 bits,
  // so the shift below loses none.
  if (s.empty() || s.size() > maxDigits) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    // Each digit moves the earlier ones up by four bits: "1f" gives 1, then 16 + 15 = 31.
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  *value = v;
  return true;
}

// The file's text in the registry's own (UTF-8), its byte-order mark removed: UTF-16LE after
// its mark, UTF-8 after its mark or without one. Text without a mark that is not UTF-8 is
// ANSI in a REGEDIT4 file and refused in a version 5 one (its line is in *badLine, the reason
// in *why). UTF-16 text whose length is odd was cut short: refused at its last line.
bool DecodeText(std::string_view text, std::string* out, int* badLine, std::string* why) {
  // char may be signed, and then 0xFF would read as -1 and match neither mark.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    if (text.size() % 2 != 0) {
      *badLine = 1;
      // Counts the line feeds among the whole units after the mark, so the reported line is the
      // one where the text breaks off.
      for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        if (byte(i) == '\n' && byte(i + 1) == 0) ++*badLine;
      }
      *why = "the UTF-16 text ends in half a character (an odd number of bytes): the file was cut short";
      return false;
    }
    std::u16string units;
    units.reserve(text.size() / 2);
    // Low byte first: 41 00 becomes 0x0041, "A".
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) units += static_cast<char16_t>(byte(i) | (byte(i + 1) << 8));
    *out = Utf16ToUtf8(units);
    return true;
  }
  if (text.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) text.remove_prefix(3);
  const auto bad = FirstNonUtf8(text);
  if (!bad) {
    *out = std::string(text);
    return true;
  }
  // Reached only when the text is not UTF-8, so a REGEDIT4 file that happens to be valid UTF-8 is
  // read as UTF-8. The header has to stand at the very start here, though ParseRegFile allows
  // blanks before it.
  if (text.substr(0, std::char_traits<char>::length(kRegFile4Header)) == kRegFile4Header) {
    *out = AnsiToUtf8(text);
    return true;
  }
  *why = "the text is not UTF-8: save the file as UTF-8 or as UTF-16LE with a byte-order mark, as regedit writes it";
  *badLine = 1;
  // *bad is an offset into the text without its mark; the line is one more than the line feeds
  // before it.
  for (std::size_t i = 0; i < *bad; ++i) {
    if (text[i] == '\n') ++*badLine;
  }
  return false;
}

// A quoted text starting at s[at] == '"', with the escapes \\ and \". at moves past the quote.
std::string ParseQuoted(std::string_view s, std::size_t& at, const char* unterminated) {
  std::string out;
  ++at;
  while (at < s.size()) {
    char c = s[at++];
    if (c == '"') return out;
    if (c == '\\') {
      // A backslash as the last character has nothing to escape and ends in the same fault as a
      // missing closing quote.
      if (at >= s.size()) break;
      char e = s[at++];
      if (e != '\\' && e != '"') throw Fault{std::string("unknown escape '\\") + e + "'"};
      out += e;
    } else {
      out += c;
    }
  }
  throw Fault{unterminated};
}

// Accepts one or two digits per item with blanks around them. An empty list is a value without
// bytes, but a comma must have a byte on both sides: "01," fails with "missing hex byte".
std::vector<std::uint8_t> ParseHexList(std::string_view s) {
  std::vector<std::uint8_t> bytes;
  if (TrimRight(s).empty()) return bytes;
  std::size_t at = 0;
  while (true) {
    std::size_t comma = s.find(',', at);
    std::string_view item = s.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    std::size_t b = SkipSpaces(item, 0);
    std::string token = TrimRight(item.substr(b));
    std::uint32_t v = 0;
    if (token.empty()) throw Fault{"missing hex byte"};
    if (!ParseHexNumber(token, 2, &v)) throw Fault{"bad hex byte '" + Excerpt(token) + "'"};
    bytes.push_back(static_cast<std::uint8_t>(v));
    if (comma == std::string_view::npos) return bytes;
    at = comma + 1;
  }
}

// UTF-16LE data of the string types in the registry's own text, every code unit kept.
std::vector<std::uint8_t> FromUtf16(const std::vector<std::uint8_t>& wide) {
  // Must come first, as the loop below reads bytes in pairs. Zero units are kept, so 61 00 00 00
  // becomes the two bytes 61 00, "a" and its terminator.
  if (wide.size() % 2) throw Fault{"odd number of bytes in UTF-16 string data"};
  std::u16string units;
  for (std::size_t i = 0; i < wide.size(); i += 2) units += static_cast<char16_t>(wide[i] | (wide[i + 1] << 8));
  const std::string text = Utf16ToUtf8(units);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// ansiStrings: the data of the string types in hex(...) form is ANSI text (REGEDIT4), not
// UTF-16LE.
void ParseData(std::string_view data, bool ansiStrings, RegFileOp& op) {
  std::string lower;
  // Six characters cover the longest keyword, "dword:". Just this copy is lowered; the data itself
  // keeps its case for strings and messages.
  for (char c : data.substr(0, 6)) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (data == "-") {
    op.kind = RegFileOp::Kind::DeleteValue;
    return;
  }
  op.kind = RegFileOp::Kind::SetValue;
  if (!data.empty() && data[0] == '"') {
    std::size_t at = 0;
    std::string text = ParseQuoted(data, at, "unterminated string");
    // Nothing but blanks may follow the closing quote, not even a comment.
    if (SkipSpaces(data, at) != data.size()) throw Fault{"unexpected text after the string"};
    op.type = kRegSz;
    op.data.assign(text.begin(), text.end());
    // The file leaves the terminator out but the stored value has it: "ab" is stored as three
    // bytes.
    op.data.push_back(0);
    return;
  }
  if (lower.rfind("dword:", 0) == 0) {
    std::uint32_t v = 0;
    std::string digits = TrimRight(data.substr(6));
    if (!ParseHexNumber(digits, 8, &v)) throw Fault{"bad dword '" + Excerpt(digits) + "'"};
    op.type = kRegDword;
    // Stored little-endian: dword:00000102 becomes 02 01 00 00. Fewer digits count as leading
    // zeros, so dword:1 is 01 00 00 00.
    op.data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
               static_cast<std::uint8_t>(v >> 24)};
    return;
  }
  if (lower.rfind("hex:", 0) == 0) {
    op.type = kRegBinary;
    op.data = ParseHexList(data.substr(4));
    return;
  }
  if (lower.rfind("hex(", 0) == 0) {
    std::size_t close = data.find("):");
    std::uint32_t type = 0;
    if (close == std::string_view::npos) throw Fault{"expected 'hex(type):'"};
    // The search cannot match within "hex(", so close is at least 4 and the length does not wrap.
    // With "hex():" the type text is empty and is refused below.
    std::string_view typeText = data.substr(4, close - 4);
    // The type is hexadecimal too: hex(b) is type 11.
    if (!ParseHexNumber(typeText, 8, &type)) throw Fault{"bad value type '" + Excerpt(typeText) + "'"};
    op.type = type;
    op.data = ParseHexList(data.substr(close + 2));
    if (IsStringType(type)) {
      if (ansiStrings) {
        // ANSI data has one byte per unit or a multibyte sequence, so no even length is asked of
        // it as in FromUtf16.
        const std::string text = AnsiToUtf8(std::string(op.data.begin(), op.data.end()));
        op.data.assign(text.begin(), text.end());
      } else {
        op.data = FromUtf16(op.data);
      }
    }
    return;
  }
  throw Fault{"unknown value data '" + Excerpt(data) + "'"};
}

std::string ExpectedHeader() {
  return std::string("expected the header '") + kRegFileHeader + "' or '" + kRegFile4Header + "'";
}

// Expects line to begin with '[' and to have no blanks at its end. Just the last character is
// tested for ']', so a key name may itself contain one.
void ParseSection(std::string_view line, RegFileOp& op) {
  if (line.size() < 2 || line.back() != ']') throw Fault{"missing ']' at the end of the key name"};
  std::string_view inner = line.substr(1, line.size() - 2);
  op.kind = RegFileOp::Kind::CreateKey;
  // The minus sign belongs to the syntax and is removed before the path is split, or it would
  // become part of the root's name.
  if (!inner.empty() && inner[0] == '-') {
    op.kind = RegFileOp::Kind::DeleteKey;
    inner.remove_prefix(1);
  }
  std::vector<std::string> parts = SplitRegPath(inner);
  if (parts.empty()) throw Fault{"empty key name"};
  if (!ParseRegRoot(parts[0], &op.root)) throw Fault{"unknown root key '" + Excerpt(parts[0]) + "'"};
  op.path.assign(parts.begin() + 1, parts.end());
  // Naming a root alone is fine for creating, where path stays empty, but a deletion needs at
  // least one key below it.
  if (op.kind == RegFileOp::Kind::DeleteKey && op.path.empty()) throw Fault{"a root key cannot be deleted"};
}

}  // namespace

std::string RegImportResult::Message() const {
  return ok ? std::string() : "line " + std::to_string(line) + ": " + error;
}

// All or nothing: ops is emptied at once and filled after the last line has parsed, so a failed
// import leaves it empty and no half of a file can be applied.
RegImportResult ParseRegFile(std::string_view raw, std::vector<RegFileOp>& ops) {
  ops.clear();
  std::string text;
  int badLine = 0;
  std::string why;
  if (!DecodeText(raw, &text, &badLine, &why)) return RegImportResult{false, badLine, why};
  std::vector<std::string> lines;
  // A final line break ends the last line; it does not start another.
  for (std::size_t at = 0; at < text.size() || (at == 0 && text.empty());) {
    // Empty text goes through here once and gives one blank line; at then becomes 1 and the loop
    // ends. A last line without a line feed ends at the text's size in the same way.
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(TrimRight(std::string_view(text).substr(at, end - at)));
    at = end + 1;
  }

  std::vector<RegFileOp> parsed;
  bool headerSeen = false;
  bool ansiStrings = false;
  bool haveSection = false;
  bool sectionDeletes = false;
  RegFileOp section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Taken before continuation lines move i on, so a fault anywhere in a continued value is
    // reported at the line where the value starts.
    int lineNo = static_cast<int>(i) + 1;
    std::string line = lines[i];
    std::size_t first = SkipSpaces(line, 0);
    try {
      if (first == line.size()) continue;  // blank
      // Blank lines may precede the header, but a comment may not, since this test comes before
      // the one for ';'.
      if (!headerSeen) {
        const std::string header = line.substr(first);
        if (header != kRegFileHeader && header != kRegFile4Header) throw Fault{ExpectedHeader()};
        ansiStrings = header == kRegFile4Header;
        headerSeen = true;
        continue;
      }
      char lead = line[first];
      if (lead == ';') continue;
      if (lead == '[') {
        // Starts from a fresh operation so that nothing of the previous section is carried over.
        // The section is copied into parsed, because the values that follow still read its root
        // and path.
        section = RegFileOp{};
        section.line = lineNo;
        ParseSection(std::string_view(line).substr(first), section);
        haveSection = true;
        sectionDeletes = section.kind == RegFileOp::Kind::DeleteKey;
        parsed.push_back(section);
        continue;
      }
      if (lead != '"' && lead != '@') throw Fault{"unrecognised line '" + Excerpt(line.substr(first)) + "'"};
      // A value line may continue over the following lines with a trailing backslash.
      while (!line.empty() && line.back() == '\\') {
        line.pop_back();
        // Advancing the outer index consumes the line, so it is not parsed again as a line of its
        // own.
        if (++i >= lines.size()) throw Fault{"the line continues past the end of the file"};
        line += lines[i].substr(SkipSpaces(lines[i], 0));
      }
      if (!haveSection) throw Fault{"value outside a key section"};
      if (sectionDeletes) throw Fault{"value under a deleted key"};
      RegFileOp op;
      op.line = lineNo;
      op.root = section.root;
      op.path = section.path;
      std::size_t at = first;
      if (lead == '@') {
        // valueName stays empty, which stands for the key's default value; AppendRegSection writes
        // an empty name back as @.
        ++at;
      } else {
        op.valueName = ParseQuoted(line, at, "unterminated value name");
      }
      at = SkipSpaces(line, at);
      if (at >= line.size() || line[at] != '=') throw Fault{"expected '=' after the value name"};
      at = SkipSpaces(line, at + 1);
      ParseData(std::string_view(line).substr(at), ansiStrings, op);
      parsed.push_back(std::move(op));
    } catch (const Fault& fault) {
      return RegImportResult{false, lineNo, fault.what};
    }
  }
  // Reached with ops still empty when the file holds nothing but blank lines.
  if (!headerSeen) return RegImportResult{false, 1, ExpectedHeader()};
  ops = std::move(parsed);
  return RegImportResult{};
}

namespace {

// The inverse of ParseQuoted, which accepts just these two escapes; escaping anything else would
// make the text unreadable for it.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A REG_SZ that the quoted form carries exactly: one terminator at the end, nothing a line
// cannot hold.
bool QuotableString(const RegValue& v) {
  // ParseData adds exactly one zero to a quoted string, so data without one, or with a zero in the
  // middle, would come back changed. Such values go out in hex form.
  if (v.type != kRegSz || v.data.empty() || v.data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < v.data.size(); ++i) {
    if (v.data[i] == 0 || v.data[i] == '\r' || v.data[i] == '\n') return false;
  }
  return true;
}

// line comes in holding the value name and the hex prefix, which count towards the width. Without
// bytes just that prefix is written, and ParseHexList reads it back as an empty value.
void AppendHex(std::string& out, std::string line, const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kWidth = 80;  // regedit keeps its lines within 80 columns
  char item[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // No comma after the last byte, as the parser would ask for another one.
    std::snprintf(item, sizeof item, i + 1 < bytes.size() ? "%02x," : "%02x", bytes[i]);
    // The extra 1 is room for the backslash. A continuation line starts with 2 blanks and takes 3
    // per byte: after 25 bytes it is 77 long, and 77 + 3 + 1 = 81 starts a new line. A last byte
    // without its comma still fits, at 80.
    if (line.size() + std::char_traits<char>::length(item) + 1 > kWidth) {
      out += line + "\\\n";
      line = "  ";
    }
    line += item;
  }
  out += line + "\n";
}

}  // namespace

// Writes no file header and takes keyPath as it is. Strings in hex form come out as UTF-16LE, so
// the caller's text needs the version 5 header; under REGEDIT4 they would be read as ANSI.
void AppendRegSection(std::string& out, std::string_view keyPath, const std::vector<RegValue>& values) {
  out += "[";
  out += keyPath;
  out += "]\n";
  for (const RegValue& v : values) {
    std::string prefix = v.name.empty() ? std::string("@=") : "\"" + Escape(v.name) + "\"=";
    if (QuotableString(v)) {
      out += prefix + "\"" + Escape(std::string(v.data.begin(), v.data.end() - 1)) + "\"\n";
    } else if (v.type == kRegDword && v.data.size() == 4) {
      char buf[16];
      // Just a DWORD of exactly 4 bytes gets here; one of another size is written as hex(4) below,
      // which keeps its bytes.
      std::uint32_t x =
          v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<std::uint32_t>(v.data[3]) << 24);
      std::snprintf(buf, sizeof buf, "dword:%08x", x);
      out += prefix + buf + "\n";
    } else if (v.type == kRegBinary) {
      AppendHex(out, prefix + "hex:", v.data);
    } else {
      char buf[16];
      // The type is written in hexadecimal, as ParseData reads it: type 11 becomes hex(b):.
      std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
      std::vector<std::uint8_t> bytes;
      if (IsStringType(v.type)) {
        // Goes through UTF-16 units, low byte first, terminator included: the stored bytes 61 00
        // become 61,00,00,00.
        for (char16_t u : Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size()))) {
          bytes.insert(bytes.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)});
        }
      } else {
        bytes = v.data;
      }
      AppendHex(out, prefix + buf, bytes);
    }
  }
  out += "\n";
}

std::string EncodeRegFile(std::string_view text) {
  // The byte-order mark is what makes DecodeText read the result as UTF-16LE.
  std::string out = "\xFF\xFE";
  out.reserve(2 + text.size() * 2 + 64);
  auto unit = [&out](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  char16_t previous = 0;
  for (char16_t u : Utf8ToUtf16(text)) {
    // Adds the carriage return where it is missing: "a" and a line feed become "a", CR, LF, while
    // an existing CR LF is not doubled.
    if (u == u'\n' && previous != u'\r') unit(u'\r');
    unit(u);
    previous = u;
  }
  return out;
}

}  // namespace sim
