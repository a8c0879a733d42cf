// The registry's tree of keys and values. Names are case-insensitive and keep the case they
// were created with; subkeys are kept in case-insensitive name order, values in creation order.
// No locking here: the Registry that owns the tree serialises every use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct RegValue {
  std::string name;  // "" is the default value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

class RegKey {
 public:
  explicit RegKey(std::string name, RegKey* parent = nullptr) : m_name(std::move(name)), m_parent(parent) {}

  const std::string& Name() const { return m_name; }
  RegKey* Parent() const { return m_parent; }
  bool Deleted() const { return m_deleted; }
  std::uint64_t LastWrite() const { return m_lastWrite; }
  void Touch(std::uint64_t fileTime) { m_lastWrite = fileTime; }

  std::shared_ptr<RegKey> Child(std::string_view name) const;
  // The child of that name, created if missing (*created tells which).
  std::shared_ptr<RegKey> CreateChild(std::string_view name, bool* created = nullptr);
  // Detaches the child and marks it and everything below it deleted; false if missing.
  bool RemoveChild(std::string_view name);
  // Removes every value and subkey (subkeys are marked deleted).
  void Clear();
  // Subkeys in case-insensitive name order.
  std::vector<std::shared_ptr<RegKey>> Children() const;
  std::size_t ChildCount() const { return m_children.size(); }
  // Subkey `index` of that order (null past the end). Enumerating every subkey by index
  // costs time linear in their number, as on Windows.
  std::shared_ptr<RegKey> ChildAt(std::size_t index) const;

  const RegValue* FindValue(std::string_view name) const;
  void SetValue(std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data);
  bool DeleteValue(std::string_view name);
  const std::vector<RegValue>& Values() const { return m_values; }

  // Names from the top of the tree down to this key (the invisible top excluded).
  std::vector<std::string> PathParts() const;

 private:
  static void MarkDeleted(RegKey& key);

  std::string m_name;
  RegKey* m_parent;  // null at the top and once deleted
  bool m_deleted = false;
  std::uint64_t m_lastWrite = 0;
  std::map<std::string, std::shared_ptr<RegKey>> m_children;  // by upper-cased name
  // m_children in order, made again after a change; guarded like the tree itself.
  mutable std::vector<std::shared_ptr<RegKey>> m_order;
  mutable bool m_orderValid = false;
  std::vector<RegValue> m_values;
};

// The roots a full path may start with (long or short form, any case).
enum class RegRoot { LocalMachine, Users, CurrentUser, ClassesRoot };
bool ParseRegRoot(std::string_view token, RegRoot* root);

std::string RegUpper(std::string_view text);
bool RegNamesEqual(std::string_view a, std::string_view b);
// Splits "A\\B\\C" into its names; empty names (doubled or edge backslashes) are skipped.
std::vector<std::string> SplitRegPath(std::string_view path);
std::string JoinRegPath(const std::vector<std::string>& parts);

// Short readable form of a value's data for the journal: dword:0000002a, "text", hex:01,02, ...
std::string FormatRegData(std::uint32_t type, const std::vector<std::uint8_t>& data);

}  // namespace sim
