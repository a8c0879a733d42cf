// plat::Reg* on the world's registry: Win32 error codes, access rights, handles of deleted
// keys, the current user's hive and the journal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "platform/Registry.h"
#include "platform/Sessions.h"
#include "sim/world/RegHandles.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/World.h"

namespace {

using namespace plat;
using sim::W;

// Has no root in it: the Reg* calls take it beside a root handle, while the world's own calls need
// "HKLM\\" put in front.
constexpr const char* kGui = "SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration";

// The tests reach one registry from two sides: the Win32-style calls, with handles and error
// codes, and W().Reg(), with full path text and no handles. What one side writes is mostly checked
// through the other.
class RegistryApi : public BareWorldTest {
 protected:
  // The count is read before the base class's teardown, while the world is still as the test left
  // it. An ASSERT that ends a test early also leaves its keys open, so this failure may follow the
  // real one.
  void TearDown() override {
    EXPECT_EQ(W().Reg().Handles().OpenCount(), 0u) << "a key handle was not closed";
    BareWorldTest::TearDown();
  }

  // Opens the key if it already exists; disposition, when passed, tells which of the two happened.
  // The caller closes the handle. A helper that returns a value cannot use ASSERT, so after a
  // failure the test goes on with whatever key holds, perhaps null.
  static HKEY Create(HKEY root, const char* path, DWORD access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, access, nullptr, &key, disposition), 0);
    return key;
  }
  // Keeps the journal's order and drops entries of other kinds. Callers compare the whole list, so
  // one entry too many fails as surely as one missing.
  static std::vector<std::string> RegistryJournal() {
    std::vector<std::string> out;
    for (const auto& e : W().Journal()) {
      if (e.kind == "registry") out.push_back(e.text);
    }
    return out;
  }
};

// A subkey needs the parent's KEY_CREATE_SUB_KEY, as Win32 documents (Wine creates it all
// the same, so this stays the world's own test).
TEST_F(RegistryApi, AKeyOpenedForReadingCreatesNoSubkey) {
  // Setting a value creates the key as well, so the open below finds it.
  W().Reg().SetString(std::string("HKLM\\") + kGui, "Name", "abc");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGui, 0, KEY_READ, &key), 0);
  HKEY sub = nullptr;
  // 5 is ERROR_ACCESS_DENIED. What counts is the access the parent handle was opened with; asking
  // for KEY_ALL_ACCESS on the new key does not make up for it.
  EXPECT_EQ(RegCreateKeyExA(key, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), 5);
  EXPECT_EQ(sub, nullptr);
  EXPECT_FALSE(W().Reg().KeyExists(std::string("HKLM\\") + kGui + "\\New"));
  EXPECT_EQ(RegCloseKey(key), 0);
}

