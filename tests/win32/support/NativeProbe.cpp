/*
 * Asks Win32 directly about handles, events, registry keys, tokens and processes, and returns
 * plain values or platform types. The longest path is EventAccessList: it opens the event, walks
 * its DACL entry by entry, names the trustees through Trustee and maps generic rights to specific
 * ones.
 */
#include "NativeProbe.h"

#include "WinApi.h"

namespace win32test {

bool IsInheritable(plat::HANDLE handle) {
  ::DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

namespace {

constexpr ::DWORD kEventQueryState = 0x0001;  // not in MinGW's headers

// Compares the SID with five well-known ones first, then falls back to its string form, and to "?"
// when that cannot be made either.
std::string Trustee(PSID sid) {
  struct Known {
    WELL_KNOWN_SID_TYPE type;
    const char* sddl;
  };
  static const Known known[] = {{WinLocalSystemSid, "SY"},
                                {WinBuiltinAdministratorsSid, "BA"},
                                {WinInteractiveSid, "IU"},
                                {WinAuthenticatedUserSid, "AU"},
                                {WinWorldSid, "WD"}};
  for (const Known& k : known) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    ::DWORD size = sizeof(buffer);
    if (::CreateWellKnownSid(k.type, nullptr, buffer, &size) && ::EqualSid(sid, buffer)) return k.sddl;
  }
  win32::ScopedLocal text;
  if (::ConvertSidToStringSidA(sid, text.PutAs<char>())) return text.As<char>();
  return "?";
}

}  // namespace

std::optional<AccessList> EventAccessList(const std::string& name) {
  win32::ScopedHandle event(::OpenEventA(READ_CONTROL, FALSE, name.c_str()));
  if (!event) return std::nullopt;
  PACL dacl = nullptr;
  // Owns the memory that the DACL and its entries point into, so it has to outlive the loop below.
  win32::ScopedLocal descriptor;
  if (::GetSecurityInfo(event.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        descriptor.PutAs<void>()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  AccessList list;
  BOOL present = FALSE, defaulted = FALSE;
  PACL checked = nullptr;
  // A null pointer alone would not tell a missing DACL from a null one; present does. A DACL
  // without entries is a third case: present, not null, entries empty.
  if (!::GetSecurityDescriptorDacl(descriptor.As<void>(), &present, &checked, &defaulted)) return std::nullopt;
  list.present = present != FALSE;
  list.null = list.present && checked == nullptr;
  if (checked == nullptr) return list;

  // Lets masks be compared by specific rights: a stored GENERIC_READ becomes 0x20000 | 0x100000 |
  // 0x1 = 0x120001.
  GENERIC_MAPPING mapping = {STANDARD_RIGHTS_READ | SYNCHRONIZE | kEventQueryState,
                             STANDARD_RIGHTS_WRITE | EVENT_MODIFY_STATE, STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE,
                             EVENT_ALL_ACCESS};
  for (::DWORD i = 0; i < checked->AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(checked, i, &raw)) return std::nullopt;
    auto* header = static_cast<ACE_HEADER*>(raw);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) {
      // Other entry types may be laid out differently, so a placeholder keeps their position in
      // the list.
      list.entries.push_back({"?", "?", 0});
      continue;
    }
    // Allowed and denied entries share their layout.
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    ::DWORD mask = ace->Mask;
    ::MapGenericMask(&mask, &mapping);
    list.entries.push_back({header->AceType == ACCESS_ALLOWED_ACE_TYPE ? "A" : "D",
                            Trustee(reinterpret_cast<PSID>(&ace->SidStart)), static_cast<plat::DWORD>(mask)});
  }
  return list;
}

bool CanOpenEvent(const std::string& name, plat::DWORD access) {
  win32::ScopedHandle event(::OpenEventA(access, FALSE, name.c_str()));
  return static_cast<bool>(event);
}

bool NativeMachineKeyExists(const std::string& path) {
  win32::ScopedKey key;
  return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

plat::HANDLE OpenOwnProcessToken() {
  ::HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_IMPERSONATE, &token)) {
    return nullptr;
  }
  return token;
}

std::optional<plat::DWORD> ProcessExitCode(plat::HANDLE process, plat::DWORD milliseconds) {
  // Waiting first keeps STILL_ACTIVE (259) of a running process from being taken for its exit
  // code.
  if (::WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return std::nullopt;
  ::DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return std::nullopt;
  return code;
}

}  // namespace win32test
