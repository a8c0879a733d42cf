/*
 * Offers path-based reading, writing, import and export on one registry tree guarded by a mutex. A
 * call first turns its path and user into a list of names from the top of the tree, then takes the
 * lock and walks that list with FindLocked, which changes nothing, or CreateLocked, which fills in
 * missing keys. The first step must run without the lock because HKEY_CURRENT_USER is looked up
 * through the world's sessions. The typed setters encode to bytes and share SetValue; the typed
 * getters decode a copy fetched by Get. Methods ending in Locked expect the caller to hold the
 * mutex, which is not recursive.
 */
#include "sim/world/Registry.h"

#include <fstream>
#include <sstream>

#include "sim/world/RegHandles.h"
#include "sim/world/Sessions.h"
#include "sim/world/World.h"

namespace sim {

namespace {

constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7, kRegQword = 11;
constexpr const char* kMachine = "HKEY_LOCAL_MACHINE";
constexpr const char* kUsers = "HKEY_USERS";
constexpr const char* kDefaultHive = ".DEFAULT";

// Low byte first, whatever the host's byte order: 0x2a in 4 bytes becomes 2a 00 00 00. GetDword
// and GetQword undo this.
std::vector<std::uint8_t> LittleEndian(std::uint64_t v, int bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

std::vector<std::uint8_t> Terminated(const std::string& s) {
  std::vector<std::uint8_t> out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

// Tests the prefix only, so S-1-5-18 passes without a check that such a user exists.
bool LooksLikeSid(const std::string& s) { return s.size() > 2 && (s[0] == 'S' || s[0] == 's') && s[1] == '-'; }

}  // namespace

// RegHandles receives a reference to this object while it is still being built. m_handles is
// declared last, so the mutex and the tree pointer already exist by then, though the tree itself
// is made only by Reset.
Registry::Registry() : m_handles(std::make_unique<RegHandles>(*this)) { Reset(); }
// Defined here because destroying the unique_ptr needs the full RegHandles type, which the header
// only forward-declares.
Registry::~Registry() = default;

void Registry::Reset() {
  // Handles are forgotten before the tree they refer to is replaced, and the call is made before
  // m_mutex is taken.
  m_handles->Reset();
  std::lock_guard lock(m_mutex);
  m_top = std::make_shared<RegKey>("");
  SeedLocked();
}

// Seeded keys carry last-write time 0, so a fresh world does not depend on the clock.
void Registry::SeedLocked() {
  m_top->CreateChild(kMachine);
  m_top->CreateChild(kUsers)->CreateChild(kDefaultHive);
  // Windows names its desktop shell here; the shell-session lookup reads it.
  CreateLocked({kMachine, "SOFTWARE", "Microsoft", "Windows NT", "CurrentVersion", "Winlogon"}, 0, nullptr)
      ->SetValue("Shell", kRegSz, Terminated("explorer.exe"));
}

// Fills parts with the place in the tree that the root stands for, and rootParts with its length,
// which callers use to tell the root from the keys below it. On failure parts is left empty.
bool Registry::ResolveRoot(RegRoot root, const std::string& user, Resolved* out, std::string* error) {
  out->parts.clear();
  out->rootParts = 1;
  switch (root) {
    case RegRoot::LocalMachine:
      out->parts = {kMachine};
      out->rootName = kMachine;
      return true;
    case RegRoot::Users:
      out->parts = {kUsers};
      out->rootName = kUsers;
      return true;
    case RegRoot::ClassesRoot:
      // HKCR is an alias three names deep, so HKCR\.txt becomes HKEY_LOCAL_MACHINE, SOFTWARE,
      // Classes, .txt with rootParts 3. rootName keeps the alias for Export.
      out->parts = {kMachine, "SOFTWARE", "Classes"};
      out->rootParts = 3;
      out->rootName = "HKEY_CLASSES_ROOT";
      return true;
    case RegRoot::CurrentUser:
      break;
  }
  std::string sid;
  if (user.empty()) {
    std::string console = W().Sess().ConsoleUser();
    if (console.empty()) {
      if (error) *error = "HKEY_CURRENT_USER: no user is logged on at the console";
      return false;
    }
    // A console user without a SID becomes an empty string here and is refused by the check below.
    sid = W().Sess().SidOf(console).value_or("");
  } else if (LooksLikeSid(user) || RegNamesEqual(user, kDefaultHive)) {
    // Taken as given, even when no such hive exists yet; a setter then creates the hive on first
    // use.
    sid = user;
  } else if (auto known = W().Sess().SidOf(user)) {
    sid = *known;
  }
  if (sid.empty()) {
    if (error) *error = "HKEY_CURRENT_USER: unknown user '" + user + "'";
    return false;
  }
  out->parts = {kUsers, sid};
  out->rootParts = 2;
  out->rootName = "HKEY_CURRENT_USER";
  return true;
}

// The first name selects the root and the rest are appended to its parts. HKCU\Software\X for the
// user S-1-5-21 becomes HKEY_USERS, S-1-5-21, Software, X with rootParts 2. error may be null.
bool Registry::Resolve(std::string_view path, const std::string& user, Resolved* out, std::string* error) {
  std::vector<std::string> parts = SplitRegPath(path);
  RegRoot root;
  if (parts.empty() || !ParseRegRoot(parts[0], &root)) {
    if (error) *error = "unknown root key in '" + std::string(path) + "'";
    return false;
  }
  if (!ResolveRoot(root, user, out, error)) return false;
  out->parts.insert(out->parts.end(), parts.begin() + 1, parts.end());
  return true;
}

// An empty list gives the top itself. The result shares ownership, but its contents may only be
// used while the lock is held.
std::shared_ptr<RegKey> Registry::FindLocked(const std::vector<std::string>& parts) const {
  std::shared_ptr<RegKey> key = m_top;
  for (const auto& part : parts) {
    key = key->Child(part);
    if (!key) return nullptr;
  }
  return key;
}

std::shared_ptr<RegKey> Registry::CreateLocked(const std::vector<std::string>& parts, std::uint64_t now,
                                               bool* created) {
  std::shared_ptr<RegKey> key = m_top;
  bool any = false;
  for (const auto& part : parts) {
    bool made = false;
    auto child = key->CreateChild(part, &made);
    // A new subkey also counts as a write to its parent, so both get the time. Keys that already
    // existed and gained no subkey keep theirs: creating A\B\C when only A exists stamps A, B and
    // C, and repeating the call stamps nothing.
    if (made) {
      key->Touch(now);
      child->Touch(now);
    }
    any = made;  // the last step tells whether the key itself is new
    key = child;
  }
  if (created) *created = any;
  return key;
}

bool Registry::KeyExists(const std::string& path, const std::string& user) const {
  Resolved r;
  if (!Resolve(path, user, &r, nullptr)) return false;
  std::lock_guard lock(m_mutex);
  return FindLocked(r.parts) != nullptr;
}

bool Registry::CreateKey(const std::string& path, const std::string& user) {
  Resolved r;
  if (!Resolve(path, user, &r, nullptr)) return false;
  // The clock belongs to the world, so it is read before the lock is taken, as with resolving.
  std::uint64_t now = W().FileTimeNow();
  std::lock_guard lock(m_mutex);
  CreateLocked(r.parts, now, nullptr);
  return true;
}

bool Registry::DeleteKey(const std::string& path, const std::string& user) {
  Resolved r;
  // A path that names only a root is refused, which also guarantees a parent for the step below.
  // The limit depends on how the key is named: a user's hive can be deleted as HKU\<SID>, with 2
  // parts against 1, but not as HKCU, with 2 against 2.
  if (!Resolve(path, user, &r, nullptr) || r.parts.size() <= r.rootParts) return false;
  std::lock_guard lock(m_mutex);
  std::vector<std::string> parentParts(r.parts.begin(), r.parts.end() - 1);
  auto parent = FindLocked(parentParts);
  return parent && parent->RemoveChild(r.parts.back());
}

bool Registry::ValueExists(const std::string& path, const std::string& name, const std::string& user) const {
  return Get(path, name, user).has_value();
}

bool Registry::DeleteValue(const std::string& path, const std::string& name, const std::string& user) {
  Resolved r;
  if (!Resolve(path, user, &r, nullptr)) return false;
  std::lock_guard lock(m_mutex);
  auto key = FindLocked(r.parts);
  // A missing key and a missing value both give false, and neither creates anything.
  return key && key->DeleteValue(name);
}

bool Registry::SetValue(const std::string& path, const std::string& name, std::uint32_t type,
                        const std::vector<std::uint8_t>& data, const std::string& user) {
  Resolved r;
  if (!Resolve(path, user, &r, nullptr)) return false;
  std::uint64_t now = W().FileTimeNow();
  std::lock_guard lock(m_mutex);
  auto key = CreateLocked(r.parts, now, nullptr);
  key->SetValue(name, type, data);
  // CreateLocked stamps only keys affected by a creation, so an existing key needs its own stamp
  // for the changed value.
  key->Touch(now);
  return true;
}

bool Registry::SetDword(const std::string& path, const std::string& name, std::uint32_t value,
                        const std::string& user) {
  return SetValue(path, name, kRegDword, LittleEndian(value, 4), user);
}

bool Registry::SetQword(const std::string& path, const std::string& name, std::uint64_t value,
                        const std::string& user) {
  return SetValue(path, name, kRegQword, LittleEndian(value, 8), user);
}

bool Registry::SetString(const std::string& path, const std::string& name, const std::string& value,
                         const std::string& user) {
  return SetValue(path, name, kRegSz, Terminated(value), user);
}

bool Registry::SetExpandString(const std::string& path, const std::string& name, const std::string& value,
                               const std::string& user) {
  return SetValue(path, name, kRegExpandSz, Terminated(value), user);
}

// Each string gets its terminator and one more zero closes the list: a and b become 61 00 62 00
// 00, and an empty list is a single 00. An empty string among the values reads back as the end of
// the list, so GetMultiString drops what follows it.
bool Registry::SetMultiString(const std::string& path, const std::string& name, const std::vector<std::string>& values,
                              const std::string& user) {
  std::vector<std::uint8_t> data;
  for (const auto& v : values) {
    auto t = Terminated(v);
    data.insert(data.end(), t.begin(), t.end());
  }
  data.push_back(0);
  return SetValue(path, name, kRegMultiSz, data, user);
}

bool Registry::SetBinary(const std::string& path, const std::string& name, const std::vector<std::uint8_t>& data,
                         const std::string& user) {
  return SetValue(path, name, kRegBinary, data, user);
}

// Returns a copy made while the lock is held, since FindValue's pointer into the key could be
// invalidated by the next writer. The typed getters can therefore decode without the lock.
std::optional<RegValue> Registry::Get(const std::string& path, const std::string& name, const std::string& user) const {
  Resolved r;
  if (!Resolve(path, user, &r, nullptr)) return std::nullopt;
  std::lock_guard lock(m_mutex);
  auto key = FindLocked(r.parts);
  const RegValue* v = key ? key->FindValue(name) : nullptr;
  if (!v) return std::nullopt;
  return *v;
}

std::optional<RegValue> Registry::GetValue(const std::string& path, const std::string& name,
                                           const std::string& user) const {
  return Get(path, name, user);
}

std::optional<std::uint32_t> Registry::GetDword(const std::string& path, const std::string& name,
                                                const std::string& user) const {
  auto v = Get(path, name, user);
  // Both type and size must fit, because SetValue and Import can store any bytes under any type.
  if (!v || v->type != kRegDword || v->data.size() != 4) return std::nullopt;
  std::uint32_t out = 0;
  // Goes from the last byte to the first, so the byte at index 0 ends up lowest: 2a 00 00 00 gives
  // 0x2a.
  for (int i = 3; i >= 0; --i) out = (out << 8) | v->data[static_cast<std::size_t>(i)];
  return out;
}

std::optional<std::uint64_t> Registry::GetQword(const std::string& path, const std::string& name,
                                                const std::string& user) const {
  auto v = Get(path, name, user);
  if (!v || v->type != kRegQword || v->data.size() != 8) return std::nullopt;
  std::uint64_t out = 0;
  for (int i = 7; i >= 0; --i) out = (out << 8) | v->data[static_cast<std::size_t>(i)];
  return out;
}

std::optional<std::string> Registry::GetString(const std::string& path, const std::string& name,
                                               const std::string& user) const {
  auto v = Get(path, name, user);
  if (!v || (v->type != kRegSz && v->type != kRegExpandSz)) return std::nullopt;
  std::string out(v->data.begin(), v->data.end());
  // Without a terminator find gives npos, and substr then keeps the whole text.
  return out.substr(0, out.find('\0'));
}

std::optional<std::vector<std::string>> Registry::GetMultiString(const std::string& path, const std::string& name,
                                                                 const std::string& user) const {
  auto v = Get(path, name, user);
  if (!v || v->type != kRegMultiSz) return std::nullopt;
  std::vector<std::string> out;
  std::string current;
  // Collects bytes until a zero. For 61 00 62 00 00 the first two zeros each finish a string, and
  // the third finds current empty and stops.
  for (std::uint8_t b : v->data) {
    if (b != 0) {
      current += static_cast<char>(b);
    } else if (current.empty()) {
      break;  // the empty string that ends the list
    } else {
      out.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is cleared before the next one is
      // collected.
      current.clear();
    }
  }
  // Data set raw may lack the final zeros; the last string is kept all the same.
  if (!current.empty()) out.push_back(current);
  return out;
}

// The type is deliberately not compared, so this also reads the stored bytes of strings and
// numbers, terminators included.
std::optional<std::vector<std::uint8_t>> Registry::GetBinary(const std::string& path, const std::string& name,
                                                             const std::string& user) const {
  auto v = Get(path, name, user);
  if (!v) return std::nullopt;
  return v->data;
}

std::vector<std::string> Registry::SubKeys(const std::string& path, const std::string& user) const {
  std::vector<std::string> out;
  Resolved r;
  if (!Resolve(path, user, &r, nullptr)) return out;
  std::lock_guard lock(m_mutex);
  if (auto key = FindLocked(r.parts)) {
    // The names come back in the case they were created with, although the order follows the
    // upper-cased form.
    for (const auto& child : key->Children()) out.push_back(child->Name());
  }
  return out;
}

std::vector<RegValue> Registry::Values(const std::string& path, const std::string& user) const {
  Resolved r;
  if (!Resolve(path, user, &r, nullptr)) return {};
  std::lock_guard lock(m_mutex);
  auto key = FindLocked(r.parts);
  return key ? key->Values() : std::vector<RegValue>{};
}

void Registry::EnsureUserHive(const std::string& sid) {
  // An empty SID would create a subkey with an empty name, which no path could reach because
  // SplitRegPath skips empty names.
  if (sid.empty()) return;
  std::lock_guard lock(m_mutex);
  CreateLocked({kUsers, sid}, 0, nullptr);
}

// Works in three passes: parse the text, resolve the targets, then apply the operations in file
// order. Only the last one changes the tree, and its steps cannot be refused, so a fault found
// earlier leaves everything as it was.
RegImportResult Registry::Import(std::string_view text, const std::string& user) {
  std::vector<RegFileOp> ops;
  RegImportResult result = ParseRegFile(text, ops);
  if (!result) return result;
  // Resolve every root first, so a bad HKEY_CURRENT_USER changes nothing either.
  std::vector<std::vector<std::string>> targets;
  std::vector<std::size_t> rootParts;
  for (const auto& op : ops) {
    Resolved r;
    std::string error;
    if (!ResolveRoot(op.root, user, &r, &error)) return RegImportResult{false, op.line, error};
    // Recorded before the section's own path is appended, so this is the length of the root alone.
    rootParts.push_back(r.parts.size());
    r.parts.insert(r.parts.end(), op.path.begin(), op.path.end());
    targets.push_back(std::move(r.parts));
  }
  // One time and one lock cover the whole import, so the keys it writes share a stamp and no other
  // caller sees it half applied.
  std::uint64_t now = W().FileTimeNow();
  std::lock_guard lock(m_mutex);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const auto& op = ops[i];
    const auto& parts = targets[i];
    switch (op.kind) {
      case RegFileOp::Kind::CreateKey:
        CreateLocked(parts, now, nullptr);
        break;
      case RegFileOp::Kind::DeleteKey:
        // A section that deletes a bare root is skipped without a fault, matching DeleteKey's
        // refusal. The check also ensures that parts has a last name to split off.
        if (parts.size() > rootParts[i]) {
          if (auto parent = FindLocked({parts.begin(), parts.end() - 1})) parent->RemoveChild(parts.back());
        }
        break;
      case RegFileOp::Kind::SetValue: {
        auto key = CreateLocked(parts, now, nullptr);
        key->SetValue(op.valueName, op.type, op.data);
        key->Touch(now);
        break;
      }
      case RegFileOp::Kind::DeleteValue:
        // FindLocked is used so that deleting a value does not create its key.
        if (auto key = FindLocked(parts)) key->DeleteValue(op.valueName);
        break;
    }
  }
  return result;
}

RegImportResult Registry::ImportFile(const std::string& fileName, const std::string& user) {
  // Binary mode hands the bytes to the parser unchanged, line ends included.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return RegImportResult{false, 0, "cannot read '" + fileName + "'"};
  std::ostringstream text;
  text << in.rdbuf();
  return Import(text.str(), user);
}

namespace {
// Writes the key's own section first and then each subtree, so a parent comes before its children.
// The caller must hold the lock for the whole walk.
void ExportKey(std::string& out, const RegKey& key, const std::string& shownPath) {
  AppendRegSection(out, shownPath, key.Values());
  for (const auto& child : key.Children()) ExportKey(out, *child, shownPath + "\\" + child->Name());
}
}  // namespace

std::string Registry::Export(const std::string& path, const std::string& user) const {
  std::string out = std::string(kRegFileHeader) + "\n\n";
  // Locking is deferred because Resolve has to run unlocked, while the whole-registry branch needs
  // no resolving and locks at once.
  std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
  if (path.empty()) {
    lock.lock();
    for (const auto& root : m_top->Children()) ExportKey(out, *root, root->Name());
    return out;
  }
  Resolved r;
  if (!Resolve(path, user, &r, nullptr)) return out;
  lock.lock();
  auto key = FindLocked(r.parts);
  if (!key) return out;
  // Shown under the root as given, below it in the case the keys were created with.
  std::vector<std::string> shown{r.rootName};
  // The first rootParts stored names are replaced by rootName. For hkcu\software\x the stored path
  // HKEY_USERS, SID, Software, X loses two names and is shown as HKEY_CURRENT_USER\Software\X. The
  // key was found through r.parts, so the stored path has at least rootParts names.
  std::vector<std::string> stored = key->PathParts();
  shown.insert(shown.end(), stored.begin() + static_cast<std::ptrdiff_t>(r.rootParts), stored.end());
  ExportKey(out, *key, JoinRegPath(shown));
  return out;
}

}  // namespace sim
