// The profile manager's two stores: the suite database and the operating system's native
// WLAN profile store. Each holds profile records (3660 bytes) by name and type, a preferred
// list per kind in preference order, and, in the native store, custom user data per profile.
// Plain data: the owner (Wireless) locks around every use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/world/WifiRecords.h"

namespace sim {

// Profile types, also the list kinds and kind masks.
enum : std::uint32_t {
  kProfileUser = 1,
  kProfileKind2 = 2,
  kProfileSingleSignOn = 4,
  kProfileGroupPolicy = 16,
  kProfileIT = 128,
};

// A profile in readable fields. Record() builds the 3660-byte record; Entry() the 160-byte
// preferred-list entry. The list-only fields (hidden, the two auto-connect words) are not
// part of the record.
struct WifiProfile {
  std::string name;
  std::string ssid;
  std::string bssidText;          // "" or 12 hexadecimal digits
  std::uint32_t networkKind = 1;  // 1 or 2
  std::uint32_t authentication = 1;
  std::uint32_t encryption = 1;  // 1: none
  std::uint32_t profileType = kProfileUser;
  std::uint32_t is8021x = 0;
  std::uint32_t eapType = 0;
  std::uint32_t autoConnectAllowed = 1;  // record 3380
  std::uint32_t autoConnectBlocked = 0;  // record 3384
  std::uint32_t bandType = 0;            // record 3648
  // List-only fields.
  std::uint32_t hidden = 0;
  std::uint32_t listExcluded = 0;  // entry 152: must be 0 for automatic connection
  std::uint32_t listEnabled = 1;   // entry 156: must be non-zero for automatic connection
  // Any other bytes of the record, written last: {offset, bytes}.
  std::vector<std::pair<std::size_t, wifirec::Bytes>> raw;
  // Words of the preferred-list entry that differ from what the record gives, written last
  // into every entry built for it: {offset, value}.
  std::vector<std::pair<std::size_t, std::uint32_t>> entryWords;

  wifirec::Bytes Record() const;
  // The readable fields of a record (list-only fields keep their defaults); raw is empty.
  static WifiProfile FromRecord(const wifirec::Bytes& record);
};

enum class ProfileStoreId : std::uint32_t { Suite = 0, Native = 1 };

class WifiProfileStore {
 public:
  struct Stored {
    std::string name;
    std::uint32_t type = 0;
    wifirec::Bytes record;  // 3660 bytes
    std::uint32_t hidden = 0, listExcluded = 0, listEnabled = 1;
    std::vector<std::pair<std::size_t, std::uint32_t>> entryWords;
    std::optional<wifirec::Bytes> customUserData;
  };

  // Adds or overwrites a profile of that name and type; a new one goes to the end of the
  // preferred list of its kind, an overwritten one keeps its place (and its custom data).
  void Put(const WifiProfile& profile);
  void PutRecord(const wifirec::Bytes& record, std::uint32_t type);
  // typeMask selects the types that match (0: any type).
  const Stored* Find(const std::string& name, std::uint32_t typeMask) const;
  Stored* Find(const std::string& name, std::uint32_t typeMask);
  bool Erase(const std::string& name, std::uint32_t typeMask);
  void Clear();

  std::vector<const Stored*> All() const;  // in order of kind, then list order
  // The preferred-list entries of the kinds in mask: kinds in ascending order, each in its
  // list order.
  std::vector<wifirec::Bytes> PreferredEntries(std::uint32_t kindMask) const;
  std::vector<std::string> PreferredNames(std::uint32_t kind) const;
  // Puts the named profiles of the kinds in mask first, in the given order; the others of
  // those kinds follow in their previous order. Unknown names are skipped.
  void SetPreferredOrder(std::uint32_t kindMask, const std::vector<std::string>& names);

  static wifirec::Bytes EntryOf(const Stored& stored);

 private:
  std::map<std::uint32_t, std::vector<Stored>> byKind_;  // kind -> profiles in list order
};

}  // namespace sim
