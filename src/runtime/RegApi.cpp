/*
 * Reads, writes, enumerates and deletes registry data through one open key per object, handing
 * back Win32 codes. An open or create call has to succeed first: the value and subkey calls of
 * CRegApi work on the held key and answer ERROR_INVALID_HANDLE without one. Opening again gives
 * back the previous key, and the owner closes the last one when the object ends.
 */
#include "runtime/RegApi.h"

#include <vector>

namespace zoro {

namespace {

constexpr plat::DWORD kMaxKeyNameChars = 256;

}  // namespace

plat::LONG CRegistryEx::OpenOnly(plat::HKEY root, const char* path, plat::DWORD access) {
  // The old key goes first, so a failed open leaves the object with no key rather than the
  // previous one.
  Close();
  plat::HKEY key = nullptr;
  plat::LONG result = plat::RegOpenKeyExA(root, path, 0, access, &key);
  if (result == plat::ERROR_SUCCESS) m_hKey.Reset(key);
  return result;
}

// With no key open the status is ERROR_FILE_NOT_FOUND, as for a missing value, so a caller still
// gets the default after a failed OpenOnly.
plat::DWORD CRegistryEx::GetDWord(const char* name, plat::DWORD defaultValue, plat::LONG* result) {
  plat::LONG status = static_cast<plat::LONG>(plat::ERROR_FILE_NOT_FOUND);
  plat::DWORD value = defaultValue;
  if (m_hKey) {
    plat::DWORD data = 0;
    plat::DWORD size = sizeof data;
    plat::DWORD type = 0;
    status = plat::RegQueryValueExA(m_hKey.Get(), name, nullptr, &type, reinterpret_cast<plat::BYTE*>(&data), &size);
    // A ten-byte string gives ERROR_MORE_DATA and a two-byte one succeeds with the wrong type;
    // both end as ERROR_INVALID_PARAMETER with the default returned.
    if (status == plat::ERROR_SUCCESS && type == plat::REG_DWORD && size == sizeof data) {
      value = data;
    } else if (status == plat::ERROR_SUCCESS || status == static_cast<plat::LONG>(plat::ERROR_MORE_DATA)) {
      status = static_cast<plat::LONG>(plat::ERROR_INVALID_PARAMETER);
    }
  }
  if (result != nullptr) *result = status;
  return value;
}

plat::LONG CRegApi::OpenKey(plat::HKEY root, const char* path, plat::DWORD access) {
  CloseKey();
  plat::HKEY key = nullptr;
  plat::LONG result = plat::RegOpenKeyExA(root, path, 0, access, &key);
  if (result == plat::ERROR_SUCCESS) m_hKey.Reset(key);
  return result;
}

plat::LONG CRegApi::CreateKey(plat::HKEY root, const char* path, plat::DWORD access) {
  CloseKey();
  plat::HKEY key = nullptr;
  plat::DWORD disposition = 0;
  plat::LONG result =
      plat::RegCreateKeyExA(root, path, 0, nullptr, plat::REG_OPTION_NON_VOLATILE, access, nullptr, &key, &disposition);
  if (result == plat::ERROR_SUCCESS) m_hKey.Reset(key);
  return result;
}

plat::LONG CRegApi::EnumKey(plat::DWORD index, std::string& name) {
  if (!m_hKey) return static_cast<plat::LONG>(plat::ERROR_INVALID_HANDLE);
  char buffer[kMaxKeyNameChars + 1] = {};
  plat::DWORD chars = kMaxKeyNameChars;
  plat::LONG result = plat::RegEnumKeyExA(m_hKey.Get(), index, buffer, &chars, nullptr, nullptr, nullptr, nullptr);
  // The returned count leaves out the terminator: for a subkey "Abc" chars goes in as 256 and
  // comes back as 3.
  if (result == plat::ERROR_SUCCESS) name.assign(buffer, chars < kMaxKeyNameChars ? chars : kMaxKeyNameChars);
  return result;
}

// Unlike GetDWord, this passes ERROR_MORE_DATA through for data longer than four bytes, and value
// changes only on success.
plat::LONG CRegApi::QueryValue(const char* name, plat::DWORD& value) {
  if (!m_hKey) return static_cast<plat::LONG>(plat::ERROR_INVALID_HANDLE);
  plat::DWORD data = 0;
  plat::DWORD size = sizeof data;
  plat::DWORD type = 0;
  plat::LONG result =
      plat::RegQueryValueExA(m_hKey.Get(), name, nullptr, &type, reinterpret_cast<plat::BYTE*>(&data), &size);
  if (result != plat::ERROR_SUCCESS) return result;
  if (type != plat::REG_DWORD || size != sizeof data) return static_cast<plat::LONG>(plat::ERROR_INVALID_PARAMETER);
  value = data;
  return result;
}

plat::LONG CRegApi::QueryValue(const char* name, std::string& value) {
  if (!m_hKey) return static_cast<plat::LONG>(plat::ERROR_INVALID_HANDLE);
  plat::DWORD type = 0;
  plat::DWORD size = 0;
  plat::LONG result = plat::RegQueryValueExA(m_hKey.Get(), name, nullptr, &type, nullptr, &size);
  if (result != plat::ERROR_SUCCESS) return result;
  if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ)
    return static_cast<plat::LONG>(plat::ERROR_INVALID_PARAMETER);
  // One byte more than reported, because a stored string need not end in a terminator. "abc"
  // stored with its terminator gives size 4, a buffer of 5 and, cut at the first zero, a value of
  // three characters.
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
  // size still holds the first call's count, so a value that grew in between fails with
  // ERROR_MORE_DATA and leaves the caller's string alone.
  result =
      plat::RegQueryValueExA(m_hKey.Get(), name, nullptr, &type, reinterpret_cast<plat::BYTE*>(buffer.data()), &size);
  if (result != plat::ERROR_SUCCESS) return result;
  buffer[size < buffer.size() ? size : buffer.size() - 1] = '\0';
  value = buffer.data();
  return result;
}

