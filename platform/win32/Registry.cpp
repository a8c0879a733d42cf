// The registry on Win32.
#include "platform/Registry.h"

#include "WinApi.h"

#include <cstdint>

namespace plat {

namespace {

// Our root keys carry the Win32 numbers without the sign extension that <windows.h> gives
// them on 64-bit Windows; every other key is a Win32 key as it came from Win32.
::HKEY Native(HKEY key) {
  const auto value = reinterpret_cast<std::uintptr_t>(key);
  // For example 0x80000002 becomes a negative LONG and then widens to 0xFFFFFFFF80000002, the form
  // <windows.h> uses. A key that already has the sign extension lies above this range and passes
  // through unchanged, so mapping twice does no harm.
  if (value >= 0x80000000u && value <= 0x80000007u) {
    return reinterpret_cast<::HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(value))));
  }
  return reinterpret_cast<::HKEY>(key);
}

// No mapping back is needed: a key as Win32 returns it goes through Native unchanged the next
// time.
HKEY Ours(::HKEY key) { return reinterpret_cast<HKEY>(key); }

// The registry functions report errors by their return value, so the last error is not set here.
LONG MissingArgument() { return ERROR_INVALID_PARAMETER; }
// The reserved argument must be null, as it must be for Win32; refused here whatever the
// system's own check.
LONG ReservedGiven() { return ERROR_INVALID_PARAMETER; }

}  // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD desired, HKEY* result) {
  if (result == nullptr) return MissingArgument();
  ::HKEY opened = nullptr;
  // Win32 fills a local, and *result becomes null on any failure, so a caller does not keep an old
  // key by mistake. A key opened here is closed with RegCloseKey.
  const LONG status = ::RegOpenKeyExA(Native(key), subKey, options, desired, &opened);
  *result = status == ERROR_SUCCESS ? Ours(opened) : nullptr;
  return status;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, DWORD desired,
                     void* security, HKEY* result, DWORD* disposition) {
  (void)security;  // default security, never an inheritable handle
  if (result == nullptr) return MissingArgument();
  ::HKEY created = nullptr;
  ::DWORD how = 0;
  const LONG status =
      ::RegCreateKeyExA(Native(key), subKey, reserved, keyClass, options, desired, nullptr, &created, &how);
  *result = status == ERROR_SUCCESS ? Ours(created) : nullptr;
  // how tells whether the key was created or was already there. It means something only on
  // success, so disposition is left alone otherwise.
  if (status == ERROR_SUCCESS && disposition != nullptr) *disposition = how;
  return status;
}

LONG RegCloseKey(HKEY key) { return ::RegCloseKey(Native(key)); }

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize) {
  if (reserved != nullptr) return ReservedGiven();
  ::DWORD valueType = 0;
  ::DWORD size = dataSize != nullptr ? *dataSize : 0;
  const LONG status =
      ::RegQueryValueExA(Native(key), valueName, nullptr, &valueType, data, dataSize != nullptr ? &size : nullptr);
  if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    if (type != nullptr) *type = valueType;
    if (dataSize != nullptr) *dataSize = size;
  }
  return status;
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  return ::RegSetValueExA(Native(key), valueName, reserved, type, data, dataSize);
}

LONG RegDeleteValueA(HKEY key, const char* valueName) { return ::RegDeleteValueA(Native(key), valueName); }

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* reserved, char* keyClass,
                   DWORD* classChars, FILETIME* lastWriteTime) {
  if (reserved != nullptr) return ReservedGiven();
  if (nameChars == nullptr) return MissingArgument();
  ::DWORD nameLength = *nameChars;
  ::DWORD classLength = classChars != nullptr ? *classChars : 0;
  ::FILETIME written{};
  const LONG status = ::RegEnumKeyExA(Native(key), index, name, &nameLength, nullptr, keyClass,
                                      classChars != nullptr ? &classLength : nullptr, &written);
  // nameChars goes in as the buffer size with room for the terminator and comes back as the length
  // without it: 256 in, 3 out for a key named Abc. A loop over index must therefore set it again
  // before each call.
  if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    *nameChars = nameLength;
    if (classChars != nullptr) *classChars = classLength;
    if (lastWriteTime != nullptr) {
      lastWriteTime->dwLowDateTime = written.dwLowDateTime;
      lastWriteTime->dwHighDateTime = written.dwHighDateTime;
    }
  }
  return status;
}

LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameChars, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
  if (reserved != nullptr) return ReservedGiven();
  if (valueNameChars == nullptr) return MissingArgument();
  ::DWORD nameLength = *valueNameChars;
  ::DWORD valueType = 0;
  ::DWORD size = dataSize != nullptr ? *dataSize : 0;
  const LONG status = ::RegEnumValueA(Native(key), index, valueName, &nameLength, nullptr, &valueType, data,
                                      dataSize != nullptr ? &size : nullptr);
  // Both sizes are in and out here, so a loop must restore valueNameChars and dataSize before each
  // index. When the values run out, the status is ERROR_NO_MORE_ITEMS and none of the outputs
  // change.
  if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    *valueNameChars = nameLength;
    if (type != nullptr) *type = valueType;
    if (dataSize != nullptr) *dataSize = size;
  }
  return status;
}

LONG RegDeleteTreeA(HKEY key, const char* subKey) {
  // An empty name means the key itself, as a null one does: its contents go, the key stays.
  if (subKey != nullptr && subKey[0] == '\0') subKey = nullptr;
  return ::RegDeleteTreeA(Native(key), subKey);
}

LONG RegOpenCurrentUser(DWORD desired, HKEY* result) {
  if (result == nullptr) return MissingArgument();
  ::HKEY opened = nullptr;
  // This opens the current-user key of the user the calling thread impersonates, so impersonation
  // must be in place before the call. The key is closed with RegCloseKey.
  const LONG status = ::RegOpenCurrentUser(desired, &opened);
  *result = status == ERROR_SUCCESS ? Ours(opened) : nullptr;
  return status;
}

}  // namespace plat
