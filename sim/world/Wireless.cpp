/*
 * Models the wireless side of the machine: adapters and their connections, the networks in range,
 * and logs of requests. Callers change this state through methods that hold mu_, and read it back
 * as copies or as byte blocks laid out by the offsets in WifiRecords.h. Connection changes are
 * worked out under the lock and told to the native observer after it is released. Reset puts the
 * model back to its starting state, while EndProcess drops only what belonged to the process.
 */
#include "sim/world/Wireless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace sim {

using namespace wifirec;

std::string BssidText(const Bssid& b) {
  // Twelve hexadecimal digits and the closing NUL. The bytes 0, 26, 43, 60, 77, 94 give
  // "001A2B3C4D5E", the form without separators that WifiProfile's bssidText uses.
  char s[13];
  std::snprintf(s, sizeof s, "%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
  return s;
}

// The default wait polls in real time and has no time limit, so done must become true through
// another thread. A host with a virtual clock overrides it, since sleeping here would not move
// that clock.
void WirelessHost::WaitUntil(const std::function<bool()>& done, const std::string&) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// No lock is needed here, as no other thread can know the object yet.
Wireless::Wireless() { ResetLocked(); }
Wireless::~Wireless() = default;

void Wireless::Reset() {
  {
    std::lock_guard lock(mu_);
    ResetLocked();
    // A delivery of the old world never ends (its thread is parked): it holds nobody back.
    ++deliveryEpoch_;
    delivering_ = 0;
  }
  // The trace store has its own lock, so it is reset after mu_ is released.
  traces_.Reset();
}

// Callbacks, profile manager sessions and handed-out memory end with the process. Adapters,
// networks, profiles, settings and the request logs stay for the next one.
void Wireless::EndProcess() {
  std::lock_guard lock(mu_);
  callbacks_.clear();
  sessions_.clear();
  // Releases the memory of every block still held, without recording an error, so pointers from
  // Hand are invalid from here on.
  blocks_.clear();
  ++deliveryEpoch_;
  delivering_ = 0;
}

// The caller holds mu_, or is the constructor. The host and the native observer are kept: they are
// wired up from outside and are not part of the simulated state.
void Wireless::ResetLocked() {
  // Counts up instead of going back to a start value, so that a value noted before the reset
  // differs from the current one.
  ++generation_;
  adapters_.clear();
  // A fresh world has one adapter with default fields, not an empty list. A test that wants none
  // calls ClearAdapters.
  adapters_.push_back(WifiAdapter{});
  adapterListNull_ = false;
  adapterListCount_.reset();
  opened_.clear();
  networks_.clear();
  activeScans_.clear();
  defaultBehaviour_ = ApplyBehaviour{};
  behaviours_.clear();
  applied_.clear();
  applySeq_.clear();
  callbacks_.clear();
  raised_.clear();
  autoApply_.clear();
  icProfileList_.clear();
  assetTrack_.clear();
  machine_ = SettingTable{};
  users_.clear();
  suite_.Clear();
  native_.Clear();
  sessions_.clear();
  blocks_.clear();
  memoryErrors_.clear();
}

void Wireless::SetHost(WirelessHost* host) {
  std::lock_guard lock(mu_);
  host_ = host;
}

// Only the pointer is read under the lock, and the host is then used without it, so a host that
// was set must outlive its use. Setting null brings back the default host.
WirelessHost& Wireless::Host() {
  WirelessHost* h;
  {
    std::lock_guard lock(mu_);
    h = host_;
  }
  return h != nullptr ? *h : DefaultWirelessHost();
}

// ---- adapters ---------------------------------------------------------------------------

WifiAdapter* Wireless::FindAdapter(std::uint32_t id) {
  // The pointer leads into the vector, so it holds only while mu_ is held and until an adapter is
  // added or removed.
  for (auto& a : adapters_)
    if (a.id == id) return &a;
  return nullptr;
}
const WifiAdapter* Wireless::FindAdapter(std::uint32_t id) const {
  return const_cast<Wireless*>(this)->FindAdapter(id);
}

// An adapter with a known id is replaced as a whole, connection included, but keeps its place in
// the list. The native observer is not told.
void Wireless::AddAdapter(WifiAdapter adapter) {
  std::lock_guard lock(mu_);
  if (WifiAdapter* a = FindAdapter(adapter.id))
    *a = std::move(adapter);
  else
    adapters_.push_back(std::move(adapter));
}

bool Wireless::RemoveAdapter(std::uint32_t id) {
  std::lock_guard lock(mu_);
  auto it = std::remove_if(adapters_.begin(), adapters_.end(), [&](const WifiAdapter& a) { return a.id == id; });
  bool removed = it != adapters_.end();
  adapters_.erase(it, adapters_.end());
  ++applySeq_[id];  // an unanswered apply of the adapter is never answered
  return removed;
}

void Wireless::ClearAdapters() {
  std::lock_guard lock(mu_);
  // Must come before the clear, while the ids are still known. It cancels unanswered applies in
  // the same way as RemoveAdapter.
  for (const auto& a : adapters_) ++applySeq_[a.id];
  adapters_.clear();
}

std::optional<WifiAdapter> Wireless::Adapter(std::uint32_t id) const {
  std::lock_guard lock(mu_);
  const WifiAdapter* a = FindAdapter(id);
  if (a == nullptr) return std::nullopt;
  return *a;
}

std::vector<WifiAdapter> Wireless::Adapters() const {
  std::lock_guard lock(mu_);
  return adapters_;
}

// Saves copying the adapter with its records. read runs under mu_, and its reference must not be
// kept after it returns.
bool Wireless::ReadAdapter(std::uint32_t id, const std::function<void(const WifiAdapter&)>& read) const {
  std::lock_guard lock(mu_);
  const WifiAdapter* a = FindAdapter(id);
  if (a == nullptr) return false;
  read(*a);
  return true;
}

// change edits the adapter in place under mu_. A connection altered this way brings no notice to
// the native observer; SetConnected, SetDisconnected and Roam do that.
bool Wireless::UpdateAdapter(std::uint32_t id, const std::function<void(WifiAdapter&)>& change) {
  std::lock_guard lock(mu_);
  WifiAdapter* a = FindAdapter(id);
  if (a == nullptr) return false;
  change(*a);
  return true;
}

void Wireless::SetAdapterListNull(bool null) {
  std::lock_guard lock(mu_);
  adapterListNull_ = null;
}

void Wireless::SetAdapterListCount(std::optional<std::int32_t> count) {
  std::lock_guard lock(mu_);
  adapterListCount_ = count;
}

// The block is always full size: a 4-byte count and 20 entries of 1256 bytes, 4 + 20 * 1256 =
// 25124. The second adapter therefore starts at 4 + 1256 = 1260, and unused entries stay zero. A
// null list is reported through *null, with an empty block.
Bytes Wireless::AdapterListBlock(bool* null) const {
  std::lock_guard lock(mu_);
  if (null != nullptr) *null = adapterListNull_;
  if (adapterListNull_) return {};
  Bytes block(kAdapterListRequestSize, 0);
  // Adapters beyond the twentieth are left out, as their entries would run past the end of the
  // block.
  std::size_t n = std::min(adapters_.size(), kMaxAdapters);
  for (std::size_t i = 0; i < n; ++i) {
    const WifiAdapter& a = adapters_[i];
    std::uint8_t* e = block.data() + 4 + i * kAdapterEntrySize;
    // The raw bytes start behind the 4-byte id and are cut at the end of the entry. They go in
    // first so that the id, description and state written next win over them.
    if (!a.rawEntry.empty()) std::memcpy(e + 4, a.rawEntry.data(), std::min(a.rawEntry.size(), kAdapterEntrySize - 4));
    Put32(e, kAdapterEntrySize, adapter::kId, a.id);
    PutText(e, kAdapterEntrySize, adapter::kDescription, adapter::kDescriptionSize, a.description);
    Put32(e, kAdapterEntrySize, adapter::kState, a.stateWord);
  }
  // A set count replaces the real one without changing the entries. With one adapter and a count
  // of 5, the block says 5 and entries two to five are zero.
  std::int32_t count = adapterListCount_.value_or(static_cast<std::int32_t>(n));
  std::memcpy(block.data(), &count, 4);
  return block;
}

std::vector<std::uint32_t> Wireless::OpenedAdapters() const {
  std::lock_guard lock(mu_);
  return opened_.Snapshot();
}

void Wireless::NoteOpened(std::uint32_t id) {
  std::lock_guard lock(mu_);
  opened_.push_back(id);
}

// An unknown adapter gives nullopt, whereas a disconnected one still gives a full record with 0 in
// the connected field.
std::optional<Bytes> Wireless::ConnectionStatus(std::uint32_t id) const {
  std::lock_guard lock(mu_);
  const WifiAdapter* a = FindAdapter(id);
  if (a == nullptr) return std::nullopt;
  Bytes r(kConnectionStatusSize, 0);
  const WifiConnection& c = a->connection;
  Put32(r, connection::kConnected, c.connected ? 1 : 0);
  PutText(r, connection::kProfileName, connection::kProfileNameSize, c.profileName);
  PutText(r, connection::kSsid, connection::kSsidSize, c.ssid);
  Put32(r, connection::kWord116, c.word116);
  Put32(r, connection::kWord120, c.word120);
  return r;
}

bool Wireless::SetConnected(std::uint32_t id, const Bytes& record) {
  WifiConnection before, after;
  {
    std::lock_guard lock(mu_);
    WifiAdapter* a = FindAdapter(id);
    if (a == nullptr) return false;
    Bytes r = record;
    // Brings a short or overlong record to exactly 3660 bytes, so the stored current profile has
    // its full layout. Missing bytes read as zero.
    r.resize(kProfileRecordSize, 0);
    before = a->connection;
    a->connection.connected = true;
    a->connection.profileName = GetText(r, profile::kName, profile::kNameSize);
    a->connection.ssid = GetText(r, profile::kSsid, profile::kSsidSize);
    // The new connection starts with no access point chosen, and one left from the earlier
    // connection would be wrong. Roam fills it in.
    a->connection.bssid.reset();
    // The name and SSID have to be read before this line, since the move empties r.
    a->currentProfile = std::move(r);
    after = a->connection;
  }
  TellNative(ConnectionChanges(id, before, after));
  return true;
}

bool Wireless::SetDisconnected(std::uint32_t id) {
  WifiConnection before;
  {
    std::lock_guard lock(mu_);
    WifiAdapter* a = FindAdapter(id);
    if (a == nullptr) return false;
    // Taken before the fields are cleared, because the Disconnected notice carries the old profile
    // name and SSID. An adapter that was not connected gives no such notice.
    before = a->connection;
    a->connection.connected = false;
    a->connection.profileName.clear();
    a->connection.ssid.clear();
    a->connection.bssid.reset();
    a->currentProfile.reset();
  }
  TellNative(ConnectionChanges(id, before, WifiConnection{}));
  return true;
}

// Succeeds only for a connected adapter and an access point in range that carries the same SSID. A
// hidden network counts, and roaming to the present access point is announced again.
bool Wireless::Roam(std::uint32_t id, const Bssid& bssid) {
  NativeChange change;
  {
    std::lock_guard lock(mu_);
    WifiAdapter* a = FindAdapter(id);
    if (a == nullptr || !a->connection.connected) return false;
    bool inRange = false;
    for (const InRangeNetwork& n : networks_) {
      if (n.network.ssid == a->connection.ssid && n.network.bssid == bssid) inRange = true;
    }
    if (!inRange) return false;
    a->connection.bssid = bssid;
    // Filled in under the lock, so the notice describes the connection that roamed even if another
    // thread changes it before the observer runs.
    change = NativeChange{NativeChange::Kind::Roamed, id, a->connection.profileName, a->connection.ssid};
  }
  TellNative({change});
  return true;
}

void Wireless::SetNativeObserver(NativeObserver observer) {
  std::lock_guard lock(mu_);
  nativeObserver_ = std::move(observer);
}

std::vector<Wireless::NativeChange> Wireless::ConnectionChanges(std::uint32_t adapterId, const WifiConnection& before,
                                                                const WifiConnection& after) {
  std::vector<NativeChange> changes;
  // The access point is not compared, as Roam reports that itself. Going from profile A to profile
  // B gives Disconnected for A and then Connected for B; connecting to A again with the same SSID
  // gives nothing.
  const bool same =
      before.connected && after.connected && before.profileName == after.profileName && before.ssid == after.ssid;
  if (same) return changes;
  if (before.connected) {
    changes.push_back(NativeChange{NativeChange::Kind::Disconnected, adapterId, before.profileName, before.ssid});
  }
  if (after.connected) {
    changes.push_back(NativeChange{NativeChange::Kind::Connected, adapterId, after.profileName, after.ssid});
  }
  return changes;
}

void Wireless::TellNative(const std::vector<NativeChange>& changes) {
  if (changes.empty()) return;
  NativeObserver observer;
  {
    std::lock_guard lock(mu_);
    // Calling a copy without the lock lets the observer use this object's methods without blocking
    // on mu_. An observer replaced meanwhile may still receive the changes of this call.
    observer = nativeObserver_;
  }
  if (!observer) return;
  for (const NativeChange& c : changes) observer(c);
}

// ---- networks ---------------------------------------------------------------------------

void Wireless::AddNetwork(WifiNetwork network) {
  std::lock_guard lock(mu_);
  for (auto& n : networks_) {
    // An entry is one access point, so the same SSID with another BSSID is added beside it. A
    // match replaces only the network's data and keeps whether a scan has revealed it.
    if (n.network.ssid == network.ssid && n.network.bssid == network.bssid) {
      n.network = std::move(network);
      return;
    }
  }
  networks_.push_back(InRangeNetwork{std::move(network), false});
}

// Removes every access point of that SSID. An adapter connected to it stays connected until
// SetDisconnected is called.
bool Wireless::RemoveNetwork(const std::string& ssid) {
  std::lock_guard lock(mu_);
  auto it = std::remove_if(networks_.begin(), networks_.end(),
                           [&](const InRangeNetwork& n) { return n.network.ssid == ssid; });
  bool removed = it != networks_.end();
  networks_.erase(it, networks_.end());
  return removed;
}

bool Wireless::RemoveNetwork(const std::string& ssid, const Bssid& bssid) {
  std::lock_guard lock(mu_);
  auto it = std::remove_if(networks_.begin(), networks_.end(),
                           [&](const InRangeNetwork& n) { return n.network.ssid == ssid && n.network.bssid == bssid; });
  bool removed = it != networks_.end();
  networks_.erase(it, networks_.end());
  return removed;
}

void Wireless::ClearNetworks() {
  std::lock_guard lock(mu_);
  networks_.clear();
}

std::vector<WifiNetwork> Wireless::Networks() const {
  std::lock_guard lock(mu_);
  std::vector<WifiNetwork> out;
  for (const auto& n : networks_) out.push_back(n.network);
  return out;
}

std::vector<WifiNetwork> Wireless::VisibleNetworks() const {
  std::lock_guard lock(mu_);
  std::vector<WifiNetwork> out;
  // A hidden network is listed only after an active scan has named its SSID.
  for (const auto& n : networks_)
    if (!n.network.hidden || n.revealed) out.push_back(n.network);
  return out;
}

// Counts hidden networks whether revealed or not, unlike VisibleNetworks. An empty SSID is not in
// range even if a network with an empty name exists.
bool Wireless::InRange(const std::string& ssid) const {
  std::lock_guard lock(mu_);
  return std::any_of(networks_.begin(), networks_.end(),
                     [&](const InRangeNetwork& n) { return !ssid.empty() && n.network.ssid == ssid; });
}

void Wireless::ActiveScan(const std::vector<std::string>& ssids) {
  std::lock_guard lock(mu_);
  activeScans_.push_back(ssids);
  // The mark stays on the entry, so later scans by others list the network too. A network that is
  // removed and added again starts out unrevealed.
  for (auto& n : networks_)
    if (n.network.hidden && std::find(ssids.begin(), ssids.end(), n.network.ssid) != ssids.end()) n.revealed = true;
}

std::vector<std::vector<std::string>> Wireless::ActiveScans() const {
  std::lock_guard lock(mu_);
  return activeScans_.Snapshot();
}

Bytes Wireless::ScanListBlock() const {
  // This call takes mu_ itself and returns copies, so the block is built without the lock and its
  // count agrees with its entries.
  std::vector<WifiNetwork> visible = VisibleNetworks();
  Bytes block(4, 0);
  // The size follows the count, unlike the fixed adapter list: 4 + 88 bytes per network, so two
  // networks make 180 bytes and none leaves just the zero count.
  Put32(block, 0, static_cast<std::uint32_t>(visible.size()));
  for (const WifiNetwork& n : visible) {
    Bytes e(kScanEntrySize, 0);
    // The field has 33 bytes, so a longer SSID is cut to 32 characters and a closing NUL remains.
    PutText(e, scan::kSsid, scan::kSsidSize, n.ssid);
    std::copy(n.bssid.begin(), n.bssid.end(), e.begin() + scan::kBssid);
    Put32(e, scan::kNetworkType, n.networkType);
    Put32(e, scan::kNetworkKind, n.networkKind);
    Put32(e, scan::kChannel, n.channel);
    Put32(e, scan::kPrivacy, n.privacy);
    Put32(e, scan::kAuthCaps, n.authCaps);
    Put32(e, scan::kCipherCaps, n.cipherCaps);
    Put32(e, scan::kBand, n.band);
    Put32(e, scan::kHidden, n.hidden ? 1 : 0);
    block.insert(block.end(), e.begin(), e.end());
  }
  return block;
}

// ---- requests kept for tests ------------------------------------------------------------

void Wireless::NoteAutoApply(AutoApplyNotice notice) {
  // This and the other Note calls below only log the request for later reading and change no
  // adapter.
  std::lock_guard lock(mu_);
  autoApply_.push_back(notice);
}
std::vector<AutoApplyNotice> Wireless::AutoApplyNotices() const {
  std::lock_guard lock(mu_);
  return autoApply_.Snapshot();
}
void Wireless::NoteICProfileList(std::uint32_t adapterId, std::uint32_t mode) {
  std::lock_guard lock(mu_);
  icProfileList_.push_back({adapterId, mode});
}
std::vector<std::pair<std::uint32_t, std::uint32_t>> Wireless::ICProfileListCalls() const {
  std::lock_guard lock(mu_);
  return icProfileList_.Snapshot();
}
void Wireless::NoteAssetTrackConfig(std::uint32_t adapterId, Bytes record) {
  std::lock_guard lock(mu_);
  // The record is kept with the length it was passed, neither padded nor cut, so a reader sees
  // exactly what arrived.
  assetTrack_.push_back({adapterId, std::move(record)});
}
std::vector<std::pair<std::uint32_t, Bytes>> Wireless::AssetTrackConfigs() const {
  std::lock_guard lock(mu_);
  return assetTrack_.Snapshot();
}

}  // namespace sim
