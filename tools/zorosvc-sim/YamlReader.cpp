/*
 * Turns scenario text into yaml-cpp nodes and reads typed values from them, reporting bad input as
 * a ScenarioError that carries its place. LoadDocument screens the raw bytes, runs .json text
 * through a strict JSON parser, then has yaml-cpp build the tree for both formats and looks for
 * unclosed quotes in it. The typed reads work on nodes of such a tree: ParseInteger and
 * ParseDuration signal failure with an empty optional, and the reads turn that into a throw
 * through Fail. Node marks count from 0 and index the text, so a YamlReader has to hold the same
 * text its nodes were loaded from.
 */
#include "YamlReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace zsim {

namespace {

std::string Lower(std::string s) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can have for bytes above 0x7F.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  // The size test comes first, as the subtraction would wrap around for a text shorter than the
  // suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string JoinNames(std::initializer_list<const char*> names) {
  std::string out;
  for (const char* n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// The 1-based line and column of a byte offset.
SourceLoc LocOfOffset(const std::string& text, std::size_t offset, const std::string& file) {
  SourceLoc loc{file, 1, 1};
  offset = std::min(offset, text.size());
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++loc.line;
      loc.column = 1;
    } else {
      ++loc.column;
    }
  }
  return loc;
}

// Where the quoted scalar opened at text[open] ends: past its closing quote, or npos when the
// file ends first. Double quotes escape with a backslash, single quotes by doubling.
std::size_t QuotedEnd(const std::string& text, std::size_t open) {
  const char quote = text[open];
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    // Skips the escaped character as well, so that the quote in \" does not count as the closing
    // one.
    if (quote == '"' && text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      // A doubled single quote is one literal quote. In 'it''s' the pair at indexes 3 and 4 is
      // stepped over, the quote at index 6 closes the text and the result is 7.
      if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  return std::string::npos;
}

// yaml-cpp takes a quoted scalar that is never closed as running to the end of the file, so
// a forgotten quote would swallow the rest of the scenario without a word: refuse it where
// it opens.
void CheckQuotesClosed(const YAML::Node& node, const std::string& text, const std::string& file) {
  if (node.IsScalar()) {
    const YAML::Mark m = node.Mark();
    // A node may have no position, or one that does not fall inside the text. There is no
    // character to look at then, so the check is skipped.
    if (m.pos < 0 || static_cast<std::size_t>(m.pos) >= text.size()) return;
    const auto open = static_cast<std::size_t>(m.pos);
    if ((text[open] == '"' || text[open] == '\'') && QuotedEnd(text, open) == std::string::npos) {
      SourceLoc loc{file, m.line + 1, m.column + 1};
      throw ScenarioError(
          loc, std::string(text[open] == '"' ? "a double" : "a single") + "-quoted text opened here is never closed");
    }
  } else if (node.IsSequence()) {
    for (const auto& item : node) CheckQuotesClosed(item, text, file);
  } else if (node.IsMap()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      // Keys are visited as well as values, because a quoted key can be left open just like a
      // value.
      CheckQuotesClosed(it->first, text, file);
      CheckQuotesClosed(it->second, text, file);
    }
  }
}

}  // namespace

std::string SourceLoc::Text() const {
  if (line <= 0) return file;
  return file + ":" + std::to_string(line);
}

ScenarioError::ScenarioError(SourceLoc loc, const std::string& message)
    : std::runtime_error(loc.Text() + ": " + message), m_loc(std::move(loc)), m_message(message) {}

// Reads an optional sign, then decimal digits or 0x and hexadecimal digits, and the whole text has
// to match: "-0x10" gives -16, while "12a" and an empty text give nothing. A leading zero does not
// mean octal, so "010" is 10. A bare "0x" stays in base 10 and fails at the x.
std::optional<std::int64_t> ParseInteger(const std::string& text) {
  std::string s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.erase(0, 2);
  }
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      // Lower-casing first lets one formula serve both cases: 'F' becomes 'f', which is 5 past
      // 'a', and so gives 15.
      d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  // The magnitude is held to INT64_MAX so that the negation below cannot overflow. The lowest
  // 64-bit value, whose magnitude is one larger, is refused as a result.
  if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  auto value = static_cast<std::int64_t>(v);
  return negative ? -value : value;
}

