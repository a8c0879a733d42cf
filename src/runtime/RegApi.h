// Thin registry wrappers returning Win32 error codes (0 success, 2 missing key or value).
#pragma once

#include <string>

#include "platform/Registry.h"

namespace zoro {

// Read-only access to one key.
class CRegistryEx {
 public:
  CRegistryEx() = default;
  ~CRegistryEx() { Close(); }
  CRegistryEx(const CRegistryEx&) = delete;
  CRegistryEx& operator=(const CRegistryEx&) = delete;

  plat::LONG OpenOnly(plat::HKEY root, const char* path, plat::DWORD access);
  // The DWORD value, or defaultValue when it is missing or not a DWORD.
  plat::DWORD GetDWord(const char* name, plat::DWORD defaultValue, plat::LONG* result = nullptr);
  void Close();

 private:
  plat::HKEY m_hKey = nullptr;
};

// Key-handle based helpers.
class CRegApi {
 public:
  CRegApi() = default;
  ~CRegApi() { CloseKey(); }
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
  plat::LONG CloseKey();
  plat::HKEY Key() const { return m_hKey; }

 private:
  plat::HKEY m_hKey = nullptr;
};

}  // namespace zoro
