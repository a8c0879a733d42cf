// Numbered settings, the profile manager's stores and brackets, and the memory handed out.
#include <algorithm>
#include <cstring>

#include "sim/world/Wireless.h"

namespace sim {

using namespace wifirec;

// ---- settings ---------------------------------------------------------------------------

void Wireless::SetSetting(std::uint32_t id, std::uint32_t value) {
  std::lock_guard lock(mu_);
  machine_.dwords[id] = value;
}
void Wireless::SetPolicy(std::uint32_t id, std::uint32_t value) {
  std::lock_guard lock(mu_);
  machine_.policies[id] = value;
}
void Wireless::SetSettingString(std::uint32_t id, std::string text) {
  std::lock_guard lock(mu_);
  machine_.strings[id] = std::move(text);
}
void Wireless::SetUserSetting(const std::string& user, std::uint32_t id, std::uint32_t value) {
  std::lock_guard lock(mu_);
  users_[user].dwords[id] = value;
}
void Wireless::SetUserSettingString(const std::string& user, std::uint32_t id, std::string text) {
  std::lock_guard lock(mu_);
  users_[user].strings[id] = std::move(text);
}

// With a user named, only that user's value goes, and a machine value of the same id shows through
// again. With an empty user the machine's value goes, while the values of named users stay.
void Wireless::EraseSetting(SettingKind kind, std::uint32_t id, const std::string& user) {
  std::lock_guard lock(mu_);
  auto erase = [&](SettingTable& t) {
    switch (kind) {
      case SettingKind::Dword:
        t.dwords.erase(id);
        break;
      case SettingKind::Policy:
        t.policies.erase(id);
        break;
      case SettingKind::String:
        t.strings.erase(id);
        break;
    }
  };
  if (user.empty()) erase(machine_);
  auto it = users_.find(user);
  if (it != users_.end()) erase(it->second);
}

namespace {
// The user's value wins over the machine's, and nullopt means that neither has one. A stored 0 or
// empty text still counts as a value, so a user's 0 hides a machine's 1.
template <typename Map>
auto Lookup(const Map& userMap, const Map& machineMap, std::uint32_t id) -> std::optional<typename Map::mapped_type> {
  if (auto it = userMap.find(id); it != userMap.end()) return it->second;
  if (auto it = machineMap.find(id); it != machineMap.end()) return it->second;
  return std::nullopt;
}
}  // namespace

std::optional<std::uint32_t> Wireless::SettingDword(std::uint32_t id, const std::string& user) const {
  std::lock_guard lock(mu_);
  // An unknown user reads from this empty table and so falls through to the machine's values.
  // Indexing users_ instead would add an entry, which a const method cannot do.
  static const SettingTable kNone;
  auto it = users_.find(user);
  return Lookup((it != users_.end() ? it->second : kNone).dwords, machine_.dwords, id);
}
// Works as SettingDword does, but on the policies table: an id set as a plain setting is not found
// here, nor the other way round.
std::optional<std::uint32_t> Wireless::PolicyDword(std::uint32_t id, const std::string& user) const {
  std::lock_guard lock(mu_);
  static const SettingTable kNone;
  auto it = users_.find(user);
  return Lookup((it != users_.end() ? it->second : kNone).policies, machine_.policies, id);
}
std::optional<std::string> Wireless::SettingString(std::uint32_t id, const std::string& user) const {
  std::lock_guard lock(mu_);
  static const SettingTable kNone;
  auto it = users_.find(user);
  return Lookup((it != users_.end() ? it->second : kNone).strings, machine_.strings, id);
}

// ---- profile manager ----------------------------------------------------------------------

void Wireless::PutProfile(ProfileStoreId store, const WifiProfile& profile) {
  {
    // The lock covers only the store change. TellNative takes mu_ itself and then runs the
    // observer, so it has to come after this block.
    std::lock_guard lock(mu_);
    (store == ProfileStoreId::Suite ? suite_ : native_).Put(profile);
  }
  if (store == ProfileStoreId::Native)
    TellNative({NativeChange{NativeChange::Kind::ProfilesChanged, 0, profile.name, {}}});
}

// The observer hears of a deletion only if something was erased from the native store. A name that
// matches nothing gives false and no notice.
bool Wireless::DeleteProfile(ProfileStoreId store, const std::string& name, std::uint32_t typeMask) {
  bool erased;
  {
    std::lock_guard lock(mu_);
    erased = (store == ProfileStoreId::Suite ? suite_ : native_).Erase(name, typeMask);
  }
  if (erased && store == ProfileStoreId::Native) {
    TellNative({NativeChange{NativeChange::Kind::ProfilesChanged, 0, name, {}}});
  }
  return erased;
}

// The caller holds mu_. Sorting by name and record takes the list order out of the result, so two
// snapshots compare equal when only the preference order differs. Custom data and the list-only
// fields are left out for the same reason.
std::vector<std::pair<std::string, Bytes>> Wireless::NativeProfilesLocked() const {
  std::vector<std::pair<std::string, Bytes>> profiles;
  for (const WifiProfileStore::Stored* s : native_.All()) profiles.emplace_back(s->name, s->record);
  std::sort(profiles.begin(), profiles.end());
  return profiles;
}

std::optional<Bytes> Wireless::ProfileRecord(ProfileStoreId store, const std::string& name,
                                             std::uint32_t typeMask) const {
  std::lock_guard lock(mu_);
  const WifiProfileStore::Stored* s = (store == ProfileStoreId::Suite ? suite_ : native_).Find(name, typeMask);
  if (s == nullptr) return std::nullopt;
  return s->record;
}

std::vector<std::string> Wireless::PreferredNames(ProfileStoreId store, std::uint32_t kind) const {
  std::lock_guard lock(mu_);
  return (store == ProfileStoreId::Suite ? suite_ : native_).PreferredNames(kind);
}

// Looks in the native store only, under any profile type. The result is nullopt both for an
// unknown profile and for one that has no custom data.
std::optional<Bytes> Wireless::CustomUserData(const std::string& name) const {
  std::lock_guard lock(mu_);
  const WifiProfileStore::Stored* s = native_.Find(name, 0);
  if (s == nullptr) return std::nullopt;
  return s->customUserData;
}

// Runs without mu_, because Host() takes the lock itself and the host's answer may take a while or
// lead back into this object.
bool Wireless::BeforeStoreWrite(ProfileStoreId store, const std::string& profile) {
  return Host().BeforeStoreWrite(store == ProfileStoreId::Suite ? "suite" : "native", profile);
}

// fn works directly on the store while mu_ is held, so it should use the reference only during the
// call and leave anything that takes the lock until afterwards.
void Wireless::WithStore(ProfileStoreId store, const std::function<void(WifiProfileStore&)>& fn) {
  if (store == ProfileStoreId::Suite) {
    std::lock_guard lock(mu_);
    fn(suite_);
    return;
  }
  // Only a change of the profiles themselves is news to the native service (not their order
  // or custom data).
  bool changed;
  {
    std::lock_guard lock(mu_);
    // Both snapshots and fn share one hold of the lock, so a difference can only come from fn.
    // They compare by content: a profile removed and put back with the same bytes is no change.
    const auto before = NativeProfilesLocked();
    fn(native_);
    changed = NativeProfilesLocked() != before;
  }
  // One notice covers the whole call, however many profiles changed, and so its profile name is
  // empty.
  if (changed) TellNative({NativeChange{NativeChange::Kind::ProfilesChanged, 0, {}, {}}});
}

void Wireless::WithStore(ProfileStoreId store, const std::function<void(const WifiProfileStore&)>& fn) const {
  std::lock_guard lock(mu_);
  fn(store == ProfileStoreId::Suite ? suite_ : native_);
}

// Opens nest per thread, and only the outermost one selects the suite store. After open,
// SelectStore(Native), open, the depth is 2 and the native store is still selected.
void Wireless::OpenProfMgr(std::uint32_t tid) {
  std::lock_guard lock(mu_);
  ProfMgrSession& s = sessions_[tid];
  if (s.depth++ == 0) s.store = ProfileStoreId::Suite;
}

bool Wireless::CloseProfMgr(std::uint32_t tid) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(tid);
  if (it == sessions_.end()) return false;
  // The entry goes with the last close, so the next open of this thread starts at the suite store
  // again. An inner close only lowers the depth and does not bring back an earlier selection.
  if (--it->second.depth <= 0) sessions_.erase(it);
  return true;
}

