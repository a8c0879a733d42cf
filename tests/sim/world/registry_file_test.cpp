// The registry's .reg import and export (both headers, UTF-8, ANSI and UTF-16LE), and its C++ API.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "sim/world/RegFile.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/World.h"

namespace {

using sim::W;

class RegistryFile : public BareWorldTest {
 protected:
  // Asks the world for its registry at each call, so no test keeps a reference across W().Reset().
  sim::Registry& reg() { return W().Reg(); }
};

constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";

TEST_F(RegistryFile, ImportsEveryTypeAndExportsTheSameFormBack) {
  // CRLF, comments, a continued hex line, escapes, the default value.
  std::string text =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; the suite's machine settings\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration]\r\n"
      "\"FeatureSet1\"=dword:02000000\r\n"
      "@=\"default \\\"quoted\\\" C:\\\\dir\"\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "  ff\r\n"
      "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
      "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Big\"=hex(b):01,00,00,00,00,00,00,80\r\n"
      "\"Nothing\"=hex(0):\r\n";
  // The result converts to true on success. Otherwise it holds the line and the error, and
  // Message() joins the two.
  auto result = reg().Import(text);
  ASSERT_TRUE(result) << result.Message();

  const std::string key = "HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration";
  EXPECT_EQ(reg().GetDword(key, "FeatureSet1"), 0x02000000u);
  EXPECT_EQ(reg().GetString(key, ""), "default \"quoted\" C:\\dir");
  EXPECT_EQ(reg().GetBinary(key, "Blob"), (std::vector<std::uint8_t>{1, 2, 0xff}));
  // The file gives the bytes as UTF-16LE: 25,00 41,00 25,00 is "%A%" and 00,00 its terminator,
  // which GetString leaves off.
  EXPECT_EQ(reg().GetString(key, "Path"), "%A%");
  // GetString reads a REG_EXPAND_SZ like a plain string, so the type needs a check of its own.
  EXPECT_EQ(reg().GetValue(key, "Path")->type, 2u);
  // Decoded, the data is a, 0, b, 0, 0: two terminated strings and the zero that ends the list.
  EXPECT_EQ(reg().GetMultiString(key, "List"), (std::vector<std::string>{"a", "b"}));
  // The lowest byte comes first, so the leading 01 is the low end and the trailing 80 the top
  // byte.
  EXPECT_EQ(reg().GetQword(key, "Big"), 0x8000000000000001ull);
  // Type 0 without data is still a value of its own, not a missing one.
  EXPECT_EQ(reg().GetValue(key, "Nothing")->type, 0u);

  // Parents come before their subkeys, also those without values, and values keep the order in
  // which they were set. The comment and the CRLFs of the input are gone, and the short "Blob" is
  // back on one line.
  std::string exported = reg().Export("HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL");
  EXPECT_EQ(exported, std::string(kHeader) +
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL]\n\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL\\Wireless]\n\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration]\n"
                          "\"FeatureSet1\"=dword:02000000\n"
                          "@=\"default \\\"quoted\\\" C:\\\\dir\"\n"
                          "\"Blob\"=hex:01,02,ff\n"
                          "\"Path\"=hex(2):25,00,41,00,25,00,00,00\n"
                          "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
                          "\"Big\"=hex(b):01,00,00,00,00,00,00,80\n"
                          "\"Nothing\"=hex(0):\n\n");

  // The export imports back into an empty world as the same registry.
  std::string whole = reg().Export();
  W().Reset();
  // A reset world still has this key. With it deleted, the import has to bring it back too, or the
  // comparison of the whole export fails.
  ASSERT_TRUE(reg().DeleteKey("HKLM\\SOFTWARE\\Microsoft"));
  ASSERT_TRUE(reg().Import(whole));
  EXPECT_EQ(reg().Export(), whole);
}

