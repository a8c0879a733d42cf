/*
 * Keeps an in-memory tree of named keys with typed values, plus the name, path and text helpers
 * around it. A key owns its subkeys through shared pointers in a map keyed by upper-cased name.
 * The link back to the parent is a raw pointer that is cleared on deletion, so a key still held
 * elsewhere can outlive its place in the tree. Adding or removing subkeys invalidates the cached
 * order that ChildAt serves from. FormatRegData stands apart from the tree and only turns value
 * bytes into text.
 */
#include "sim/world/RegTree.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {
constexpr std::uint32_t kRegNone = 0, kRegSz = 1, kRegExpandSz = 2, kRegDword = 4, kRegMultiSz = 7, kRegQword = 11;
constexpr std::size_t kJournalBytes = 64;  // binary data shown in full up to this size
}  // namespace

std::string RegUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change, so the length stays the same and the bytes of non-ASCII UTF-8
    // characters pass through: é and É remain different names.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool ParseRegRoot(std::string_view token, RegRoot* root) {
  static const struct {
    const char* name;
    RegRoot root;
  } kRoots[] = {{"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine},
                {"HKLM", RegRoot::LocalMachine},
                {"HKEY_USERS", RegRoot::Users},
                {"HKU", RegRoot::Users},
                {"HKEY_CURRENT_USER", RegRoot::CurrentUser},
                {"HKCU", RegRoot::CurrentUser},
                {"HKEY_CLASSES_ROOT", RegRoot::ClassesRoot},
                {"HKCR", RegRoot::ClassesRoot}};
  // The whole token must match, so HKLMX is refused, and *root is left untouched on failure.
  std::string upper = RegUpper(token);
  for (const auto& r : kRoots) {
    if (upper == r.name) {
      *root = r.root;
      return true;
    }
  }
  return false;
}

bool RegNamesEqual(std::string_view a, std::string_view b) {
  // RegUpper keeps the length, so differing sizes settle the answer without building two strings.
  return a.size() == b.size() && RegUpper(a) == RegUpper(b);
}

std::vector<std::string> SplitRegPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // A doubled backslash gives an empty piece: in A, two backslashes, B the second search starts
  // and ends at 2, so nothing is added. After the last name start becomes size + 1, which ends the
  // loop.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinRegPath(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

std::shared_ptr<RegKey> RegKey::Child(std::string_view name) const {
  auto it = m_children.find(RegUpper(name));
  return it == m_children.end() ? nullptr : it->second;
}

std::shared_ptr<RegKey> RegKey::CreateChild(std::string_view name, bool* created) {
  // operator[] inserts a null slot for a new name, so a null slot means the key was missing. It
  // must be filled here because other methods dereference children without a null check.
  auto& slot = m_children[RegUpper(name)];
  if (created) *created = !slot;
  if (!slot) {
    slot = std::make_shared<RegKey>(std::string(name), this);
    m_orderValid = false;
  }
  return slot;
}

// Recurses before clearing the map, which may hold the last reference to a child. The parent
// pointer is cleared because a key held outside the tree may outlive its parent; such a key stays
// a valid but empty object.
void RegKey::MarkDeleted(RegKey& key) {
  key.m_deleted = true;
  key.m_parent = nullptr;
  for (auto& [upper, child] : key.m_children) MarkDeleted(*child);
  key.m_children.clear();
  key.m_order.clear();
  key.m_orderValid = false;
  key.m_values.clear();
}

bool RegKey::RemoveChild(std::string_view name) {
  auto it = m_children.find(RegUpper(name));
  if (it == m_children.end()) return false;
  // This copy keeps the child alive once erase drops the map's reference, so MarkDeleted still has
  // an object to work on.
  std::shared_ptr<RegKey> child = it->second;
  m_children.erase(it);
  m_orderValid = false;
  MarkDeleted(*child);
  return true;
}

void RegKey::Clear() {
  for (auto& [upper, child] : m_children) MarkDeleted(*child);
  m_children.clear();
  m_order.clear();
  m_orderValid = false;
  m_values.clear();
}

std::shared_ptr<RegKey> RegKey::ChildAt(std::size_t index) const {
  // Rebuilt only after a change, so walking the indexes copies the map once instead of stepping
  // through it for each index. Adding or removing a subkey between calls can shift what an index
  // refers to.
  if (!m_orderValid) {
    m_order = Children();
    m_orderValid = true;
  }
  return index < m_order.size() ? m_order[index] : nullptr;
}

