// The project's .reg files against Wine's own regedit and reg, both ways: a file the project
// writes (as --registry-out does) imported with `regedit /s` and read back with `reg query`
// and the registry API; a file `regedit /e` exports read by the project's importer; and a
// REGEDIT4 file read the same by both.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "sim/world/RegFile.h"

namespace {

using win32test::RunProgram;
using win32test::SystemFolder;

using Bytes = std::vector<std::uint8_t>;

// Registry string data is raw bytes that normally include the terminating zero, so it is added
// unless the caller says otherwise.
Bytes Text(const std::string& s, bool terminated = true) {
  Bytes b(s.begin(), s.end());
  if (terminated) b.push_back(0);
  return b;
}

// Every type the project writes, with the characters a .reg file must escape and a binary
// value long enough to be wrapped.
std::vector<sim::RegValue> SampleValues() {
  Bytes blob;
  // The cast keeps the low eight bits: 0, 37, 74 and so on, with i = 7 giving 259 and so the byte
  // 3. This mixes small and large values at every stage of a wrapped line.
  for (int i = 0; i < 70; ++i) blob.push_back(static_cast<std::uint8_t>(i * 37));
  return {
      {"", REG_SZ, Text("the default")},
      {"Quoted \"name\"", REG_SZ, Text("say \"hi\" in C:\\Program Files\\Varnel\\")},
      {"Expand", REG_EXPAND_SZ, Text("%SystemRoot%\\system32")},
      {"Multi", REG_MULTI_SZ, Bytes{'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0}},
      {"Blob", REG_BINARY, blob},
      {"Number", REG_DWORD, Bytes{0x78, 0x56, 0x34, 0x12}},
  };
}

// Widens character by character without a code page, which is right only for ASCII text such as
// the names used here.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring TempFile(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  // GetTempPathW returns a path that ends in a backslash, so the name can follow directly.
  return std::wstring(temp) + name;
}

void WriteBytes(const std::wstring& file, const std::string& bytes) {
  // Binary mode keeps the bytes as they are; text mode would put a CR before each LF byte and
  // break UTF-16 text.
  std::ofstream out(file.c_str(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadBytes(const std::wstring& file) {
  // A file that cannot be opened reads as an empty string, which then fails the caller's check for
  // the byte-order mark.
  std::ifstream in(file.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// regedit.exe lies in the Windows folder, one level above the system folder.
long Regedit(const std::wstring& arguments) { return RunProgram(SystemFolder() + L"..\\regedit.exe", arguments); }

// A value as the module reads it, through the ANSI registry API.
bool QueryAnsi(const std::string& key, const std::string& name, DWORD* type, Bytes* data) {
  HKEY h = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  LONG rc = ::RegQueryValueExA(h, name.empty() ? nullptr : name.c_str(), nullptr, type, nullptr, &size);
  data->assign(size, 0);
  if (rc == ERROR_SUCCESS)
    rc = ::RegQueryValueExA(h, name.empty() ? nullptr : name.c_str(), nullptr, type, data->data(), &size);
  ::RegCloseKey(h);
  data->resize(size);
  return rc == ERROR_SUCCESS;
}

// What `reg query` shows of a value: its name ("(Default)" for the default), type and data.
std::map<std::string, std::pair<std::string, std::string>> RegQuery(const std::string& key) {
  std::string out;
  std::map<std::string, std::pair<std::string, std::string>> shown;
  if (RunProgram(SystemFolder() + L"reg.exe", L"query \"HKLM\\" + Wide(key) + L"\"", &out) != 0) return shown;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "    name    TYPE    data"
    if (line.rfind("    ", 0) != 0) continue;
    const std::size_t typeAt = line.find("    REG_", 4);
    if (typeAt == std::string::npos) continue;
    const std::size_t dataAt = line.find("    ", typeAt + 4);
    const std::string name = line.substr(4, typeAt - 4);
    const std::string type =
        line.substr(typeAt + 4, dataAt == std::string::npos ? std::string::npos : dataAt - typeAt - 4);
    shown[name] = {type, dataAt == std::string::npos ? std::string() : line.substr(dataAt + 4)};
  }
  return shown;
}

// Each test has a key and a file of its own: ctest runs them at once in one Wine prefix.
class RegeditRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name goes into both the key and the file. SetUp also deletes the key, so values
    // left by an interrupted run cannot pass for imported ones.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_root = "SOFTWARE\\Sv7 RegFile Test " + test;
    m_file = TempFile(Wide("sv7-regfile-" + test + ".reg").c_str());
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_root.c_str());
  }
  void TearDown() override {
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_root.c_str());
    ::DeleteFileW(m_file.c_str());
  }
  // Relative to HKEY_LOCAL_MACHINE: the registry calls take the root separately, while .reg
  // sections and regedit's arguments put its name in front.
  std::string m_root;
  std::wstring m_file;
};

TEST_F(RegeditRoundTrip, TheProjectsFileImportedByRegeditGivesTheSameValues) {
  const std::string parent = m_root;
  const std::string key = parent + "\\Nested Key\\With Blanks";
  std::string text = std::string(sim::kRegFileHeader) + "\n\n";
  // Two sections in one file, with a key between them that has no section of its own, so the
  // import must create the missing level.
  sim::AppendRegSection(text, "HKEY_LOCAL_MACHINE\\" + parent, {{"Top", REG_DWORD, Bytes{1, 0, 0, 0}}});
  sim::AppendRegSection(text, "HKEY_LOCAL_MACHINE\\" + key, SampleValues());
  const std::string file = sim::EncodeRegFile(text);
  // The UTF-16LE byte-order mark, checked before regedit gets the file, so that an encoding error
  // shows up here and not as missing values later.
  ASSERT_EQ(file.substr(0, 2), "\xFF\xFE");
  WriteBytes(m_file, file);

  ASSERT_EQ(Regedit(L"/s \"" + m_file + L"\""), 0);

  // SampleValues builds the same list on each call, so it serves both as the input written above
  // and as the expectation here.
  for (const sim::RegValue& v : SampleValues()) {
    DWORD type = 0;
    Bytes data;
    ASSERT_TRUE(QueryAnsi(key, v.name, &type, &data)) << "'" << v.name << "' was not imported";
    EXPECT_EQ(type, v.type) << v.name;
    EXPECT_EQ(data, v.data) << v.name;
  }
  DWORD type = 0;
  Bytes top;
  EXPECT_TRUE(QueryAnsi(parent, "Top", &type, &top) && top == (Bytes{1, 0, 0, 0}));

  // The same through reg.exe, in its own notation.
  const auto shown = RegQuery(key);
  std::string blobHex;
  const std::vector<sim::RegValue> values = SampleValues();
  // Index 4 is the Blob entry, so this depends on the order in SampleValues. The hex is upper case
  // without separators and starts 00254A; item holds two digits and the terminator.
  for (std::uint8_t b : values[4].data) {
    char item[3];
    std::snprintf(item, sizeof item, "%02X", b);
    blobHex += item;
  }
  // reg.exe shows the break between the strings of Multi as a backslash and a zero digit, and the
  // bytes 78 56 34 12 as the little-endian number 0x12345678. Comparing whole maps also catches a
  // value too many.
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"(Default)", {"REG_SZ", "the default"}},
      {"Quoted \"name\"", {"REG_SZ", "say \"hi\" in C:\\Program Files\\Varnel\\"}},
      {"Expand", {"REG_EXPAND_SZ", "%SystemRoot%\\system32"}},
      {"Multi", {"REG_MULTI_SZ", "one\\0two"}},
      {"Blob", {"REG_BINARY", blobHex}},
      {"Number", {"REG_DWORD", "0x12345678"}},
  };
  EXPECT_EQ(shown, expected);
}

