// What the Windows tests check with Win32 itself rather than through the platform layer:
// handle flags, security descriptors, native registry access, the process token. Declared
// with the platform's types so that test code never sees <windows.h>.
#pragma once

#include "platform/Kernel.h"

#include <optional>
#include <string>
#include <vector>

namespace win32test {

bool IsInheritable(plat::HANDLE handle);

// One entry of an access list: the trustee in SDDL form ("SY", "BA", "IU", "AU", or a SID string),
// the access mask with the object's generic rights mapped to its specific ones, and the
// entry's type ("A" allow, "D" deny).
struct AccessEntry {
  std::string type;
  std::string trustee;
  plat::DWORD mask;
  bool operator==(const AccessEntry&) const = default;
};
struct AccessList {
  bool present = false;  // false: no access list
  bool null = false;     // true: a null access list (everyone has every right)
  std::vector<AccessEntry> entries;
};
// The access list of a named event; nothing when it cannot be opened or read.
std::optional<AccessList> EventAccessList(const std::string& name);
// Whether the calling process's token may open the named event with these rights.
bool CanOpenEvent(const std::string& name, plat::DWORD access);

// A key below HKEY_LOCAL_MACHINE, opened with Win32's own root key.
bool NativeMachineKeyExists(const std::string& path);

// The process's token, for duplication; to be closed by the caller.
plat::HANDLE OpenOwnProcessToken();

// The exit code of a process, once it has ended within the time-out.
std::optional<plat::DWORD> ProcessExitCode(plat::HANDLE process, plat::DWORD milliseconds);

}  // namespace win32test