// The world keeps UTF-8; the A functions see the ANSI code page: what fits comes back as
// written, a character beyond it as '?', and the value itself keeps it.
TEST_F(RegistryApi, TheAFunctionsSeeStringsInTheAnsiCodePage) {
  // C3 A9 is é in UTF-8. The open below names the same key with the single ANSI byte E9.
  const std::string key = "HKLM\\SOFTWARE\\Caf\xC3\xA9";
  W().Reg().SetString(key, "Wide", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!");  // é € 😀 !
  // Type 7 is REG_MULTI_SZ: the strings "é" and "x", each with its zero, and one more zero to end
  // the list. That is 6 bytes here but 5 in ANSI, where é takes one.
  W().Reg().SetValue(key, "List", 7, {0xC3, 0xA9, 0, 'x', 0, 0});
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Caf\xE9", 0, KEY_ALL_ACCESS, &k), 0);
  struct Case {
    const char* name;
    std::string ansi;
  };
  for (const Case& c : {Case{"Wide", std::string("\xE9?"
                                                 "?!\0",
                                                 5)},
                        Case{"List", std::string("\xE9\0x\0\0", 5)}}) {
    DWORD type = 0, size = 0;
    // Without a buffer the call just reports the size, and it must be the size after conversion:
    // the buffer below is made exactly that large.
    ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, nullptr, &size), 0) << c.name;
    EXPECT_EQ(size, c.ansi.size()) << c.name;
    std::vector<BYTE> data(size);
    ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, data.data(), &size), 0) << c.name;
    EXPECT_EQ(std::string(data.begin(), data.end()), c.ansi) << c.name;
  }
  // What the module writes in ANSI the world keeps as UTF-8, and reads back unchanged.
  const BYTE latin[] = {'n', 0xE9, 0xFF, 0};
  // The value's name is converted as well as its data: E9 becomes C3 A9 and FF becomes C3 BF. The
  // size of 4 counts the terminator.
  ASSERT_EQ(RegSetValueExA(k, "N\xE9", 0, REG_SZ, latin, sizeof latin), 0);
  EXPECT_EQ(W().Reg().GetString(key, "N\xC3\xA9"), "n\xC3\xA9\xC3\xBF");
  BYTE back[8] = {};
  DWORD size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(k, "N\xE9", nullptr, nullptr, back, &size), 0);
  EXPECT_EQ(size, sizeof latin);
  EXPECT_EQ(std::memcmp(back, latin, sizeof latin), 0);
  char name[16] = {};
  DWORD chars = sizeof name;
  // Values are numbered from 0 in the order they were set: "Wide", "List", then this one at 2.
  ASSERT_EQ(RegEnumValueA(k, 2, name, &chars, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "N\xE9");
  EXPECT_EQ(RegCloseKey(k), 0);
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software), 0);
  bool found = false;
  for (DWORD i = 0;; ++i) {
    // The call overwrites chars with the length of the name it found, so the full buffer size has
    // to be set again each time round. The 16 bytes hold a name of up to 15 characters.
    chars = sizeof name;
    if (RegEnumKeyExA(software, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != 0) break;
    found = found || std::string(name) == "Caf\xE9";
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(RegCloseKey(software), 0);
}

TEST_F(RegistryApi, DwordAndBinaryRoundTripsWithTheJournal) {
  DWORD disposition = 0;
  HKEY key = Create(HKEY_LOCAL_MACHINE, kGui, KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // Written as eight hex digits in the journal below: dword:02000000.
  DWORD mode = 0x02000000;
  ASSERT_EQ(RegSetValueExA(key, "FeatureSet1", 0, REG_DWORD, reinterpret_cast<BYTE*>(&mode), 4), 0);
  const BYTE record[5] = {0, 1, 0xfe, 0xff, 7};
  ASSERT_EQ(RegSetValueExA(key, "Record", 0, REG_BINARY, record, sizeof record), 0);
  // A null name means the key's default value. The world's own calls name it "" and the journal
  // writes it as @. The size 2 is 'x' and its terminator.
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), 0);
  EXPECT_EQ(RegCloseKey(key), 0);

  EXPECT_EQ(W().Reg().GetDword(std::string("HKLM\\") + kGui, "FeatureSet1"), 0x02000000u);
  EXPECT_EQ(W().Reg().GetBinary(std::string("HKLM\\") + kGui, "Record"),
            (std::vector<BYTE>(record, record + sizeof record)));
  EXPECT_EQ(W().Reg().GetString(std::string("HKLM\\") + kGui, ""), "x");

  // The key exists by now, so this create call just opens it and adds no second "create" entry to
  // the journal.
  key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration", KEY_READ, &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  DWORD value = 0, size = sizeof value, type = 0;
  // The name differs in case from the one written and still finds the value.
  EXPECT_EQ(RegQueryValueExA(key, "featureset1", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), 0);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 0x02000000u);
  BYTE back[5] = {};
  // size is both input and output: the query above left 4 in it, too small for the 5 bytes of
  // "Record".
  size = sizeof back;
  EXPECT_EQ(RegQueryValueExA(key, "Record", nullptr, &type, back, &size), 0);
  EXPECT_EQ(std::memcmp(back, record, sizeof record), 0);
  EXPECT_EQ(RegCloseKey(key), 0);

  EXPECT_EQ(RegistryJournal(),
            (std::vector<std::string>{
                "create HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration",
                "set HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration FeatureSet1 = dword:02000000",
                "set HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration Record = hex:00,01,fe,ff,07",
                "set HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration @ = \"x\"",
            }));
}