// The same values in the forms regedit reads: REGEDIT4 (ANSI, string data in hex form is
// ANSI text), version 5.00 in UTF-8 with and without its byte-order mark and version 5.00 as
// regedit exports it (UTF-16LE with a byte-order mark, CRLF, a wrapped hex line). The world
// keeps the text as UTF-8.
TEST_F(RegistryFile, ReadsRegedit4AndVersion5InUtf8AndUtf16) {
  const std::string key = "HKLM\\SOFTWARE\\Forms\\With Blanks";
  // The literals are split after \xA9 because a hex escape takes every hex digit that follows, and
  // the "fa" of "faut" would be read as part of it. "List" breaks off after a comma and a
  // backslash and goes on in the next line.
  const std::string body5 =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Forms\\With Blanks]\n"
      "@=\"d\xC3\xA9"
      "faut\"\n"
      "\"Path\"=hex(2):25,00,41,00,25,00,5c,00,78,00,00,00\n"
      "\"List\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,\\\n"
      "  00,00\n"
      "\"Blob\"=hex:00,ff\n";
  // The same values with one byte per character: é is E9, and the string data in hex has no 00
  // after each letter.
  const std::string regedit4 =
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Forms\\With Blanks]\n"
      "@=\"d\xE9"
      "faut\"\n"
      "\"Path\"=hex(2):25,41,25,5c,78,00\n"
      "\"List\"=hex(7):6f,6e,65,00,74,77,6f,00,00\n"
      "\"Blob\"=hex:00,ff\n";
  const std::vector<std::pair<const char*, std::string>> forms = {
      {"REGEDIT4", regedit4},
      {"version 5.00, UTF-8", std::string(kHeader) + body5},
      {"version 5.00, UTF-8 with its mark", "\xEF\xBB\xBF" + std::string(kHeader) + body5},
      {"version 5.00, UTF-16LE", sim::EncodeRegFile(std::string(kHeader) + body5)},
  };
  for (const auto& [name, text] : forms) {
    // Each form has to start without the key, or values left by the form before could pass for its
    // own. On the first round there is nothing to delete, and the second half of the condition
    // holds.
    ASSERT_TRUE(reg().DeleteKey("HKLM\\SOFTWARE\\Forms") || !reg().KeyExists("HKLM\\SOFTWARE\\Forms"));
    const auto result = reg().Import(text);
    ASSERT_TRUE(result) << name << ": " << result.Message();
    EXPECT_EQ(reg().GetString(key, ""),
              "d\xC3\xA9"
              "faut")
        << name;
    EXPECT_EQ(reg().GetValue(key, "Path")->type, 2u) << name;
    // The bytes 5c and 78 are a backslash and an x. In hex form they are data, so no escape is
    // looked for.
    EXPECT_EQ(reg().GetString(key, "Path"), "%A%\\x") << name;
    EXPECT_EQ(reg().GetMultiString(key, "List"), (std::vector<std::string>{"one", "two"})) << name;
    // Plain hex is binary and is taken as it stands in all forms, so ff is not converted as a
    // character would be.
    EXPECT_EQ(reg().GetBinary(key, "Blob"), (std::vector<std::uint8_t>{0, 0xff})) << name;
  }
}

TEST_F(RegistryFile, AVersion5FileWithoutAMarkThatIsNotUtf8IsRefusedWithItsLine) {
  // The lines are the header, a blank, the section, "A" and then "B", the fifth. There E9 is
  // followed by 'f', which cannot continue a UTF-8 sequence.
  const auto result = reg().Import(std::string(kHeader) +
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n\"A\"=\"ok\"\n\"B\"=\"d\xE9"
                                   "faut\"\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.line, 5);
  EXPECT_NE(result.error.find("not UTF-8"), std::string::npos) << result.error;
  EXPECT_FALSE(reg().KeyExists("HKLM\\SOFTWARE\\X"));  // nothing of it was taken
}

// A UTF-16 file cut short in the middle of a character is refused at its last line, not read
// as if the half character were not there.
TEST_F(RegistryFile, AUtf16FileWithAnOddTrailingByteIsRefusedAtItsLastLine) {
  std::string text = sim::EncodeRegFile(std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Y]\n\"A\"=\"ok\"\n");
  text += 'x';
  const auto result = reg().Import(text);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.line, 5);
  EXPECT_NE(result.error.find("odd number of bytes"), std::string::npos) << result.error;
  EXPECT_FALSE(reg().KeyExists("HKLM\\SOFTWARE\\Y"));
}

