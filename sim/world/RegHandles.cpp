/*
 * Serves registry calls on numeric handles. Operations on a handle take the registry's mutex, turn
 * the handle into a key and its granted rights through LookupLocked, and then work on the RegKey
 * tree. Names and string data come in as ANSI, are matched and stored as UTF-8, and are converted
 * back when copied out. Changes to the tree are described in a string while the lock is held, and
 * that string goes to the world's journal after the lock is released.
 */
#include "sim/world/RegHandles.h"

#include <cstring>
#include <mutex>

#include "sim/world/RegText.h"
#include "sim/world/Registry.h"
#include "sim/world/World.h"

namespace sim {

namespace {

using plat::DWORD;
using plat::LONG;

constexpr DWORD kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                kGenericAll = 0x10000000u, kMaximumAllowed = 0x02000000u;
// Handles run 0x1000, 0x1004, 0x1008 and so on, so a handle counted from here is not null.
constexpr std::uintptr_t kFirstHandle = 0x1000, kHandleStep = 4;

LONG Code(DWORD error) { return static_cast<LONG>(error); }

// Adds the specific rights behind the generic bits and keeps the bits that were asked for.
// LookupLocked tests specific rights, so without this step a handle opened with 0x80000000 alone
// would fail every read. 0xC0000000 gains both KEY_READ and KEY_WRITE.
DWORD EffectiveAccess(DWORD desired) {
  DWORD access = desired;
  if (desired & (kGenericAll | kMaximumAllowed)) access |= plat::KEY_ALL_ACCESS;
  if (desired & (kGenericRead | kGenericExecute)) access |= plat::KEY_READ;
  if (desired & kGenericWrite) access |= plat::KEY_WRITE;
  return access;
}

bool IsPredefined(plat::HKEY key) {
  return key == plat::HKEY_LOCAL_MACHINE || key == plat::HKEY_USERS || key == plat::HKEY_CURRENT_USER ||
         key == plat::HKEY_CLASSES_ROOT;
}

// Empty text means nothing changed: Create leaves it empty when it only opened an existing key.
void Note(const std::string& text) {
  if (!text.empty()) W().Note("registry", text);
}

// A name or path the A functions were given, in the registry's own text.
std::string Stored(const char* ansi) { return ansi ? AnsiToUtf8(ansi) : std::string(); }

std::string ShownName(const char* name) { return name && *name ? Stored(name) : std::string("@"); }

}  // namespace

// Leaves m_next at 0, so Reset has to run before the first handle is given out; otherwise that
// handle would be null.
RegHandles::RegHandles(Registry& registry) : m_registry(registry) {}

// Drops the whole table and restarts the numbering, so a handle kept from before may later match a
// new, unrelated entry.
void RegHandles::Reset() {
  std::lock_guard lock(m_registry.m_mutex);
  m_open.clear();
  m_next = kFirstHandle;
}

// Replaces only a leading root name: for HKEY_LOCAL_MACHINE\SOFTWARE the first 18 characters go
// and the rest is appended to HKLM.
std::string RegHandles::ShownPath(const RegKey& key) {
  std::string path = JoinRegPath(key.PathParts());
  for (auto [longName, shortName] : {std::pair{"HKEY_LOCAL_MACHINE", "HKLM"}, std::pair{"HKEY_USERS", "HKU"}}) {
    std::size_t n = std::strlen(longName);
    if (path.compare(0, n, longName) == 0) return shortName + path.substr(n);
  }
  return path;
}

// The caller holds the registry's mutex. Predefined roots are resolved afresh on each call and
// carry full access, so the needed rights are not tested for them. For other handles needed is a
// mask whose bits must all have been granted; 0 asks only that the handle is open and its key not
// deleted. Success is 0, which lets callers write "if (LONG rc = ...) return rc".
LONG RegHandles::LookupLocked(HKEY key, DWORD needed, Entry* entry) {
  if (IsPredefined(key)) {
    auto& top = *m_registry.m_top;
    if (key == plat::HKEY_LOCAL_MACHINE) {
      entry->key = top.CreateChild("HKEY_LOCAL_MACHINE");
    } else if (key == plat::HKEY_USERS) {
      entry->key = top.CreateChild("HKEY_USERS");
    } else if (key == plat::HKEY_CURRENT_USER) {
      entry->key = top.CreateChild("HKEY_USERS")->CreateChild(".DEFAULT");
    } else {
      // HKEY_CLASSES_ROOT has no tree of its own; it is the machine's SOFTWARE\Classes key, so a
      // change through either path shows in both.
      entry->key = top.CreateChild("HKEY_LOCAL_MACHINE")->CreateChild("SOFTWARE")->CreateChild("Classes");
    }
    entry->access = plat::KEY_ALL_ACCESS;
    return Code(plat::ERROR_SUCCESS);
  }
  auto it = m_open.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == m_open.end()) return Code(plat::ERROR_INVALID_HANDLE);
  *entry = it->second;
  // The entry's shared_ptr keeps a removed key's object alive, so it can still be asked here. This
  // test comes before the rights, so a deleted key is reported as such whatever access was
  // granted.
  if (entry->key->Deleted()) return Code(plat::ERROR_KEY_DELETED);
  if ((entry->access & needed) != needed) return Code(plat::ERROR_ACCESS_DENIED);
  return Code(plat::ERROR_SUCCESS);
}

