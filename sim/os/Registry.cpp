// plat::Reg* on the world's registry. Every call first asks the world whether a fault is
// planned for it; a planned failure returns its error code.
#include "platform/Registry.h"

#include <optional>
#include <string>
#include <vector>

#include "sim/world/RegHandles.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/World.h"

namespace plat {

namespace {
// The functions below follow one path: Planned builds the names a fault plan may match and asks
// the world, and only when no failure is planned does the call go on to the world's handle table,
// reached through Keys(). The table does the work and its code is returned directly as a LONG, so
// this code leaves GetLastError alone. No registry state is held here; open keys and values live
// in the world.
sim::RegHandles& Keys() { return sim::W().Reg().Handles(); }

// A plan may name the key a call is about ("RegOpenKeyExA:HKLM\SOFTWARE\VARNEL"), and for a
// value call also the value ("RegQueryValueExA:HKLM\SOFTWARE\VARNEL\Version").
std::optional<LONG> Planned(const char* call, HKEY key = nullptr, const char* subKey = nullptr,
                            const char* valueName = nullptr) {
  std::vector<std::string> details;
  if (key != nullptr) {
    std::string path = Keys().PathOf(key, subKey);
    if (!path.empty()) {
      if (valueName != nullptr) details.push_back(path + "\\" + valueName);
      details.push_back(std::move(path));
    }
  }
  if (auto error = sim::W().CheckFault(call, details)) return static_cast<LONG>(*error);
  return std::nullopt;
}
// The world may cut the power just before a write of the service: the calling thread then
// never returns. False: a host thread's write the cut refused.
bool MayWrite(const std::string& path) { return path.empty() || sim::W().BeforeWrite("registry", path); }
constexpr LONG kRefusedByCut = 1115;  // ERROR_SHUTDOWN_IN_PROGRESS

// The subkeys of path, deepest first, each as a path below it.
void SubtreeDeepestFirst(const std::string& path, const std::string& below, std::vector<std::string>* out) {
  for (const std::string& child : sim::W().Reg().SubKeys(path + (below.empty() ? "" : "\\" + below))) {
    const std::string sub = below.empty() ? child : below + "\\" + child;
    SubtreeDeepestFirst(path, sub, out);
    out->push_back(sub);
  }
}
}  // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD desired, HKEY* result) {
  if (auto planned = Planned("RegOpenKeyExA", key, subKey)) return *planned;
  return Keys().Open(key, subKey, desired, result);
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, DWORD desired,
                     void* security, HKEY* result, DWORD* disposition) {
  if (auto planned = Planned("RegCreateKeyExA", key, subKey)) return *planned;
  if (std::string path = Keys().PathOf(key, subKey); !path.empty() && !sim::W().Reg().KeyExists(path)) {
    if (!MayWrite(path)) return kRefusedByCut;
  }
  return Keys().Create(key, subKey, desired, result, disposition);
}

LONG RegCloseKey(HKEY key) {
  if (auto planned = Planned("RegCloseKey", key)) return *planned;
  return Keys().Close(key);
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize) {
  // A null name means the key's default value. It is passed as an empty string because null would
  // tell Planned that no value is involved; the detail then ends in a backslash.
  if (auto planned = Planned("RegQueryValueExA", key, nullptr, valueName ? valueName : "")) return *planned;
  if (reserved) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  return Keys().Query(key, valueName, type, data, dataSize);
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  if (auto planned = Planned("RegSetValueExA", key, nullptr, valueName ? valueName : "")) return *planned;
  if (!MayWrite(Keys().PathOf(key, nullptr))) return kRefusedByCut;
  return Keys().Set(key, valueName, type, data, dataSize);
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
  if (auto planned = Planned("RegDeleteValueA", key, nullptr, valueName ? valueName : "")) return *planned;
  if (std::string path = Keys().PathOf(key, nullptr);
      !path.empty() && sim::W().Reg().ValueExists(path, valueName ? valueName : "")) {
    if (!MayWrite(path)) return kRefusedByCut;
  }
  return Keys().DeleteValue(key, valueName);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* reserved, char* keyClass,
                   DWORD* classChars, FILETIME* lastWriteTime) {
  // The index is not part of the detail, so a plan can name the key but not one position in the
  // enumeration.
  if (auto planned = Planned("RegEnumKeyExA", key)) return *planned;
  if (reserved) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  LONG rc = Keys().EnumKey(key, index, name, nameChars, lastWriteTime);
  // Keys carry no class name here.
  if (rc == static_cast<LONG>(ERROR_SUCCESS) && classChars) {
    // The terminator needs room for one character, hence the test of *classChars before it is set
    // to 0, the length without terminator.
    if (keyClass && *classChars) keyClass[0] = '\0';
    *classChars = 0;
  }
  return rc;
}

LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameChars, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
  if (auto planned = Planned("RegEnumValueA", key)) return *planned;
  if (reserved) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  return Keys().EnumValue(key, index, valueName, valueNameChars, type, data, dataSize);
}

LONG RegDeleteTreeA(HKEY key, const char* subKey) {
  if (auto planned = Planned("RegDeleteTreeA", key, subKey)) return *planned;
  // Not atomic, as on Windows: the keys go one by one, deepest first, so a power cut may
  // leave part of the tree.
  std::string path = Keys().PathOf(key, subKey);
  if (!path.empty() && sim::W().Reg().KeyExists(path)) {
    std::vector<std::string> below;
    SubtreeDeepestFirst(path, "", &below);
    const std::string sub = subKey ? subKey : "";
    for (const std::string& part : below) {
      if (!MayWrite(path + "\\" + part)) return kRefusedByCut;
      const std::string rel = sub.empty() ? part : sub + "\\" + part;
      if (LONG rc = Keys().DeleteTree(key, rel.c_str()); rc != static_cast<LONG>(ERROR_SUCCESS)) return rc;
    }
    if (!MayWrite(path)) return kRefusedByCut;
  }
  return Keys().DeleteTree(key, subKey);
}

LONG RegOpenCurrentUser(DWORD desired, HKEY* result) {
  if (auto planned = Planned("RegOpenCurrentUser")) return *planned;
  // The SID is looked up for the calling thread, so threads impersonating different users reach
  // different hives.
  std::string sid = sim::W().Sess().ImpersonatedSid(sim::W().CurrentThreadId());
  return Keys().OpenUserHive(sid, desired, result);
}

}  // namespace plat
