// The registry, as the module relies on it: the error codes it acts on, value round trips,
// enumeration and recursive delete.
#include "RegistryFixture.h"

#include <array>
#include <string>
#include <vector>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

// Drives the registry calls through handles and checks both the returned code and what the out
// arguments hold afterwards. Tests make their keys with the fixture's Create, then write, read,
// enumerate or delete, and close the handles. Sizes and name lengths go both ways: the caller
// passes the capacity and the call replaces it with a length, so it is set again before reuse
// unless the last result already fits. Errors are return values, not the thread's last error; the
// bare 2 is ERROR_FILE_NOT_FOUND and 5 is ERROR_ACCESS_DENIED.
class SeamRegistry : public seam::RegistryTest {};

TEST_F(SeamRegistry, ErrorCodesOfReadsAndWrites) {
  // Starts non-null, so the null check below proves that the failed open cleared it.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path("Absent").c_str(), 0, KEY_READ, &key), 2);
  EXPECT_EQ(key, nullptr);
  HKEY created = Create(HKEY_LOCAL_MACHINE, "Gui");
  // The 4 bytes are "abc" and its terminator; the size queries below must report the same 4.
  ASSERT_EQ(RegSetValueExA(created, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 4), 0);
  EXPECT_EQ(RegDeleteValueA(created, "Absent"), 2);
  EXPECT_EQ(RegCloseKey(created), 0);

  // Key and value names are case-insensitive.
  std::string upper = Path("GUI");
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, upper.c_str(), 0, KEY_READ, &key), 0);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, &type, nullptr, &size), 2);
  // The size alone, terminator included; then too small a buffer; then the data.
  EXPECT_EQ(RegQueryValueExA(key, "NAME", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 4u);
  BYTE data[8] = {};
  // One byte short of the 4 needed: the call fails but still replaces 3 with the size to allocate.
  size = 3;
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, data, &size), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(reinterpret_cast<char*>(data), "abc");

  // Read access does not allow writes.
  const DWORD one = 1;
  // The value would be new and "Name" exists, so only the KEY_READ access of this handle can cause
  // the two refusals.
  EXPECT_EQ(RegSetValueExA(key, "FeatureSet1", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), 5);
  EXPECT_EQ(RegDeleteValueA(key, "Name"), 5);

  char name[16];
  // The length passed in counts the terminator, the one that comes back does not: 16 goes in, 4
  // comes out for "Name".
  DWORD chars = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "Name");
  EXPECT_EQ(chars, 4u);
  chars = 4;  // no room for the terminator
  EXPECT_EQ(RegEnumValueA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  chars = sizeof name;
  // "Gui" holds one value, so index 1 is already past the end.
  EXPECT_EQ(RegEnumValueA(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  chars = sizeof name;
  // It has no subkeys either, so the key enumeration ends at index 0.
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegCloseKey(key), 0);
  // The handle died with the first close; a second close must report that and not succeed quietly.
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(SeamRegistry, CreateReportsNewOrExistingKey) {
  plat::DWORD disposition = 0;
  // Neither level exists yet, so one call has to create "A" as well as "B"; the disposition speaks
  // of the last key.
  plat::HKEY key = Create(plat::HKEY_LOCAL_MACHINE, "A\\B", &disposition);
  EXPECT_EQ(disposition, plat::REG_CREATED_NEW_KEY);
  plat::RegCloseKey(key);
  // Closing the handle did not remove the key, so the same path now opens it.
  key = Create(plat::HKEY_LOCAL_MACHINE, "A\\B", &disposition);
  EXPECT_EQ(disposition, plat::REG_OPENED_EXISTING_KEY);
  plat::RegCloseKey(key);
}

TEST_F(SeamRegistry, DwordAndBinaryRoundTrips) {
  plat::HKEY key = Create(plat::HKEY_LOCAL_MACHINE, "");
  const plat::DWORD dword = 0x2000001;
  ASSERT_EQ(plat::RegSetValueExA(key, "FeatureSet1", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&dword),
                                 sizeof(dword)),
            0);
  std::array<plat::BYTE, 300> binary{};
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<plat::BYTE>(i * 7);
  binary[10] = 0;  // binary data may hold zeros anywhere
  ASSERT_EQ(plat::RegSetValueExA(key, "Record", 0, plat::REG_BINARY, binary.data(), binary.size()), 0);

  plat::DWORD read = 0, type = 0, size = sizeof(read);
  ASSERT_EQ(plat::RegQueryValueExA(key, "FeatureSet1", nullptr, &type, reinterpret_cast<plat::BYTE*>(&read), &size), 0);
  EXPECT_EQ(read, dword);
  EXPECT_EQ(type, plat::REG_DWORD);
  EXPECT_EQ(size, sizeof(plat::DWORD));

  // Size first, then a short buffer, then the whole value.
  size = 0;
  ASSERT_EQ(plat::RegQueryValueExA(key, "Record", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(size, binary.size());
  EXPECT_EQ(type, plat::REG_BINARY);
  std::vector<plat::BYTE> back(binary.size());
  size = 16;
  EXPECT_EQ(plat::RegQueryValueExA(key, "Record", nullptr, &type, back.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, binary.size());
  ASSERT_EQ(plat::RegQueryValueExA(key, "Record", nullptr, &type, back.data(), &size), 0);
  EXPECT_EQ(back, std::vector<plat::BYTE>(binary.begin(), binary.end()));

  ASSERT_EQ(plat::RegDeleteValueA(key, "Record"), 0);
  EXPECT_EQ(plat::RegQueryValueExA(key, "Record", nullptr, &type, nullptr, &size), 2);
  plat::RegCloseKey(key);
}

TEST_F(SeamRegistry, EnumeratesSubkeysAndValuesToTheEnd) {
  plat::HKEY key = Create(plat::HKEY_LOCAL_MACHINE, "");
  for (const char* name : {"Beta", "alpha", "Gamma"}) plat::RegCloseKey(Create(plat::HKEY_LOCAL_MACHINE, name));
  std::vector<std::string> names;
  for (plat::DWORD i = 0;; ++i) {
    char name[256];
    plat::DWORD chars = sizeof(name);
    const plat::LONG r = plat::RegEnumKeyExA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, 0);
    EXPECT_EQ(chars, std::string(name).size());
    names.emplace_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Gamma"}));

  const plat::DWORD one = 1;
  plat::RegSetValueExA(key, "One", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&one), sizeof(one));
  char valueName[64];
  plat::DWORD chars = sizeof(valueName), type = 0, value = 0, size = sizeof(value);
  ASSERT_EQ(
      plat::RegEnumValueA(key, 0, valueName, &chars, nullptr, &type, reinterpret_cast<plat::BYTE*>(&value), &size), 0);
  EXPECT_EQ(std::string(valueName), "One");
  EXPECT_EQ(type, plat::REG_DWORD);
  EXPECT_EQ(value, 1u);
  chars = sizeof(valueName);
  EXPECT_EQ(plat::RegEnumValueA(key, 1, valueName, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  plat::RegCloseKey(key);
}

TEST_F(SeamRegistry, RecursiveDeleteRemovesTheWholeTree) {
  // One call creates all three levels, so the delete below has nested keys to remove.
  plat::RegCloseKey(Create(plat::HKEY_LOCAL_MACHINE, "Tree\\Child\\Grandchild"));
  plat::HKEY child = Create(plat::HKEY_LOCAL_MACHINE, "Tree\\Child");
  const plat::DWORD one = 1;
  plat::RegSetValueExA(child, "Value", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&one), sizeof(one));
  plat::RegCloseKey(child);
  plat::RegCloseKey(Create(plat::HKEY_LOCAL_MACHINE, "Sibling"));

  plat::HKEY base = Create(plat::HKEY_LOCAL_MACHINE, "");
  // The name is relative to the handle, so "Sibling", next to "Tree", must survive.
  ASSERT_EQ(plat::RegDeleteTreeA(base, "Tree"), 0);
  plat::HKEY key = nullptr;
  EXPECT_EQ(plat::RegOpenKeyExA(base, "Tree", 0, plat::KEY_READ, &key), 2);
  EXPECT_EQ(plat::RegOpenKeyExA(base, "Sibling", 0, plat::KEY_READ, &key), 0);
  plat::RegCloseKey(key);
  EXPECT_EQ(plat::RegDeleteTreeA(base, "Tree"), 2) << "deleting what is gone";

  // A handle of a deleted key reads nothing any more.
  plat::HKEY deep = Create(plat::HKEY_LOCAL_MACHINE, "Tree\\Deep");
  // The lower-case name must find "Tree" too. The handle deep stays open across the delete.
  ASSERT_EQ(plat::RegDeleteTreeA(base, "tree"), 0);
  plat::DWORD size = 0;
  EXPECT_EQ(plat::RegQueryValueExA(deep, "Value", nullptr, nullptr, nullptr, &size),
            static_cast<plat::LONG>(ERROR_KEY_DELETED));
  // The key is gone but the handle is still the caller's, and closing it succeeds.
  EXPECT_EQ(plat::RegCloseKey(deep), 0);

  // An empty name empties the key itself and keeps it.
  ASSERT_EQ(plat::RegDeleteTreeA(base, ""), 0);
  EXPECT_EQ(plat::RegOpenKeyExA(base, "Sibling", 0, plat::KEY_READ, &key), 2);
  // So does no name at all.
  plat::RegCloseKey(Create(plat::HKEY_LOCAL_MACHINE, "Again"));
  ASSERT_EQ(plat::RegDeleteTreeA(base, nullptr), 0);
  EXPECT_EQ(plat::RegOpenKeyExA(base, "Again", 0, plat::KEY_READ, &key), 2);
  plat::RegCloseKey(base);
  // Opened by its full path after the handle was closed, which shows that the key itself outlived
  // both emptying calls.
  EXPECT_EQ(plat::RegOpenKeyExA(plat::HKEY_LOCAL_MACHINE, Path("").c_str(), 0, plat::KEY_READ, &key), 0);
  plat::RegCloseKey(key);
}

TEST_F(SeamRegistry, MissingOutArgumentsAndAGivenReservedArgumentAreRefused) {
  // "Software" exists, so the error can come only from the missing out pointer.
  EXPECT_EQ(plat::RegOpenKeyExA(plat::HKEY_LOCAL_MACHINE, "Software", 0, plat::KEY_READ, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(plat::RegOpenCurrentUser(plat::KEY_READ, nullptr), ERROR_INVALID_PARAMETER);

  // A value and a subkey that the calls would otherwise find.
  plat::HKEY key = Create(plat::HKEY_CURRENT_USER, "");
  ASSERT_NE(key, nullptr);
  plat::HKEY child = Create(plat::HKEY_CURRENT_USER, "Child");
  plat::RegCloseKey(child);
  const plat::DWORD stored = 7;
  ASSERT_EQ(plat::RegSetValueExA(key, "Value", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&stored),
                                 sizeof stored),
            0);
  // The reserved variable is zero; what gets refused is passing its address where null is
  // required.
  plat::DWORD reserved = 0, type = 0, data = 0, size = sizeof data;
  EXPECT_EQ(plat::RegQueryValueExA(key, "Value", &reserved, &type, reinterpret_cast<plat::BYTE*>(&data), &size),
            ERROR_INVALID_PARAMETER);
  char name[64];
  plat::DWORD chars = sizeof name;
  EXPECT_EQ(plat::RegEnumKeyExA(key, 0, name, &chars, &reserved, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  // Both lengths are restored, so that a short buffer cannot be the reason for the next refusal.
  chars = sizeof name;
  size = sizeof data;
  EXPECT_EQ(plat::RegEnumValueA(key, 0, name, &chars, &reserved, &type, reinterpret_cast<plat::BYTE*>(&data), &size),
            ERROR_INVALID_PARAMETER);
  // Still 0 and not the stored 7: neither refused read copied the value out.
  EXPECT_EQ(data, 0u);
  plat::RegCloseKey(key);
}

}  // namespace