// Each call gives a new number, even for a key that is already open, and closed numbers are not
// used again before Reset. A stale handle therefore fails instead of reaching another key.
plat::HKEY RegHandles::AddLocked(std::shared_ptr<RegKey> key, DWORD access) {
  std::uintptr_t value = m_next;
  m_next += kHandleStep;
  m_open[value] = Entry{std::move(key), EffectiveAccess(access)};
  return reinterpret_cast<HKEY>(value);  // NOLINT(performance-no-int-to-ptr): key handles are numbers
}

std::string RegHandles::PathOf(HKEY key, const char* subKey) {
  std::lock_guard lock(m_registry.m_mutex);
  Entry entry;
  auto it = m_open.find(reinterpret_cast<std::uintptr_t>(key));
  if (!IsPredefined(key) && (it == m_open.end() || it->second.key->Deleted())) return std::string();
  if (LookupLocked(key, 0, &entry) != Code(plat::ERROR_SUCCESS)) return std::string();
  std::string path = ShownPath(*entry.key);
  // The subkey's names are appended without looking them up, so a path can be shown for a key that
  // does not exist.
  for (const auto& part : SplitRegPath(Stored(subKey))) path += "\\" + part;
  return path;
}

LONG RegHandles::Open(HKEY parent, const char* subKey, DWORD access, HKEY* result) {
  if (!result) return Code(plat::ERROR_INVALID_PARAMETER);
  *result = nullptr;
  std::lock_guard lock(m_registry.m_mutex);
  Entry entry;
  // The parent needs no particular right here, and the requested access is recorded on the new
  // handle without being compared with the parent's.
  if (LONG rc = LookupLocked(parent, 0, &entry)) return rc;
  std::shared_ptr<RegKey> key = entry.key;
  for (const auto& part : SplitRegPath(Stored(subKey))) {
    key = key->Child(part);
    if (!key) return Code(plat::ERROR_FILE_NOT_FOUND);
  }
  *result = AddLocked(std::move(key), access);
  return Code(plat::ERROR_SUCCESS);
}

LONG RegHandles::Create(HKEY parent, const char* subKey, DWORD access, HKEY* result, DWORD* disposition) {
  if (!result) return Code(plat::ERROR_INVALID_PARAMETER);
  *result = nullptr;
  std::uint64_t now = W().FileTimeNow();
  std::string note;
  {
    std::lock_guard lock(m_registry.m_mutex);
    Entry entry;
    if (LONG rc = LookupLocked(parent, 0, &entry)) return rc;
    std::vector<std::string> parts = SplitRegPath(Stored(subKey));
    std::shared_ptr<RegKey> key = entry.key;
    // Walks down the part of the path that exists. With A\B\C where only A exists, existing stops
    // at 1, key is A, and the later loop creates B and C.
    std::size_t existing = 0;
    while (existing < parts.size()) {
      auto child = key->Child(parts[existing]);
      if (!child) break;
      key = std::move(child);
      ++existing;
    }
    bool creates = existing < parts.size();
    // Tested before the first key is made, so a refusal leaves the tree unchanged. The right is
    // that of the handle passed in, even when the new key lies several levels below it.
    if (creates && !(entry.access & plat::KEY_CREATE_SUB_KEY)) return Code(plat::ERROR_ACCESS_DENIED);
    for (std::size_t i = existing; i < parts.size(); ++i) {
      // Gaining a subkey counts as a write to the parent, so both the parent and the new key get
      // the time.
      key->Touch(now);
      key = key->CreateChild(parts[i]);
      key->Touch(now);
    }
    // Has to come before AddLocked, which is handed key by move and leaves it null.
    if (creates) note = "create " + ShownPath(*key);
    if (disposition) *disposition = creates ? plat::REG_CREATED_NEW_KEY : plat::REG_OPENED_EXISTING_KEY;
    *result = AddLocked(std::move(key), access);
  }
  Note(note);
  return Code(plat::ERROR_SUCCESS);
}

