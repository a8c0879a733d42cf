/*
 * Converts profiles between readable fields and fixed-size records, and keeps the stored records
 * in one ordered list per kind. Records go in through Put or PutRecord, are looked up by name and
 * type mask, and come out as stored entries, names or preferred-list entries built on demand. The
 * order inside each list is the preference order, so overwriting keeps a profile's position and
 * only SetPreferredOrder rearranges it.
 */
#include "sim/world/WifiProfiles.h"

#include <algorithm>

namespace sim {

using namespace wifirec;

// Starts from zeros, so bytes that no field covers stay 0. PutText keeps room for a NUL, which
// cuts the name to 63 characters and the SSID to 32.
Bytes WifiProfile::Record() const {
  Bytes r(kProfileRecordSize, 0);
  PutText(r, profile::kName, profile::kNameSize, name);
  PutText(r, profile::kSsid, profile::kSsidSize, ssid);
  PutText(r, profile::kBssid, profile::kBssidSize, bssidText);
  Put32(r, profile::kNetworkKind, networkKind);
  Put32(r, profile::kAuthentication, authentication);
  Put32(r, profile::kEncryption, encryption);
  Put32(r, profile::kProfileType, profileType);
  Put32(r, profile::k8021x, is8021x);
  Put32(r, profile::kEapType, eapType);
  Put32(r, profile::kAutoConnectAllowed, autoConnectAllowed);
  Put32(r, profile::kAutoConnectBlocked, autoConnectBlocked);
  Put32(r, profile::kBandType, bandType);
  // Written last so that raw bytes can override the named fields. Bytes past the end are cut: 10
  // bytes at offset 3656 write only the 4 that fit, and an offset of 3660 or more is skipped.
  for (const auto& [offset, bytes] : raw) {
    if (offset >= r.size()) continue;
    std::copy_n(bytes.begin(), std::min(bytes.size(), r.size() - offset), r.begin() + static_cast<long>(offset));
  }
  return r;
}

WifiProfile WifiProfile::FromRecord(const Bytes& r) {
  WifiProfile p;
  p.name = GetText(r, profile::kName, profile::kNameSize);
  p.ssid = GetText(r, profile::kSsid, profile::kSsidSize);
  p.bssidText = GetText(r, profile::kBssid, profile::kBssidSize);
  p.networkKind = Get32(r, profile::kNetworkKind);
  p.authentication = Get32(r, profile::kAuthentication);
  p.encryption = Get32(r, profile::kEncryption);
  p.profileType = Get32(r, profile::kProfileType);
  p.is8021x = Get32(r, profile::k8021x);
  p.eapType = Get32(r, profile::kEapType);
  p.autoConnectAllowed = Get32(r, profile::kAutoConnectAllowed);
  p.autoConnectBlocked = Get32(r, profile::kAutoConnectBlocked);
  p.bandType = Get32(r, profile::kBandType);
  return p;
}

namespace {
// Mask 0 accepts any type; otherwise one shared bit is enough. Mask 129 accepts types 1 and 128
// but not 2.
bool TypeMatches(std::uint32_t type, std::uint32_t mask) { return mask == 0 || (type & mask) != 0; }
}  // namespace

// The record has no place for the list-only fields, so they are set on the stored entry in a
// second step. PutRecord alone leaves them at their defaults for a new profile and unchanged for
// an existing one.
void WifiProfileStore::Put(const WifiProfile& p) {
  PutRecord(p.Record(), p.profileType);
  if (Stored* s = Find(p.name, p.profileType)) {
    s->hidden = p.hidden;
    s->listExcluded = p.listExcluded;
    s->listEnabled = p.listEnabled;
    s->entryWords = p.entryWords;
  }
}

void WifiProfileStore::PutRecord(const Bytes& record, std::uint32_t type) {
  Bytes r = record;
  r.resize(kProfileRecordSize, 0);
  std::string name = GetText(r, profile::kName, profile::kNameSize);
  // Type 0 means the caller leaves the choice to the record's own type field.
  if (type == 0) type = Get32(r, profile::kProfileType);
  auto& list = byKind_[type];
  for (auto& s : list) {
    if (s.name == name) {
      s.record = std::move(r);
      return;
    }
  }
  Stored s;
  s.name = name;
  s.type = type;
  s.record = std::move(r);
  list.push_back(std::move(s));
}

// Kinds are searched in ascending order, so a name stored under types 1 and 128 gives the type 1
// profile for mask 0. The pointer leads into a list and must not be used after that list changes.
const WifiProfileStore::Stored* WifiProfileStore::Find(const std::string& name, std::uint32_t mask) const {
  for (const auto& [kind, list] : byKind_) {
    if (!TypeMatches(kind, mask)) continue;
    for (const auto& s : list)
      if (s.name == name) return &s;
  }
  return nullptr;
}

WifiProfileStore::Stored* WifiProfileStore::Find(const std::string& name, std::uint32_t mask) {
  // Reuses the const search; casting the result back is sound because this object itself is not
  // const.
  return const_cast<Stored*>(static_cast<const WifiProfileStore*>(this)->Find(name, mask));
}

// Removes the name from every matching kind, not just the first as Find would return it. The
// result is true if at least one profile went.
bool WifiProfileStore::Erase(const std::string& name, std::uint32_t mask) {
  bool erased = false;
  for (auto& [kind, list] : byKind_) {
    if (!TypeMatches(kind, mask)) continue;
    auto it = std::remove_if(list.begin(), list.end(), [&](const Stored& s) { return s.name == name; });
    if (it != list.end()) {
      for (auto w = it; w != list.end(); ++w) Wipe(w->record.data(), w->record.size());
      list.erase(it, list.end());
      erased = true;
    }
  }
  return erased;
}

void WifiProfileStore::Clear() {
  for (auto& [kind, list] : byKind_)
    for (auto& s : list) Wipe(s.record.data(), s.record.size());
  byKind_.clear();
}

// The pointers lead into the lists and hold only until the store is next changed.
std::vector<const WifiProfileStore::Stored*> WifiProfileStore::All() const {
  std::vector<const Stored*> out;
  for (const auto& [kind, list] : byKind_)
    for (const auto& s : list) out.push_back(&s);
  return out;
}

Bytes WifiProfileStore::EntryOf(const Stored& s) {
  Bytes e(kPreferredEntrySize, 0);
  const Bytes& r = s.record;
  PutText(e, entry::kName, entry::kNameSize, s.name);
  PutText(e, entry::kSsid, entry::kSsidSize, GetText(r, profile::kSsid, profile::kSsidSize));
  PutText(e, entry::kBssid, entry::kBssidSize, GetText(r, profile::kBssid, profile::kBssidSize));
  Put32(e, entry::kHidden, s.hidden);
  Put32(e, entry::kNetworkKind, Get32(r, profile::kNetworkKind));
  Put32(e, entry::kEncryption, Get32(r, profile::kEncryption));
  Put32(e, entry::kAuthentication, Get32(r, profile::kAuthentication));
  Put32(e, entry::kEapType, Get32(r, profile::kEapType));
  // Taken from the list the profile is filed under, not from its record: PutRecord with an
  // explicit type can make the two differ.
  Put32(e, entry::kProfileType, s.type);
  Put32(e, entry::k8021x, Get32(r, profile::k8021x));
  Put32(e, entry::kAutoConnectExcluded, s.listExcluded);
  Put32(e, entry::kAutoConnectEnabled, s.listEnabled);
  // Applied last, so these words win over the values above. Put32 ignores an offset above 156,
  // where four bytes no longer fit.
  for (const auto& [offset, value] : s.entryWords) Put32(e, offset, value);
  return e;
}

std::vector<Bytes> WifiProfileStore::PreferredEntries(std::uint32_t mask) const {
  std::vector<Bytes> out;
  for (const auto& [kind, list] : byKind_) {
    // Unlike in Find, mask 0 selects no kind here.
    if ((kind & mask) == 0) continue;
    for (const auto& s : list) out.push_back(EntryOf(s));
  }
  return out;
}

// Takes one exact kind, not a mask: 3 does not join the lists of 1 and 2.
std::vector<std::string> WifiProfileStore::PreferredNames(std::uint32_t kind) const {
  std::vector<std::string> out;
  auto it = byKind_.find(kind);
  if (it != byKind_.end())
    for (const auto& s : it->second) out.push_back(s.name);
  return out;
}

void WifiProfileStore::SetPreferredOrder(std::uint32_t mask, const std::vector<std::string>& names) {
  for (auto& [kind, list] : byKind_) {
    if ((kind & mask) == 0) continue;
    std::vector<Stored> reordered;
    for (const auto& n : names) {
      auto it = std::find_if(list.begin(), list.end(), [&](const Stored& s) { return s.name == n; });
      if (it == list.end()) continue;
      reordered.push_back(std::move(*it));
      // Removing the entry makes a repeated name in the request find nothing the second time, and
      // leaves the unnamed profiles in their old order. A list A, B, C with the request C, X, A
      // becomes C, A, B.
      list.erase(it);
    }
    for (auto& s : list) reordered.push_back(std::move(s));
    list = std::move(reordered);
  }
}

}  // namespace sim