// Every UTF-16 code unit of a name or a string survives an import and an export: beyond
// Latin-1, a pair of surrogates and a surrogate alone.
TEST_F(RegistryFile, KeepsEveryUtf16CodeUnit) {
  // é, € and 中 take one code unit each and 😀 takes two, a pair of surrogates: five units in all.
  const std::u16string units = u"\u00e9\u20ac\u4e2d\U0001F600";
  std::u16string lone = units;
  // The first half of a pair with no second half after it, which is no valid character.
  lone += static_cast<char16_t>(0xD800);
  std::string hex;
  // Writes each unit with its low byte first, € (20ac) as "ac,20,", and adds the terminator as a
  // last unit. One unit makes six characters, which fit in b with the closing zero.
  for (char16_t u : lone + u'\0') {
    char b[8];
    std::snprintf(b, sizeof b, "%02x,%02x,", u & 0xFF, u >> 8);
    hex += b;
  }
  // Commas stand between the bytes, so the one after the last byte has to go.
  hex.pop_back();
  const std::string body = std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\xC3\xA9 \xE2\x82\xAC]\n" +
                           "\"Quoted\"=\"\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80\"\n\"Lone\"=hex(1):" + hex +
                           "\n";
  const std::string key = "HKLM\\SOFTWARE\\Caf\xC3\xA9 \xE2\x82\xAC";
  for (const std::string& text : {body, sim::EncodeRegFile(body)}) {
    ASSERT_TRUE(reg().DeleteKey(key) || !reg().KeyExists(key));
    // The text after << is evaluated on failure alone; it then imports once more to get the
    // message.
    ASSERT_TRUE(reg().Import(text)) << reg().Import(text).Message();
    EXPECT_EQ(reg().GetString(key, "Quoted"), "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // The lone surrogate is kept as ED A0 80, the three-byte form of D800.
    EXPECT_EQ(reg().GetString(key, "Lone"), "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80\xED\xA0\x80");
  }
  // The file regedit would write holds the same code units, the lone surrogate too.
  const std::string exported = sim::EncodeRegFile(reg().Export(key));
  std::u16string wide;
  // Starts at 2 to skip the byte-order mark and joins the bytes in pairs, low byte first. Without
  // the cast to unsigned char, a byte from 80 up would be negative where char is signed and would
  // spoil the upper half of the unit.
  for (std::size_t i = 2; i + 1 < exported.size(); i += 2)
    wide += static_cast<char16_t>(static_cast<unsigned char>(exported[i]) |
                                  (static_cast<unsigned char>(exported[i + 1]) << 8));
  EXPECT_NE(wide.find(u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\u00e9 \u20ac]"), std::u16string::npos);
  EXPECT_NE(wide.find(u"\"Quoted\"=\"" + units + u"\""), std::u16string::npos);
  ASSERT_TRUE(reg().DeleteKey(key));
  ASSERT_TRUE(reg().Import(exported));
  // Comparing the encoded files covers the names, the types and the lone surrogate in one step.
  EXPECT_EQ(sim::EncodeRegFile(reg().Export(key)), exported);
}

TEST_F(RegistryFile, EncodesAsRegeditExportsAndImportsItsOwnFileBack) {
  // A bare LF becomes CRLF, while a CRLF already there is not doubled. The 14 bytes are the mark
  // (2) and six units of two bytes: A, CR, LF, é, CR, LF. The lone byte E9, not valid UTF-8, comes
  // out as the unit 00E9.
  EXPECT_EQ(sim::EncodeRegFile("A\n\xE9\r\n"), std::string("\xFF\xFE"
                                                           "A\0\r\0\n\0\xE9\0\r\0\n\0",
                                                           14));
  // An empty text still gets its mark.
  EXPECT_EQ(sim::EncodeRegFile(""), "\xFF\xFE");

  // Set directly, string data is UTF-8 bytes with its terminators; it becomes UTF-16 in the file
  // and has to come back as these bytes.
  ASSERT_TRUE(reg().SetValue("HKLM\\SOFTWARE\\X Y", "Expand", 2, {'%', 'T', '%', 0}));
  ASSERT_TRUE(reg().SetValue("HKLM\\SOFTWARE\\X Y", "Multi", 7, {'a', 0, 'b', 0, 0}));
  // At three characters a byte, 60 bytes need about 180, so this value is wrapped over several
  // lines in the file.
  ASSERT_TRUE(reg().SetBinary("HKLM\\SOFTWARE\\X Y", "Long", std::vector<std::uint8_t>(60, 0xab)));
  const std::string whole = reg().Export();
  ASSERT_TRUE(reg().DeleteKey("HKLM\\SOFTWARE\\X Y"));
  ASSERT_TRUE(reg().Import(sim::EncodeRegFile(whole)));
  EXPECT_EQ(reg().Export(), whole);
}

TEST_F(RegistryFile, LongBinaryWrapsAndStillRoundTrips) {
  std::vector<std::uint8_t> data(100);
  // The product is cut to one byte, so 37 * 7 = 259 is stored as 3. As 7 and 256 share no factor,
  // the 100 bytes all differ, and one lost or swapped where a line wraps shows up.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(reg().SetBinary("HKLM\\SOFTWARE\\X", "Record", data));
  // A string that is not one terminated line cannot be written quoted.
  ASSERT_TRUE(reg().SetValue("HKLM\\SOFTWARE\\X", "Odd", 1, {'a', 0, 'b'}));
  std::string text = reg().Export("HKLM\\SOFTWARE\\X");
  // Walks the text from one line break to the next. The 80 includes the backslash of a continued
  // line but not the line break itself.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
  }
  // The three bytes become three UTF-16 units. No terminator is added, so the value comes back
  // without one.
  EXPECT_NE(text.find("\"Odd\"=hex(1):61,00,00,00,62,00\n"), std::string::npos) << text;
  ASSERT_TRUE(reg().DeleteKey("HKLM\\SOFTWARE\\X"));
  ASSERT_TRUE(reg().Import(text));
  EXPECT_EQ(reg().GetBinary("HKLM\\SOFTWARE\\X", "Record"), data);
  // GetBinary gives the stored bytes whatever the type. GetString would not do here, with a zero
  // in the middle.
  EXPECT_EQ(reg().GetBinary("HKLM\\SOFTWARE\\X", "Odd"), (std::vector<std::uint8_t>{'a', 0, 'b'}));
}

