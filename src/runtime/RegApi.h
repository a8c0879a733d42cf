// Thin registry wrappers returning Win32 error codes (0 success, 2 missing key or value).
#pragma once

#include <string>

#include "platform/Registry.h"
#include "runtime/Owners.h"

namespace zoro {

// Read-only access to one key.
class CRegistryEx {
 public:
  CRegistryEx() = default;
  CRegistryEx(const CRegistryEx&) = delete;
  CRegistryEx& operator=(const CRegistryEx&) = delete;

  plat::LONG OpenOnly(plat::HKEY root, const char* path, plat::DWORD access);
  // The DWORD value, or defaultValue when it is missing or not a DWORD.
  plat::DWORD GetDWord(const char* name, plat::DWORD defaultValue, plat::LONG* result = nullptr);
  void Close() { m_hKey.Reset(); }

 private:
  CScopedKey m_hKey;
};

// Key-handle based helpers.
class CRegApi {
 public:
  CRegApi() = default;
  CRegApi(const CRegApi&) = delete;
  CRegApi& operator=(const CRegApi&) = delete;

  plat::LONG OpenKey(plat::HKEY root, const char* path, plat::DWORD access);
  plat::LONG CreateKey(plat::HKEY root, const char* path, plat::DWORD access);
  // Name of subkey `index`; ERROR_NO_MORE_ITEMS past the end.
  plat::LONG EnumKey(plat::DWORD index, std::string& name);
  plat::LONG QueryValue(const char* name, plat::DWORD& value);
  plat::LONG QueryValue(const char* name, std::string& value);
  plat::LONG QueryValue(const char* name, void* data, plat::DWORD& size);  // binary
  plat::LONG SetValue(const char* name, plat::DWORD value);
  plat::LONG SetValue(const char* name, const std::string& value);
  plat::LONG SetValue(const char* name, const void* data, plat::DWORD size);  // binary
  plat::LONG RecurseDeleteKey(const char* subKey);
  // RegCloseKey's result; 0 when no key was open.
  plat::LONG CloseKey();
  plat::HKEY Key() const { return m_hKey.Get(); }

 private:
  CScopedKey m_hKey;
};

}  // namespace zoro