TEST_F(RegistryApi, RecursiveDeleteAndHandlesOfDeletedKeys) {
  // These calls on the world itself leave no journal entry, which is why the list at the end
  // begins with the first delete.
  W().Reg().SetDword("HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect\\Net1", "a", 1);
  W().Reg().SetDword("HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect\\Net2\\Deep", "b", 2);
  W().Reg().SetDword("HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect", "c", 3);
  HKEY deep = nullptr;
  // Opened before its tree is deleted, so that a handle to a key that is gone can be tried
  // afterwards.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnel\\Wireless\\NetDetect\\Net2\\Deep", 0, KEY_READ, &deep),
            0);
  HKEY wireless = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnel\\Wireless");

  // The path matches whatever its case; the journal below shows the names as they were first
  // written.
  EXPECT_EQ(RegDeleteTreeA(wireless, "netdetect\\NET2"), 0);
  EXPECT_FALSE(W().Reg().KeyExists("HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect\\Net2"));
  EXPECT_TRUE(W().Reg().KeyExists("HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect\\Net1"));
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(deep, "b", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_KEY_DELETED));
  // A handle outlives its key: it must still be closed, or TearDown counts it as open.
  EXPECT_EQ(RegCloseKey(deep), 0);
  // 2 is ERROR_FILE_NOT_FOUND. The handle given is that of a living key, so the missing path is
  // reported and not ERROR_KEY_DELETED.
  EXPECT_EQ(RegDeleteTreeA(wireless, "NetDetect\\Net2"), 2);

  // No subkey: everything below the key goes, the key stays.
  HKEY netDetect = nullptr;
  ASSERT_EQ(RegOpenKeyExA(wireless, "NetDetect", 0, KEY_ALL_ACCESS, &netDetect), 0);
  EXPECT_EQ(RegDeleteTreeA(netDetect, nullptr), 0);
  EXPECT_TRUE(W().Reg().KeyExists("HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect"));
  EXPECT_TRUE(W().Reg().SubKeys("HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect").empty());
  EXPECT_TRUE(W().Reg().Values("HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect").empty());
  EXPECT_EQ(RegCloseKey(netDetect), 0);
  EXPECT_EQ(RegCloseKey(wireless), 0);
  // A tree goes key by key, deepest first, as RegDeleteTree does it.
  EXPECT_EQ(RegistryJournal(),
            (std::vector<std::string>{"delete HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect\\Net2\\Deep",
                                      "delete HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect\\Net2",
                                      "delete HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect\\Net1",
                                      "clear HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect"}));
}

TEST_F(RegistryApi, CurrentUserFollowsTheThreadsImpersonation) {
  // The same value gets a different number in each hive, so the number read back tells which hive
  // was opened: 1 for alice's, 2 for the service's.
  W().Reg().SetDword("HKCU\\Software\\Varnel\\Wireless", "Who", 1, "alice");
  W().Reg().SetDword("HKU\\.DEFAULT\\Software\\Varnel\\Wireless", "Who", 2);
  // RegOpenCurrentUser chooses the hive by the calling thread's identity at the time of the call,
  // so each call of who() opens it anew. If the key is missing the result is 0, which matches
  // neither hive.
  auto who = [] {
    HKEY hive = nullptr, key = nullptr;
    EXPECT_EQ(RegOpenCurrentUser(KEY_READ, &hive), 0);
    DWORD value = 0, size = sizeof value;
    if (RegOpenKeyExA(hive, "Software\\Varnel\\Wireless", 0, KEY_READ, &key) == 0) {
      RegQueryValueExA(key, "Who", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
      RegCloseKey(key);
    }
    RegCloseKey(hive);
    return value;
  };
  EXPECT_EQ(who(), 2u);  // the service's own hive

  HANDLE token = nullptr;
  // The token has to be fetched before impersonating, since the query needs the service's own
  // identity. Session 1 is alice's.
  ASSERT_TRUE(WTSQueryUserToken(1, &token));
  ASSERT_TRUE(ImpersonateLoggedOnUser(token));
  EXPECT_EQ(who(), 1u);
  // HKEY_CURRENT_USER itself stays the service's hive, as for a service on Windows.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Varnel\\Wireless", 0, KEY_READ, &key), 0);
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "Who", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), 0);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(RegCloseKey(key), 0);
  ASSERT_TRUE(RevertToSelf());
  EXPECT_EQ(who(), 2u);
  CloseHandle(token);
}

TEST_F(RegistryApi, PlannedFaultsReturnTheirErrorCode) {
  sim::FaultSpec spec;
  // 5 becomes the function's return value, as the Reg* functions hand back their error code and do
  // not leave it to GetLastError.
  spec.error = 5;
  W().InjectFault("RegOpenKeyExA", spec);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), 5);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), 0);  // only once
  spec.when = sim::FaultSpec::When::Always;
  spec.error = 1018;
  W().InjectFault("RegQueryValueExA", spec);
  DWORD size = 0;
  // The key is alive and has no value "x", so 1018 (ERROR_KEY_DELETED) can come from the planned
  // fault alone. Faults go by function name, so the close below still works.
  EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, nullptr, &size), 1018);
  EXPECT_EQ(RegCloseKey(key), 0);
}

}  // namespace