TEST_F(RegistryFile, DeletesKeysAndValues) {
  ASSERT_TRUE(reg().SetDword("HKLM\\SOFTWARE\\A\\B\\C", "v", 1));
  ASSERT_TRUE(reg().SetDword("HKLM\\SOFTWARE\\A", "keep", 2));
  ASSERT_TRUE(reg().SetDword("HKLM\\SOFTWARE\\A", "drop", 3));
  // A minus before the key name deletes the key with all below it, and a minus as the data deletes
  // one value. Both find names written in another case, and deleting a key that does not exist is
  // no error.
  ASSERT_TRUE(reg().Import(std::string(kHeader) + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\a\\b]\n"
                                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n"
                                                  "\"DROP\"=-\n"
                                                  "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing]\n"));
  EXPECT_FALSE(reg().KeyExists("HKLM\\SOFTWARE\\A\\B"));
  EXPECT_TRUE(reg().KeyExists("HKLM\\SOFTWARE\\A"));
  EXPECT_TRUE(reg().ValueExists("HKLM\\SOFTWARE\\A", "keep"));
  EXPECT_FALSE(reg().ValueExists("HKLM\\SOFTWARE\\A", "drop"));
}

TEST_F(RegistryFile, MalformedLinesAreNamedAndChangeNothing) {
  struct Case {
    std::string body;  // after the header and one good section on lines 1-3
    // Counted from 1 over the whole text, header included.
    int line;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"\"v\"=dword:xyz", 4, "bad dword 'xyz'"},
      {"\"v\"=dword:123456789", 4, "bad dword '123456789'"},
      {"\"v\"=hex:01,0g", 4, "bad hex byte '0g'"},
      {"\"v\"=hex:01,,02", 4, "missing hex byte"},
      {"\"v\"=hex(2):41,00,42", 4, "odd number of bytes in UTF-16 string data"},
      {"\"v\"=hex(zz):00", 4, "bad value type 'zz'"},
      {"\"v\"=\"open", 4, "unterminated string"},
      {"\"v\"=\"x\" y", 4, "unexpected text after the string"},
      {"\"v\"=\"a\\q\"", 4, "unknown escape '\\q'"},
      {"\"v\"=bogus", 4, "unknown value data 'bogus'"},
      {"\"v\" dword:1", 4, "expected '=' after the value name"},
      {"\"v=dword:1", 4, "unterminated value name"},
      {"junk", 4, "unrecognised line 'junk'"},
      {"\n\"v\"=hex:01,\\\n  02,\\\n  zz", 5, "bad hex byte 'zz'"},
      {"\"v\"=hex:01,\\", 4, "the line continues past the end of the file"},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\B", 4, "missing ']' at the end of the key name"},
      {"[]", 4, "empty key name"},
      {"[HKEY_BOGUS\\X]", 4, "unknown root key 'HKEY_BOGUS'"},
      {"[-HKEY_LOCAL_MACHINE]", 4, "a root key cannot be deleted"},
      {"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\B]\n\"v\"=dword:1", 5, "value under a deleted key"},
      {"[HKEY_CURRENT_USER\\Software]", 4, "HKEY_CURRENT_USER: unknown user 'nobody'"},
  };
  for (const auto& c : cases) {
    std::string text =
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\n\"ok\"=dword:1\n" + c.body + "\n";
    // No user has this name. That matters to the HKEY_CURRENT_USER row alone; in the others no
    // section asks for a user, so their own error comes out.
    auto result = reg().Import(text, "nobody");
    EXPECT_FALSE(result) << c.body;
    EXPECT_EQ(result.line, c.line) << c.body;
    EXPECT_EQ(result.error, c.error) << c.body;
    EXPECT_EQ(result.Message(), "line " + std::to_string(c.line) + ": " + c.error);
    // The good section stands before the bad line and still must not be there: an import is taken
    // whole or not at all.
    EXPECT_FALSE(reg().KeyExists("HKLM\\SOFTWARE\\Good")) << c.body;
  }
  auto noHeader = reg().Import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\n");
  EXPECT_EQ(noHeader.Message(), "line 1: expected the header 'Windows Registry Editor Version 5.00' or 'REGEDIT4'");
  EXPECT_EQ(reg().Import("REGEDIT5\n").Message(),
            "line 1: expected the header 'Windows Registry Editor Version 5.00' or 'REGEDIT4'");
  auto valueFirst = reg().Import(std::string(kHeader) + "\"v\"=dword:1\n");
  EXPECT_EQ(valueFirst.Message(), "line 3: value outside a key section");
}