// Predefined roots have no entry, so closing them does nothing and succeeds. LookupLocked is not
// used, so a handle whose key was deleted can still be closed; a second close gives
// ERROR_INVALID_HANDLE.
LONG RegHandles::Close(HKEY key) {
  if (IsPredefined(key)) return Code(plat::ERROR_SUCCESS);
  std::lock_guard lock(m_registry.m_mutex);
  return m_open.erase(reinterpret_cast<std::uintptr_t>(key)) ? Code(plat::ERROR_SUCCESS)
                                                             : Code(plat::ERROR_INVALID_HANDLE);
}

namespace {

// The size-query and copy convention of RegQueryValueExA and RegEnumValueA; string data in
// the ANSI code page.
LONG CopyData(const RegValue& value, DWORD* type, plat::BYTE* data, DWORD* size) {
  if (data && !size) return Code(plat::ERROR_INVALID_PARAMETER);
  if (type) *type = value.type;
  if (!size) return Code(plat::ERROR_SUCCESS);
  // Sizes are counted after conversion: a stored U+00E9 takes two bytes in UTF-8 but one for the
  // caller.
  const std::vector<std::uint8_t> ansi = StoredDataToAnsi(value.type, value.data);
  DWORD needed = static_cast<DWORD>(ansi.size());
  // Nothing is copied when the buffer is short, but the type and the needed size are already
  // reported. A null data pointer skips this and succeeds as a pure size query.
  if (data && *size < needed) {
    *size = needed;
    return Code(plat::ERROR_MORE_DATA);
  }
  if (data && needed) std::memcpy(data, ansi.data(), needed);
  *size = needed;
  return Code(plat::ERROR_SUCCESS);
}

// A name into a buffer of *chars characters (terminator included); *chars gets its length.
LONG CopyName(const std::string& stored, char* buffer, DWORD* chars) {
  if (!buffer || !chars) return Code(plat::ERROR_INVALID_PARAMETER);
  const std::string text = Utf8ToAnsi(stored);
  DWORD length = static_cast<DWORD>(text.size());
  // The terminator needs room too: a name of 3 characters needs *chars to be at least 4. With 3
  // the call fails and hands back 3, so a retry must add one.
  if (*chars <= length) {
    *chars = length;
    return Code(plat::ERROR_MORE_DATA);
  }
  std::memcpy(buffer, text.c_str(), length + 1);
  *chars = length;
  return Code(plat::ERROR_SUCCESS);
}

}  // namespace

LONG RegHandles::Query(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
  std::lock_guard lock(m_registry.m_mutex);
  Entry entry;
  if (LONG rc = LookupLocked(key, plat::KEY_QUERY_VALUE, &entry)) return rc;
  // The value belongs to the key, so the lock is held until CopyData has finished with it. A null
  // name becomes "", the default value.
  const RegValue* value = entry.key->FindValue(Stored(name));
  if (!value) return Code(plat::ERROR_FILE_NOT_FOUND);
  return CopyData(*value, type, data, size);
}

LONG RegHandles::Set(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
  // Null data with size 0 is accepted and stores an empty value.
  if (!data && size) return Code(plat::ERROR_INVALID_PARAMETER);
  std::uint64_t now = W().FileTimeNow();
  std::string note;
  {
    std::lock_guard lock(m_registry.m_mutex);
    Entry entry;
    if (LONG rc = LookupLocked(key, plat::KEY_SET_VALUE, &entry)) return rc;
    std::vector<std::uint8_t> bytes = AnsiDataToStored(type, std::vector<std::uint8_t>(data, data + size));
    // The text is built before SetValue, because bytes is moved into the key there.
    note = "set " + ShownPath(*entry.key) + " " + ShownName(name) + " = " + FormatRegData(type, bytes);
    entry.key->SetValue(Stored(name), type, std::move(bytes));
    entry.key->Touch(now);
  }
  Note(note);
  return Code(plat::ERROR_SUCCESS);
}