// On entry size is the room in data, on return the byte count; null data asks for the count alone.
// The stored type is not checked.
plat::LONG CRegApi::QueryValue(const char* name, void* data, plat::DWORD& size) {
  if (!m_hKey) return static_cast<plat::LONG>(plat::ERROR_INVALID_HANDLE);
  plat::DWORD type = 0;
  return plat::RegQueryValueExA(m_hKey.Get(), name, nullptr, &type, static_cast<plat::BYTE*>(data), &size);
}

plat::LONG CRegApi::SetValue(const char* name, plat::DWORD value) {
  if (!m_hKey) return static_cast<plat::LONG>(plat::ERROR_INVALID_HANDLE);
  return plat::RegSetValueExA(m_hKey.Get(), name, 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value),
                              sizeof value);
}

plat::LONG CRegApi::SetValue(const char* name, const std::string& value) {
  if (!m_hKey) return static_cast<plat::LONG>(plat::ERROR_INVALID_HANDLE);
  return plat::RegSetValueExA(m_hKey.Get(), name, 0, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value.c_str()),
                              static_cast<plat::DWORD>(value.size() + 1));
}

plat::LONG CRegApi::SetValue(const char* name, const void* data, plat::DWORD size) {
  if (!m_hKey) return static_cast<plat::LONG>(plat::ERROR_INVALID_HANDLE);
  return plat::RegSetValueExA(m_hKey.Get(), name, 0, plat::REG_BINARY, static_cast<const plat::BYTE*>(data), size);
}

plat::LONG CRegApi::RecurseDeleteKey(const char* subKey) {
  if (!m_hKey) return static_cast<plat::LONG>(plat::ERROR_INVALID_HANDLE);
  // A null subKey empties the open key but keeps the key itself; a name removes that subkey with
  // everything below it.
  return plat::RegDeleteTreeA(m_hKey.Get(), subKey);
}

plat::LONG CRegApi::CloseKey() {
  if (!m_hKey) return plat::ERROR_SUCCESS;
  // The caller wants the close's own result, so the key is given back here by hand.
  return plat::RegCloseKey(m_hKey.Release());
}

}  // namespace zoro