TEST_F(RegeditRoundTrip, AFileRegeditExportsImportsWithTheSameValues) {
  const std::string key = m_root + "\\Exported Key";
  HKEY h = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  for (const sim::RegValue& v : SampleValues()) {
    ASSERT_EQ(::RegSetValueExA(h, v.name.empty() ? nullptr : v.name.c_str(), 0, v.type, v.data.data(),
                               static_cast<DWORD>(v.data.size())),
              ERROR_SUCCESS);
  }
  ::RegCloseKey(h);

  // The export starts at m_root, so the file also describes the parent key; the loop over the
  // operations has to pick out the child.
  ASSERT_EQ(Regedit(L"/e \"" + m_file + L"\" \"HKEY_LOCAL_MACHINE\\" + Wide(m_root) + L"\""), 0);
  const std::string exported = ReadBytes(m_file);
  ASSERT_EQ(exported.substr(0, 2), "\xFF\xFE") << "regedit exports UTF-16LE with a byte-order mark";
  // The length 4 is given because the text contains zero bytes; without it the string would end
  // after the CR.
  EXPECT_NE(exported.find(std::string("\r\0\n\0", 4)), std::string::npos) << "and CRLF line ends";

  std::vector<sim::RegFileOp> ops;
  const sim::RegImportResult result = sim::ParseRegFile(exported, ops);
  ASSERT_TRUE(result) << result.Message();
  std::map<std::string, std::pair<std::uint32_t, Bytes>> imported;
  for (const sim::RegFileOp& op : ops) {
    // The path leaves out the hive: SOFTWARE, the test's own key and Exported Key make three
    // parts.
    const bool here = op.path.size() == 3 && op.path[2] == "Exported Key";
    if (op.kind == sim::RegFileOp::Kind::SetValue && here) imported[op.valueName] = {op.type, op.data};
  }
  std::map<std::string, std::pair<std::uint32_t, Bytes>> expected;
  // Maps on both sides make the comparison independent of the order in which regedit writes the
  // values.
  for (const sim::RegValue& v : SampleValues()) expected[v.name] = {v.type, v.data};
  EXPECT_EQ(imported, expected);
}

// REGEDIT4: string data in hex form is ANSI text; the importer reads it as regedit does.
TEST_F(RegeditRoundTrip, Regedit4FilesReadTheSameByRegeditAndTheImporter) {
  const std::string text =
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\" +
      m_root +
      "\\Old Form]\r\n"
      "@=\"default\"\r\n"
      "\"Expand\"=hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,00\r\n"
      "\"Multi\"=hex(7):61,00,62,63,00,00\r\n"
      "\"Number\"=dword:0000002a\r\n";
  WriteBytes(m_file, text);
  ASSERT_EQ(Regedit(L"/s \"" + m_file + L"\""), 0);

  std::vector<sim::RegFileOp> ops;
  const sim::RegImportResult result = sim::ParseRegFile(text, ops);
  ASSERT_TRUE(result) << result.Message();
  int values = 0;
  for (const sim::RegFileOp& op : ops) {
    if (op.kind != sim::RegFileOp::Kind::SetValue) continue;
    ++values;
    DWORD type = 0;
    Bytes data;
    ASSERT_TRUE(QueryAnsi(m_root + "\\Old Form", op.valueName, &type, &data)) << op.valueName;
    EXPECT_EQ(op.type, type) << op.valueName;
    EXPECT_EQ(op.data, data) << op.valueName;
  }
  EXPECT_EQ(values, 4);
}

}  // namespace