TEST_F(RegistryFile, CurrentUserSectionsGoToTheChosenUsersHive) {
  // AddUser returns the name of the user's hive under HKU, which the check below uses to reach the
  // hive directly.
  std::string bob = W().Sess().AddUser("bob");
  std::string text = std::string(kHeader) + "[HKEY_CURRENT_USER\\Software\\Varnel\\Wireless]\n\"Who\"=\"me\"\n";
  ASSERT_TRUE(reg().Import(text, "bob"));
  EXPECT_EQ(reg().GetString("HKU\\" + bob + "\\Software\\Varnel\\Wireless", "Who"), "me");
  // The same hive by its other name: HKCU together with the user.
  EXPECT_EQ(reg().GetString("HKCU\\Software\\Varnel\\Wireless", "Who", "bob"), "me");
  // Without a user named, HKCU is the console's user: alice in the default world.
  EXPECT_FALSE(reg().KeyExists("HKCU\\Software\\Varnel\\Wireless"));
  ASSERT_TRUE(reg().Import(text));
  EXPECT_EQ(reg().GetString("HKU\\S-1-5-21-1000-1001\\Software\\Varnel\\Wireless", "Who"), "me");
  // An HKCU export imports back as HKCU, for any user.
  std::string exported = reg().Export("HKCU\\Software", "bob");
  // The position equals the header's length, so this section comes first, and it is named after
  // HKEY_CURRENT_USER and not after bob's hive under HKU.
  EXPECT_EQ(exported.find("[HKEY_CURRENT_USER\\Software]"), std::string(kHeader).size()) << exported;
}

TEST_F(RegistryFile, NamesAreCaseInsensitiveAndKeepTheirCase) {
  ASSERT_TRUE(reg().SetDword("HKLM\\Software\\Varnel\\NetDetect", "Enabled", 1));
  // The root may be written in full or short, and in any case.
  EXPECT_EQ(reg().GetDword("hkey_local_machine\\SOFTWARE\\VARNEL\\netdetect", "ENABLED"), 1u);
  // Finds the existing value and changes its data. A second value, or a new spelling of the name,
  // would show in the checks below.
  ASSERT_TRUE(reg().SetDword("HKLM\\SOFTWARE\\VARNEL\\NETDETECT", "enabled", 2));
  auto values = reg().Values("HKLM\\Software\\Varnel\\NetDetect");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "Enabled");
  EXPECT_EQ(reg().GetDword("HKLM\\Software\\Varnel\\NetDetect", "Enabled"), 2u);
  // Created out of order, so the sorted list below cannot come from the order of creation.
  for (const char* name : {"beta", "Alpha", "GAMMA", "alpha2"}) reg().CreateKey(std::string("HKLM\\S\\") + name);
  // Sorted without regard to case. By plain byte values "GAMMA" would come before "alpha2".
  EXPECT_EQ(reg().SubKeys("HKLM\\S"), (std::vector<std::string>{"Alpha", "alpha2", "beta", "GAMMA"}));
  // "Microsoft" belongs to the default world. "Varnel" keeps the spelling of the call that created
  // it, although a later one wrote VARNEL.
  EXPECT_EQ(reg().SubKeys("HKLM\\Software"), (std::vector<std::string>{"Microsoft", "Varnel"}));
}

}  // namespace
