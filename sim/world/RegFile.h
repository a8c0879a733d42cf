// The text form of registry data as regedit reads and writes it: parsing into a list of
// operations, and writing sections back. Two headers are read: "Windows Registry Editor
// Version 5.00" (as regedit exports it, UTF-16LE with a byte-order mark, or the same in UTF-8),
// whose string data in hex(...) form is UTF-16LE, and "REGEDIT4" (ANSI), whose string data in
// hex(...) form is ANSI text. The registry's own text is UTF-8 with LF line ends;
// EncodeRegFile turns it into the file regedit writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/world/RegTree.h"

namespace sim {

struct RegImportResult {
  bool ok = true;
  int line = 0;       // 1-based line of the fault (the first line of a continued line)
  std::string error;  // what is wrong there
  explicit operator bool() const { return ok; }
  std::string Message() const;  // "line 7: bad dword 'xyz'"; "" when ok
};

// One step of a .reg file, in file order.
struct RegFileOp {
  enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
  Kind kind = Kind::CreateKey;
  int line = 0;
  RegRoot root = RegRoot::LocalMachine;
  std::vector<std::string> path;  // names below the root
  std::string valueName;          // SetValue, DeleteValue; "" is the default value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// Parses the whole text; on a fault nothing is returned in ops and the result names the line.
// Accepts LF or CRLF, a UTF-8 or UTF-16LE byte-order mark, ';' comments and blank lines.
// Names and string data come out in the registry's own text, UTF-8, every UTF-16 code unit
// kept. Text without a byte-order mark is UTF-8; where it is not, a REGEDIT4 file is ANSI
// and a version 5 file is refused.
RegImportResult ParseRegFile(std::string_view text, std::vector<RegFileOp>& ops);

inline constexpr const char* kRegFileHeader = "Windows Registry Editor Version 5.00";
inline constexpr const char* kRegFile4Header = "REGEDIT4";

// The registry's text (UTF-8, LF line ends) as the file regedit exports: UTF-16LE with a
// byte-order mark and CRLF line ends.
std::string EncodeRegFile(std::string_view text);

// Appends "[keyPath]" and its values as regedit writes them, followed by a blank line.
void AppendRegSection(std::string& out, std::string_view keyPath, const std::vector<RegValue>& values);

}  // namespace sim
