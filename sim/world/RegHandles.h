// The Win32 face of the world's registry: a table of HKEY handles (the predefined roots are
// accepted directly) and the operations behind plat::Reg*, with their Win32 error codes.
//
// Access rights are honoured as far as the module can notice: reading values needs
// KEY_QUERY_VALUE, enumerating subkeys KEY_ENUMERATE_SUB_KEYS, setting or deleting values
// KEY_SET_VALUE, creating a new subkey KEY_CREATE_SUB_KEY on the parent handle; otherwise
// ERROR_ACCESS_DENIED. A handle whose key was deleted gives ERROR_KEY_DELETED.
// HKEY_CURRENT_USER is the service's own hive (.DEFAULT), as for a service on Windows; the
// hive of an impersonated user is reached through RegOpenCurrentUser.
//
// Every change is noted in the world's journal (kind "registry"), for example
// "set HKLM\SOFTWARE\VARNEL\Wireless\GUIConfiguration FeatureSet1 = dword:02000000".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/Registry.h"
#include "sim/world/RegTree.h"

namespace sim {

class Registry;

class RegHandles {
 public:
  using HKEY = plat::HKEY;
  using DWORD = plat::DWORD;
  using LONG = plat::LONG;
  using BYTE = plat::BYTE;

  explicit RegHandles(Registry& registry);
  void Reset();

  LONG Open(HKEY parent, const char* subKey, DWORD access, HKEY* result);
  LONG Create(HKEY parent, const char* subKey, DWORD access, HKEY* result, DWORD* disposition);
  LONG Close(HKEY key);
  LONG Query(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
  LONG Set(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);
  LONG DeleteValue(HKEY key, const char* name);
  LONG EnumKey(HKEY key, DWORD index, char* name, DWORD* nameChars, plat::FILETIME* lastWrite);
  LONG EnumValue(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* type, BYTE* data, DWORD* size);
  LONG DeleteTree(HKEY key, const char* subKey);
  // The hive HKEY_USERS\<sid> (loaded, that is created, if missing); sid "" is .DEFAULT.
  LONG OpenUserHive(const std::string& sid, DWORD access, HKEY* result);

  // The path a call on key (and subKey) is about, as faults name it ("HKLM\SOFTWARE\X");
  // "" for a handle that is not open.
  std::string PathOf(HKEY key, const char* subKey);

  // Handles opened and not yet closed (for leak checks).
  std::size_t OpenCount() const;

 private:
  struct Entry {
    std::shared_ptr<RegKey> key;
    DWORD access = 0;
  };
  // With the registry's lock held.
  LONG LookupLocked(HKEY key, DWORD needed, Entry* entry);
  HKEY AddLocked(std::shared_ptr<RegKey> key, DWORD access);
  static std::string ShownPath(const RegKey& key);

  Registry& m_registry;
  std::map<std::uintptr_t, Entry> m_open;
  std::uintptr_t m_next = 0;
};

}  // namespace sim