// Splits the text into a number and a unit after dropping blanks and case, so "1.5 S" is read as
// 1.5 and s and gives 1500. Only a bare 0 may go without a unit. A sign is not part of the number,
// so negative durations are refused.
std::optional<Ms> ParseDuration(const std::string& text) {
  std::string s = Lower(text);
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
  if (s == "0") return 0;
  std::size_t i = 0;
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
  std::string number = s.substr(0, i), unit = s.substr(i);
  // A lone dot has to be stopped here because std::stod throws on it, and a second dot because
  // std::stod would silently stop reading there.
  if (number.empty() || std::count(number.begin(), number.end(), '.') > 1 || number == ".") return std::nullopt;
  double factor;
  if (unit == "ms") {
    factor = 1;
  } else if (unit == "s") {
    factor = 1000;
  } else if (unit == "m" || unit == "min") {
    factor = 60000;
  } else if (unit == "h") {
    factor = 3600000;
  } else {
    return std::nullopt;
  }
  double ms = std::stod(number) * factor;
  // Below this bound a double still holds every whole millisecond exactly. The 0.5 added below
  // rounds to the nearest one: 0.4ms gives 0 and 0.5ms gives 1.
  if (ms > 1e15) return std::nullopt;
  return static_cast<Ms>(ms + 0.5);
}

SourceLoc YamlReader::Loc(const YAML::Node& node) const {
  SourceLoc loc{m_file, 0, 0};
  if (node.IsDefined()) {
    YAML::Mark m = node.Mark();
    if (m.line >= 0) {
      loc.line = m.line + 1;
      loc.column = m.column + 1;
    }
  }
  return loc;
}

int YamlReader::TextLine(const YAML::Node& scalar) const {
  SourceLoc loc = Loc(scalar);
  YAML::Mark m = scalar.Mark();
  if (m.pos >= 0 && static_cast<std::size_t>(m.pos) < m_text.size()) {
    char c = m_text[static_cast<std::size_t>(m.pos)];
    if (c == '|' || c == '>') return loc.line + 1;
  }
  return loc.line;
}

// Callers rely on this never returning: Bool and Named have no return statement after it, and Int
// dereferences its optional straight after the check that calls it.
void YamlReader::Fail(const YAML::Node& node, const std::string& message) const {
  throw ScenarioError(Loc(node), message);
}

void YamlReader::FailAt(const SourceLoc& loc, const std::string& message) const { throw ScenarioError(loc, message); }

void YamlReader::CheckMap(const YAML::Node& node, const std::string& what,
                          std::initializer_list<const char*> allowed) const {
  if (!node.IsMap()) Fail(node, what + " must be a mapping of keys to values");
  // A lookup by key would show neither an unknown key nor a second copy, so the mapping is walked
  // once before its values are read. Names are compared exactly, case included.
  std::set<std::string> seen;
  for (auto it = node.begin(); it != node.end(); ++it) {
    if (!it->first.IsScalar()) Fail(it->first, "a key of " + what + " must be a plain name");
    std::string key = it->first.Scalar();
    bool known = std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; });
    if (!known)
      Fail(it->first, "unknown key " + Quote(key) + " in " + what + " (expected one of: " + JoinNames(allowed) + ")");
    if (!seen.insert(key).second) Fail(it->first, "key " + Quote(key) + " given twice in " + what);
  }
}

void YamlReader::CheckList(const YAML::Node& node, const std::string& what) const {
  if (!node.IsSequence()) Fail(node, what + " must be a list");
}

