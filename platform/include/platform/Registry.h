// The registry in the vocabulary of Win32: HKEY_LOCAL_MACHINE, the users' hives and the
// current user's hive (RegOpenCurrentUser follows the calling thread's impersonation).
// Every call returns a Win32 error code: 0 on success, 2 for a missing key or value, ...
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

namespace plat {

struct HKEY__;
using HKEY = HKEY__*;

// The predefined keys are numbers in Win32.
// NOLINTBEGIN(performance-no-int-to-ptr)
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u));
// NOLINTEND(performance-no-int-to-ptr)

constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// A key deleted while a handle to it was open: every use of that handle but closing it.
constexpr DWORD ERROR_KEY_DELETED = 1018;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD desired, HKEY* result);
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, DWORD desired,
                     void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// data may be null to ask for the size; a buffer too small gives ERROR_MORE_DATA and the size.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueA(HKEY key, const char* valueName);
// Enumerates subkeys in the order of their names (case-insensitive); ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* reserved, char* keyClass,
                   DWORD* classChars, FILETIME* lastWriteTime);
LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameChars, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);
// Deletes subKey of key with everything below it (subKey null or empty: everything below key).
LONG RegDeleteTreeA(HKEY key, const char* subKey);
// The hive of the user the calling thread impersonates; the service's own hive otherwise.
LONG RegOpenCurrentUser(DWORD desired, HKEY* result);

}  // namespace plat