LONG RegHandles::DeleteValue(HKEY key, const char* name) {
  std::string note;
  {
    std::lock_guard lock(m_registry.m_mutex);
    Entry entry;
    if (LONG rc = LookupLocked(key, plat::KEY_SET_VALUE, &entry)) return rc;
    if (!entry.key->DeleteValue(Stored(name))) return Code(plat::ERROR_FILE_NOT_FOUND);
    note = "delete-value " + ShownPath(*entry.key) + " " + ShownName(name);
  }
  Note(note);
  return Code(plat::ERROR_SUCCESS);
}

LONG RegHandles::EnumKey(HKEY key, DWORD index, char* name, DWORD* nameChars, plat::FILETIME* lastWrite) {
  std::lock_guard lock(m_registry.m_mutex);
  Entry entry;
  if (LONG rc = LookupLocked(key, plat::KEY_ENUMERATE_SUB_KEYS, &entry)) return rc;
  std::shared_ptr<RegKey> found = entry.key->ChildAt(index);
  if (!found) return Code(plat::ERROR_NO_MORE_ITEMS);
  const RegKey& child = *found;
  // A name buffer that is too short returns here, before lastWrite is filled.
  if (LONG rc = CopyName(child.Name(), name, nameChars)) return rc;
  if (lastWrite) {
    // The 64-bit time is split into halves; the cast keeps the low 32 bits.
    lastWrite->dwLowDateTime = static_cast<DWORD>(child.LastWrite());
    lastWrite->dwHighDateTime = static_cast<DWORD>(child.LastWrite() >> 32);
  }
  return Code(plat::ERROR_SUCCESS);
}

LONG RegHandles::EnumValue(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* type, BYTE* data, DWORD* size) {
  std::lock_guard lock(m_registry.m_mutex);
  Entry entry;
  if (LONG rc = LookupLocked(key, plat::KEY_QUERY_VALUE, &entry)) return rc;
  const auto& values = entry.key->Values();
  if (index >= values.size()) return Code(plat::ERROR_NO_MORE_ITEMS);
  // The name goes first: if it does not fit, type, data and size stay untouched. If only the data
  // does not fit, the name has already been written.
  if (LONG rc = CopyName(values[index].name, name, nameChars)) return rc;
  return CopyData(values[index], type, data, size);
}

LONG RegHandles::DeleteTree(HKEY key, const char* subKey) {
  std::uint64_t now = W().FileTimeNow();
  std::string note;
  {
    std::lock_guard lock(m_registry.m_mutex);
    std::vector<std::string> parts = SplitRegPath(Stored(subKey));
    Entry entry;
    // Emptying the key itself deletes its values, which needs KEY_SET_VALUE on the handle;
    // a subkey is deleted on the rights of the key, not of the handle.
    if (LONG rc = LookupLocked(key, parts.empty() ? plat::KEY_SET_VALUE : 0, &entry)) return rc;
    if (parts.empty()) {
      entry.key->Clear();
      entry.key->Touch(now);
      note = "clear " + ShownPath(*entry.key);
    } else {
      std::shared_ptr<RegKey> parent = entry.key;
      // Stops one name short of the end. For A\B\C parent ends at B and target is C; for a single
      // name parent stays the handle's own key. A missing name in between makes parent null and
      // ends the walk.
      for (std::size_t i = 0; i + 1 < parts.size() && parent; ++i) parent = parent->Child(parts[i]);
      std::shared_ptr<RegKey> target = parent ? parent->Child(parts.back()) : nullptr;
      if (!target) return Code(plat::ERROR_FILE_NOT_FOUND);
      // The path is taken while target still hangs in the tree, before RemoveChild detaches it.
      note = "delete " + ShownPath(*target);
      parent->RemoveChild(parts.back());
      parent->Touch(now);
    }
  }
  Note(note);
  return Code(plat::ERROR_SUCCESS);
}

LONG RegHandles::OpenUserHive(const std::string& sid, DWORD access, HKEY* result) {
  if (!result) return Code(plat::ERROR_INVALID_PARAMETER);
  std::lock_guard lock(m_registry.m_mutex);
  auto users = m_registry.m_top->CreateChild("HKEY_USERS");
  *result = AddLocked(users->CreateChild(sid.empty() ? ".DEFAULT" : sid), access);
  return Code(plat::ERROR_SUCCESS);
}

// Predefined roots never enter the table, so they are not counted.
std::size_t RegHandles::OpenCount() const {
  std::lock_guard lock(m_registry.m_mutex);
  return m_open.size();
}

}  // namespace sim