// Walks the pairs because the mapping's own lookup returns the value node, while a message about
// the key needs the key's position. If there are duplicates, the first one is returned.
YAML::Node YamlReader::KeyNode(const YAML::Node& map, const std::string& key) const {
  if (map.IsMap()) {
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (it->first.IsScalar() && it->first.Scalar() == key) return it->first;
    }
  }
  return YAML::Node(YAML::NodeType::Undefined);
}

std::string YamlReader::Str(const YAML::Node& node, const std::string& what) const {
  // A key with nothing after it is a null node in YAML, not a scalar, so it is refused here too.
  // Numbers and words such as yes come back as they were written.
  if (!node.IsScalar()) Fail(node, what + " must be a text");
  return node.Scalar();
}

std::int64_t YamlReader::Int(const YAML::Node& node, const std::string& what) const {
  if (!node.IsScalar()) Fail(node, what + " must be a whole number");
  auto v = ParseInteger(node.Scalar());
  if (!v) Fail(node, what + " must be a whole number, not " + Quote(node.Scalar()));
  return *v;
}

std::uint32_t YamlReader::U32(const YAML::Node& node, const std::string& what) const {
  // Going through the 64-bit read lets -1 and 4294967296 be refused by range, where a direct
  // 32-bit conversion would wrap them.
  std::int64_t v = Int(node, what);
  if (v < 0 || v > 0xFFFFFFFFll) Fail(node, what + " must be between 0 and 0xFFFFFFFF, not " + node.Scalar());
  return static_cast<std::uint32_t>(v);
}

bool YamlReader::Bool(const YAML::Node& node, const std::string& what) const {
  // Case is ignored, but the digits 1 and 0 are not accepted as truth values. A node that is not a
  // scalar falls through to the same message.
  if (node.IsScalar()) {
    std::string s = Lower(node.Scalar());
    if (s == "true" || s == "yes" || s == "on") return true;
    if (s == "false" || s == "no" || s == "off") return false;
  }
  Fail(node, what + " must be true or false");
}

Ms YamlReader::Duration(const YAML::Node& node, const std::string& what) const {
  if (!node.IsScalar()) Fail(node, what + " must be a duration such as 500ms, 12s or 2m");
  auto d = ParseDuration(node.Scalar());
  if (!d) {
    // A plain number such as 500 gets its own message, since only the unit is missing. A plain 0
    // does not come this far, because ParseDuration accepts it.
    if (ParseInteger(node.Scalar())) {
      Fail(node, what + " needs a unit (ms, s, m or h): " + Quote(node.Scalar()));
    }
    Fail(node, what + " must be a duration such as 500ms, 12s or 2m, not " + Quote(node.Scalar()));
  }
  return *d;
}

std::uint32_t YamlReader::Named(const YAML::Node& node, const std::string& what,
                                const std::vector<std::pair<std::string, std::uint32_t>>& names,
                                bool numbersToo) const {
  if (!node.IsScalar()) Fail(node, what + " must be a name or a number");
  std::string s = Lower(node.Scalar());
  // Names are tried before numbers, so a name made of digits would win over its numeric reading.
  // Both sides are lower-cased, which makes the match ignore case.
  for (const auto& [name, value] : names) {
    if (Lower(name) == s) return value;
  }
  // The number is only recognised here and then read again by U32, so that one outside 32 bits
  // gets the range message and not "unknown".
  if (numbersToo && ParseInteger(node.Scalar())) return U32(node, what);
  std::string list;
  for (const auto& n : names) list += (list.empty() ? "" : ", ") + n.first;
  Fail(node, "unknown " + what + " " + Quote(node.Scalar()) + " (expected " + (numbersToo ? "a number or " : "") +
                 "one of: " + list + ")");
}