std::vector<std::shared_ptr<RegKey>> RegKey::Children() const {
  std::vector<std::shared_ptr<RegKey>> out;
  out.reserve(m_children.size());
  for (const auto& [upper, child] : m_children) out.push_back(child);
  return out;
}

// The result points into m_values, so a later SetValue, DeleteValue or Clear on this key can
// invalidate it.
const RegValue* RegKey::FindValue(std::string_view name) const {
  auto it =
      std::find_if(m_values.begin(), m_values.end(), [&](const RegValue& v) { return RegNamesEqual(v.name, name); });
  return it == m_values.end() ? nullptr : &*it;
}

void RegKey::SetValue(std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data) {
  auto it =
      std::find_if(m_values.begin(), m_values.end(), [&](const RegValue& v) { return RegNamesEqual(v.name, name); });
  if (it == m_values.end()) {
    m_values.push_back(RegValue{std::string(name), type, std::move(data)});
  } else {
    // The name keeps the case it was created with, as on Windows.
    it->type = type;
    it->data = std::move(data);
  }
}

bool RegKey::DeleteValue(std::string_view name) {
  auto it =
      std::find_if(m_values.begin(), m_values.end(), [&](const RegValue& v) { return RegNamesEqual(v.name, name); });
  if (it == m_values.end()) return false;
  // erase closes the gap without reordering, which keeps the remaining values in creation order.
  m_values.erase(it);
  return true;
}

std::vector<std::string> RegKey::PathParts() const {
  std::vector<std::string> parts;
  // The top has no parent, so the loop stops before adding its name. A deleted key has no parent
  // either and yields an empty list.
  for (const RegKey* key = this; key && key->m_parent; key = key->m_parent) parts.push_back(key->m_name);
  std::reverse(parts.begin(), parts.end());
  return parts;
}

namespace {

std::string HexBytes(const std::vector<std::uint8_t>& data, std::size_t limit) {
  std::string out;
  char byte[4];
  std::size_t shown = std::min(limit, data.size());
  for (std::size_t i = 0; i < shown; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    if (i) out += ',';
    out += byte;
  }
  // The total is given only when bytes were left out: 70 bytes with a limit of 64 show 64 pairs
  // and then ",... (70 bytes)".
  if (shown < data.size()) out += ",... (" + std::to_string(data.size()) + " bytes)";
  return out;
}

// Strings as the A functions see them: bytes up to the first terminator.
std::string AsText(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t* next) {
  std::size_t end = from;
  while (end < data.size() && data[end] != 0) ++end;
  // Without a terminator this is one more than the size, so a caller must compare it with the size
  // before reading on.
  if (next) *next = end + 1;
  return std::string(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

std::string FormatRegData(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  char buf[32];
  switch (type) {
    case kRegDword:
      if (data.size() == 4) {
        // The low byte comes first: 2a 00 00 00 gives dword:0000002a. The top byte is cast before
        // the shift because a promoted int could be shifted into its sign bit.
        std::uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        return buf;
      }
      // A DWORD of another size is shown raw, such as hex(4):01,02 for two bytes.
      break;
    case kRegQword:
      if (data.size() == 8) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | data[static_cast<std::size_t>(i)];
        std::snprintf(buf, sizeof buf, "qword:%016llx", static_cast<unsigned long long>(v));
        return buf;
      }
      break;
    case kRegSz:
      return "\"" + AsText(data, 0, nullptr) + "\"";
    case kRegExpandSz:
      return "expand:\"" + AsText(data, 0, nullptr) + "\"";
    case kRegMultiSz: {
      std::string out = "multi:";
      std::size_t at = 0;
      bool first = true;
      // For the bytes of a, 0, b, 0, 0 the position goes 0, 2, 4; the zero at 4 ends the list and
      // the result is multi:"a","b".
      while (at < data.size() && data[at] != 0) {
        if (!first) out += ',';
        out += "\"" + AsText(data, at, &at) + "\"";
        first = false;
      }
      return out;
    }
    case kRegNone:
      return "hex(0):" + HexBytes(data, kJournalBytes);
    default:
      break;
  }
  if (type == 3) return "hex:" + HexBytes(data, kJournalBytes);
  // The type is printed in hex, so a QWORD that is not 8 bytes long, type 11, starts with hex(b):.
  std::snprintf(buf, sizeof buf, "hex(%x):", type);
  return buf + HexBytes(data, kJournalBytes);
}

}  // namespace sim
