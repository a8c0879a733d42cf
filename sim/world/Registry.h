// The registry of the simulated machine: HKEY_LOCAL_MACHINE and HKEY_USERS, with one hive per
// user under HKEY_USERS\<SID> and the service's own hive HKEY_USERS\.DEFAULT (what the service
// sees as its current user while a thread does not impersonate).
//
// Paths of this C++ API start with a root: HKEY_LOCAL_MACHINE or HKLM, HKEY_USERS or HKU,
// HKEY_CLASSES_ROOT or HKCR (HKLM\SOFTWARE\Classes), HKEY_CURRENT_USER or HKCU. HKCU means the
// hive of `user`: a user name, a SID or ".DEFAULT"; empty means the user logged on in the
// console session (an HKCU path fails when there is none). Key and value names are
// case-insensitive. Names and string data are UTF-8 here (the module's A functions see them
// in the ANSI code page, sim/world/RegText.h). These calls are the world's own (tests, the host, scenario files) and
// are not journaled; the module's calls through plat::Reg* (RegHandles) are.
//
// After Reset() the registry holds what Windows itself brings and nothing of the suite:
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon "Shell" = "explorer.exe", and the
// .DEFAULT hive. User hives appear when users are added or first used.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/world/RegFile.h"
#include "sim/world/RegTree.h"

namespace sim {

class RegHandles;

class Registry {
 public:
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Back to the state of a fresh world (open handles are forgotten).
  void Reset();

  bool KeyExists(const std::string& path, const std::string& user = "") const;
  // Creates the key and the keys above it; false for a path that does not resolve.
  bool CreateKey(const std::string& path, const std::string& user = "");
  // Deletes the key with everything below it; false if missing or a root.
  bool DeleteKey(const std::string& path, const std::string& user = "");
  bool ValueExists(const std::string& path, const std::string& name, const std::string& user = "") const;
  bool DeleteValue(const std::string& path, const std::string& name, const std::string& user = "");

  // Setters create the key when needed. name "" is the default value.
  bool SetDword(const std::string& path, const std::string& name, std::uint32_t value, const std::string& user = "");
  bool SetQword(const std::string& path, const std::string& name, std::uint64_t value, const std::string& user = "");
  // REG_SZ / REG_EXPAND_SZ, stored with the terminator.
  bool SetString(const std::string& path, const std::string& name, const std::string& value,
                 const std::string& user = "");
  bool SetExpandString(const std::string& path, const std::string& name, const std::string& value,
                       const std::string& user = "");
  bool SetMultiString(const std::string& path, const std::string& name, const std::vector<std::string>& values,
                      const std::string& user = "");
  bool SetBinary(const std::string& path, const std::string& name, const std::vector<std::uint8_t>& data,
                 const std::string& user = "");
  // Any type, the bytes exactly as given.
  bool SetValue(const std::string& path, const std::string& name, std::uint32_t type,
                const std::vector<std::uint8_t>& data, const std::string& user = "");

  // Getters give nothing for a missing key or value or a value of another type.
  std::optional<std::uint32_t> GetDword(const std::string& path, const std::string& name,
                                        const std::string& user = "") const;
  std::optional<std::uint64_t> GetQword(const std::string& path, const std::string& name,
                                        const std::string& user = "") const;
  // REG_SZ or REG_EXPAND_SZ, up to the first terminator.
  std::optional<std::string> GetString(const std::string& path, const std::string& name,
                                       const std::string& user = "") const;
  std::optional<std::vector<std::string>> GetMultiString(const std::string& path, const std::string& name,
                                                         const std::string& user = "") const;
  // The raw bytes of a value of any type.
  std::optional<std::vector<std::uint8_t>> GetBinary(const std::string& path, const std::string& name,
                                                     const std::string& user = "") const;
  std::optional<RegValue> GetValue(const std::string& path, const std::string& name,
                                   const std::string& user = "") const;
  // Subkey names in case-insensitive order; values in creation order. Empty for a missing key.
  std::vector<std::string> SubKeys(const std::string& path, const std::string& user = "") const;
  std::vector<RegValue> Values(const std::string& path, const std::string& user = "") const;

  // REGEDIT5 text. HKEY_CURRENT_USER sections refer to the hive of `user` (as above). The whole
  // file is checked first: on a fault nothing is changed and the result names the line.
  RegImportResult Import(std::string_view text, const std::string& user = "");
  // A file that cannot be read gives a fault on line 0.
  RegImportResult ImportFile(const std::string& fileName, const std::string& user = "");
  // The key at path (written under the root as given, so an HKCU export imports back as
  // HKCU) with everything below it; path "" exports the whole registry. A missing key gives
  // the header alone.
  std::string Export(const std::string& path = "", const std::string& user = "") const;

  // The hive of a user under HKEY_USERS, created if missing.
  void EnsureUserHive(const std::string& sid);

  // The Win32 face: HKEY handles, used by plat::Reg*.
  RegHandles& Handles() { return *m_handles; }

 private:
  friend class RegHandles;
  struct Resolved {
    std::vector<std::string> parts;  // from the top: "HKEY_LOCAL_MACHINE", "SOFTWARE", ...
    std::size_t rootParts = 1;       // how many of them the root stands for
    std::string rootName;            // the root as an export writes it
  };
  // Called without the lock: resolving HKCU asks the world's sessions.
  static bool Resolve(std::string_view path, const std::string& user, Resolved* out, std::string* error);
  static bool ResolveRoot(RegRoot root, const std::string& user, Resolved* out, std::string* error);
  std::shared_ptr<RegKey> FindLocked(const std::vector<std::string>& parts) const;
  std::shared_ptr<RegKey> CreateLocked(const std::vector<std::string>& parts, std::uint64_t now, bool* created);
  std::optional<RegValue> Get(const std::string& path, const std::string& name, const std::string& user) const;
  void SeedLocked();

  mutable std::mutex m_mutex;
  std::shared_ptr<RegKey> m_top;
  std::unique_ptr<RegHandles> m_handles;
};

}  // namespace sim