std::vector<std::uint8_t> YamlReader::Hex(const YAML::Node& node, const std::string& what) const {
  std::string s = Str(node, what);
  std::string digits;
  for (char c : s) {
    // Separators are dropped before the digits are paired, so they need not fall on byte
    // boundaries: "0 102" reads the same as "01 02". An empty text gives an empty list.
    if (c == ' ' || c == ':' || c == '-' || c == '\n' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      Fail(node, what + " must be hexadecimal bytes such as '01 02 ff'");
    digits += c;
  }
  // The pairing loop takes two digits at a time, so an odd count would otherwise turn the last
  // digit into a byte of its own.
  if (digits.size() % 2 != 0) Fail(node, what + " has an odd number of hexadecimal digits");
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string YamlReader::ReadReferenced(const YAML::Node& node, const std::string& path, std::string* where) const {
  namespace fs = std::filesystem;
  fs::path p(path);
  // A relative path starts at the scenario's folder, not at the current one. From "sc/a.yaml",
  // "../x.reg" becomes "sc/../x.reg" and then "x.reg"; this works on the text of the path alone
  // and does not look at the disk.
  if (p.is_relative()) p = fs::path(m_file).parent_path() / p;
  std::string resolved = p.lexically_normal().string();
  // Set before the read, so the caller knows the resolved path even when the read fails.
  if (where != nullptr) *where = resolved;
  // When a file source was supplied it is the only one asked, and a miss does not fall back to the
  // disk. The built-in scenario uses this to find its referenced files inside the program.
  if (m_files) {
    if (auto text = m_files(resolved)) return *text;
    Fail(node, "cannot read " + Quote(resolved));
  }
  std::ifstream in(resolved, std::ios::binary);
  if (!in) Fail(node, "cannot read " + Quote(resolved));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

// The shifts give 16,777,216 bytes for a file and 262,144 bytes for a line.
constexpr std::size_t kMaxScenarioBytes = 16u << 20;
constexpr std::size_t kMaxLineBytes = 256u << 10;
constexpr int kMaxJsonDepth = 100;

// The length of the UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  // The first byte sets the length. 0xC0 and 0xC1 are left out because they could only start an
  // overlong form, and bytes above 0xF4 because they would pass U+10FFFF. The bytes 0xC3 0xA9, for
  // example, give 2.
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = b < 0x80                        ? 1
                  : (b >> 5) == 0x6 && b >= 0xC2  ? 2
                  : (b >> 4) == 0xE               ? 3
                  : (b >> 3) == 0x1E && b <= 0xF4 ? 4
                                                  : 0;
  // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
  // inside the string.
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return 0;
  }
  return n;
}

std::string ByteHex(char c) {
  char buf[8];
  // The cast through unsigned char stops sign extension: byte 0xFF prints as 0xFF, not as
  // 0xFFFFFFFF.
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
  return buf;
}

// What the parsers would refuse late, slowly or with a misleading word, refused first with
// the place and the reason: a file too large, a line too long, a NUL byte or bytes that are
// not UTF-8 (a binary file), JSON nested deeper than a scenario ever is.
void CheckScenarioText(const std::string& text, const std::string& file, bool json) {
  if (text.size() > kMaxScenarioBytes) {
    throw ScenarioError(SourceLoc{file, 0, 0}, "the file is " + std::to_string(text.size()) +
                                                   " bytes long; a scenario file is at most " +
                                                   std::to_string(kMaxScenarioBytes) + " bytes");
  }
  // UTF-16 and UTF-32 with a byte-order mark are the YAML parser's to read.
  const bool wide =
      text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
  std::size_t lineStart = 0;
  int depth = 0;
  bool inString = false, escaped = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // This has to come before the length test. A newline then starts the next line before it is
    // measured, so a line of exactly the maximum length passes and the newline itself is not
    // counted.
    if (c == '\n') lineStart = i + 1;
    if (i >= lineStart + kMaxLineBytes) {
      throw ScenarioError(LocOfOffset(text, i, file), "this line is longer than " + std::to_string(kMaxLineBytes) +
                                                          " bytes; a scenario's lines are shorter");
    }
    // In these encodings a plain letter contains a zero byte, so the NUL and UTF-8 checks would
    // refuse valid text. The size and line limits still apply.
    if (wide) {
      ++i;
      continue;
    }
    if (c == '\0') {
      throw ScenarioError(LocOfOffset(text, i, file),
                          "a NUL byte: a scenario file is text (YAML, or JSON), and this is not");
    }
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      throw ScenarioError(LocOfOffset(text, i, file),
                          "byte " + ByteHex(c) + " is not UTF-8 text: a scenario file is UTF-8 (YAML, or JSON)");
    }
    if (json) {
      if (inString) {
        if (escaped)
          escaped = false;
        else if (c == '\\')
          escaped = true;
        else if (c == '"')
          inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '[' || c == '{') {
        // One hundred open levels pass, and the bracket that opens level 101 is the place
        // reported.
        if (++depth > kMaxJsonDepth) {
          throw ScenarioError(LocOfOffset(text, i, file),
                              "nested more than " + std::to_string(kMaxJsonDepth) +
                                  " levels deep; a scenario's maps and lists nest far less");
        }
      } else if (c == ']' || c == '}') {
        --depth;
      }
    }
    // Moves on by the whole sequence, so that a continuation byte is not taken for the start of a
    // character.
    i += n;
  }
}

}  // namespace