// Fails when the thread has no open session, since the choice lives in the session and is shared
// by all its nested opens.
bool Wireless::SelectStore(std::uint32_t tid, ProfileStoreId store) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(tid);
  if (it == sessions_.end()) return false;
  it->second.store = store;
  return true;
}

std::optional<Wireless::ProfMgrSession> Wireless::Session(std::uint32_t tid) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(tid);
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

std::size_t Wireless::OpenProfMgrSessions() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

// Every adapter gets the record as its last applied profile, cut or zero-filled to 3660 bytes so
// that fixed offsets can be read from it.
void Wireless::SetLastProfile(const Bytes& record) {
  std::lock_guard lock(mu_);
  Bytes r = record;
  r.resize(kProfileRecordSize, 0);
  for (auto& a : adapters_) a.lastApplied = r;
}

// ---- memory -----------------------------------------------------------------------------

void* Wireless::Hand(const Bytes& data, const std::string& library, const std::string& what) {
  // At least 4 bytes, so that an empty result still gives the caller a readable count of 0 and a
  // distinct address to free.
  std::size_t size = std::max<std::size_t>(data.size(), 4);
  auto bytes = std::make_unique<std::uint8_t[]>(size);
  std::memset(bytes.get(), 0, size);
  if (!data.empty()) std::memcpy(bytes.get(), data.data(), data.size());
  void* p = bytes.get();
  std::lock_guard lock(mu_);
  // Moving the unique_ptr does not move the bytes, so p stays valid as both the key and the
  // caller's pointer. The block is owned here until Free, EndProcess or a reset drops it.
  blocks_[p] = Block{std::move(bytes), MemoryBlock{p, size, library, what}};
  return p;
}

// Looks the pointer up before touching the memory, so an unknown pointer, or one already freed, is
// only recorded as an error and refused.
bool Wireless::Free(const void* p, const std::string& library) {
  std::lock_guard lock(mu_);
  auto it = blocks_.find(p);
  if (it == blocks_.end()) {
    memoryErrors_.push_back(library + ": free of unknown memory");
    return false;
  }
  // Freeing through another library is recorded but still carried out and answered with true, so
  // the block does not also show up as outstanding.
  if (it->second.info.library != library)
    memoryErrors_.push_back(library + ": free of " + it->second.info.what + " of " + it->second.info.library);
  // Lists may hold key material.
  Wipe(it->second.bytes.get(), it->second.info.size);
  blocks_.erase(it);
  return true;
}

// Describes the blocks handed out and not yet freed. The copies hold the address, size and origin,
// not the bytes, and their pointers do not keep the memory alive.
std::vector<MemoryBlock> Wireless::Outstanding() const {
  std::lock_guard lock(mu_);
  std::vector<MemoryBlock> out;
  for (const auto& [p, b] : blocks_) out.push_back(b.info);
  return out;
}

std::vector<std::string> Wireless::MemoryErrors() const {
  std::lock_guard lock(mu_);
  return memoryErrors_;
}

}  // namespace sim