// The file name's ending alone decides whether the text is held to JSON, and its case does not
// matter. The byte checks must come before both parsers, which are given text that has passed
// them.
YAML::Node LoadDocument(const std::string& text, const std::string& file) {
  const bool json = EndsWith(Lower(file), ".json");
  CheckScenarioText(text, file, json);
  if (json) {
    try {
      // Only the check matters and the parsed value is dropped. JSON text goes on to YAML::Load as
      // well, so the callers work with one kind of node for both formats.
      nlohmann::json checked = nlohmann::json::parse(text);
      (void)checked;
    } catch (const nlohmann::json::parse_error& e) {
      std::string what = e.what();
      // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." -> the part after the location
      auto colon = what.find(": ", what.find("parse error"));
      std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
      // The parser counts bytes from 1 and LocOfOffset from 0, hence the subtraction. A position
      // of 0 is kept at the start of the file instead of wrapping around.
      throw ScenarioError(LocOfOffset(text, e.byte > 0 ? e.byte - 1 : 0, file), "not valid JSON: " + detail);
    } catch (const nlohmann::json::exception& e) {
      // Other refusals (a number too large to hold) carry no position; the quoted token
      // they name locates them.
      std::string what = e.what();
      auto close = what.rfind('\'');
      // Takes the last two single quotes of the message as the ends of the token. The test for 0
      // keeps close - 1 from wrapping.
      auto open = close == std::string::npos || close == 0 ? std::string::npos : what.rfind('\'', close - 1);
      std::size_t at = 0;
      if (open != std::string::npos) {
        // The search stops at the token's first occurrence in the text. If there is no token, or
        // it is not found, the error points to the start of the file.
        auto found = text.find(what.substr(open + 1, close - open - 1));
        if (found != std::string::npos) at = found;
      }
      auto bracket = what.find("] ");
      throw ScenarioError(LocOfOffset(text, at, file),
                          "not valid JSON: " + (bracket == std::string::npos ? what : what.substr(bracket + 2)));
    }
  }
  try {
    YAML::Node root = YAML::Load(text);
    // The ScenarioError thrown here is not a YAML::Exception, so it passes the handler below with
    // its own place and message intact.
    CheckQuotesClosed(root, text, file);
    return root;
  } catch (const YAML::Exception& e) {
    // Marks count from 0 and are negative when the position is unknown. Adding 1 gives the usual
    // numbering, and an unknown position becomes 0, which SourceLoc::Text takes as "no line".
    SourceLoc loc{file, e.mark.line >= 0 ? e.mark.line + 1 : 0, e.mark.column >= 0 ? e.mark.column + 1 : 0};
    // yaml-cpp says "bad file" when it stops at its nesting limit.
    if (e.msg == "bad file") throw ScenarioError(loc, "nested too deeply; a scenario's maps and lists nest far less");
    throw ScenarioError(loc, "not valid YAML: " + e.msg);
  }
}

}  // namespace zsim
