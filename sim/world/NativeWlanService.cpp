/*
 * Keeps what a WLAN client sees of the simulated world: open handles, notification registrations,
 * memory blocks and connection answers, all guarded by mu_. Queries take what a test has set first
 * and fill the rest from the wireless model. A change in that model reaches OnModelChange, becomes
 * a series of Notify calls, and each of these is scheduled on the world and ends in Deliver, which
 * runs the registered sinks. mu_ is not recursive, so it is let go before sinks run and before any
 * wait. Reset installs the first interface and the model observer and so has to come first.
 */
#include "sim/world/NativeWlanService.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/NativeWlan.h"
#include "sim/world/World.h"

namespace sim {

namespace {

// DOT11 values of the profile manager's authentication and encryption values, as the
// native service reports a connection made with such a profile.
int Dot11AuthOfProfile(std::uint32_t authentication) {
  // The numberings agree up to 4. The native one has WPA-None at 5, which no profile value here
  // maps to, so 5 becomes 6 and 6 becomes 7. Any other value is reported as 1, open.
  switch (authentication) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 4;
    case 5:
      return 6;
    case 6:
      return 7;
    default:
      return 1;
  }
}

// The two orders differ, so a table is needed: 7 gives 4 but 3 gives 5. Values without a case,
// such as 1 or 4, report no cipher.
int Dot11CipherOfProfile(std::uint32_t encryption) {
  switch (encryption) {
    case 2:
      return 1;  // WEP40
    case 3:
      return 5;  // WEP104
    case 6:
      return 2;  // TKIP
    case 7:
      return 4;  // CCMP
    default:
      return 0;  // none
  }
}

}  // namespace

NativeWlanService& NativeWlan() {
  static NativeWlanService* service = new NativeWlanService();  // outlives detached threads
  return *service;
}

WlanGuid NativeWlanService::DefaultGuid() {
  return WlanGuid{0x3B, 0x9F, 0x21, 0xC4, 0x5E, 0x71, 0x4A, 0x4D, 0x9C, 0x1E, 0x6B, 0x21, 0x70, 0x0A, 0x5E, 0x11};
}

void NativeWlanService::Reset() {
  std::lock_guard lock(mu_);
  interfaces_.assign(1, NativeInterface{DefaultGuid(), 1, "Varnel Wireless Network Adapter"});
  overrides_.clear();
  frequencies_.clear();
  bssListNull_ = false;
  bssRequests_.clear();
  handles_.clear();
  nextHandle_ = 0x5A10;
  registrations_.clear();
  // Blocks of an earlier world are let go of: their owner is gone.
  for (void* block : blocks_) std::free(block);
  blocks_.clear();
  memoryErrors_.clear();
  automatic_ = true;
  // Notify stamps each scheduled notification with this number and drops it on a mismatch. Without
  // the step, a delayed notification of the earlier world could reach a client registered in the
  // new one.
  ++generation_;
  // The bare this stays valid because the object is never destroyed. mu_ is held here and
  // OnModelChange locks it too, so the observer must not be run from within this call.
  W().Wifi().SetNativeObserver([this](const Wireless::NativeChange& change) { OnModelChange(change); });
}

// Interfaces, overrides and recorded memory errors stay, since they belong to the world and the
// test rather than to the process. nextHandle_ also goes on, so a later process gets handle values
// the ended one never had. Callbacks in progress are not waited for here, unlike in CloseHandle;
// Deliver holds its own copies of the registrations it is calling.
void NativeWlanService::EndProcess() {
  std::lock_guard lock(mu_);
  handles_.clear();
  registrations_.clear();
  for (void* block : blocks_) std::free(block);
  blocks_.clear();
}

void NativeWlanService::SetAutomatic(bool on) {
  std::lock_guard lock(mu_);
  automatic_ = on;
}

std::vector<std::uint8_t> NativeWlanService::ConnectionRecord(std::uint32_t source, const std::string& profile,
                                                              const std::string& ssid) {
  // One generic body serves both record types, which share the field names it fills. The record
  // comes in zeroed, so whatever is not written here stays zero.
  auto fill = [&](auto record) {
    // Stopping one short of the array keeps its last element zero, so the name is terminated even
    // when cut. Each byte is widened by itself: a two-byte UTF-8 character becomes two elements.
    for (std::size_t i = 0; i < profile.size() && i + 1 < plat::WLAN_MAX_NAME_LENGTH; ++i) {
      record.strProfileName[i] = static_cast<unsigned char>(profile[i]);
    }
    // ucSSID holds 32 bytes; a longer SSID is cut, and the length reported is that of the cut one.
    record.dot11Ssid.uSSIDLength = static_cast<plat::ULONG>(std::min<std::size_t>(ssid.size(), 32));
    std::memcpy(record.dot11Ssid.ucSSID, ssid.data(), record.dot11Ssid.uSSIDLength);
    record.dot11BssType = plat::dot11_BSS_type_infrastructure;
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
  };
  if (source == plat::WLAN_NOTIFICATION_SOURCE_ACM) return fill(plat::WLAN_CONNECTION_NOTIFICATION_DATA{});
  return fill(plat::WLAN_MSM_NOTIFICATION_DATA{});
}

// The interfaces concerned are collected under the lock and the notifications sent after it is
// released, because Notify takes mu_ itself.
void NativeWlanService::OnModelChange(const Wireless::NativeChange& change) {
  std::vector<WlanGuid> guids;
  {
    std::lock_guard lock(mu_);
    // With no client registered nothing is even scheduled, so a client that registers later does
    // not hear of earlier changes.
    if (!automatic_ || registrations_.empty()) return;
    for (const NativeInterface& i : interfaces_) {
      // A profile change concerns the whole native store and goes to every interface; the other
      // kinds go to the interfaces standing for the changed adapter.
      if (change.kind == Wireless::NativeChange::Kind::ProfilesChanged || i.adapterId == change.adapterId) {
        guids.push_back(i.guid);
      }
    }
  }
  constexpr std::uint32_t kAcm = plat::WLAN_NOTIFICATION_SOURCE_ACM, kMsm = plat::WLAN_NOTIFICATION_SOURCE_MSM;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sequence;  // source, code
  switch (change.kind) {
    case Wireless::NativeChange::Kind::Connected:
      sequence = {{kAcm, 9}, {kMsm, 1}, {kMsm, 2}, {kMsm, 3}, {kMsm, 4}, {kAcm, 10}};
      break;
    case Wireless::NativeChange::Kind::Roamed:
      sequence = {{kMsm, 5}, {kMsm, 1}, {kMsm, 2}, {kMsm, 3}, {kMsm, 6}};
      break;
    case Wireless::NativeChange::Kind::Disconnected:
      sequence = {{kMsm, 10}, {kAcm, 21}};
      break;
    case Wireless::NativeChange::Kind::ProfilesChanged:
      sequence = {{kAcm, 15}};
      break;
  }
  // One interface gets its whole sequence before the next begins: a roam seen by two interfaces
  // makes ten notifications, five for the first and then five for the second.
  for (const WlanGuid& guid : guids) {
    for (const auto& [source, code] : sequence) {
      NativeNotification n;
      n.source = source;
      n.code = code;
      n.guid = guid;
      // A profile change carries no data.
      if (change.kind != Wireless::NativeChange::Kind::ProfilesChanged) {
        n.data = ConnectionRecord(source, change.profile, change.ssid);
      }
      Notify(std::move(n));
    }
  }
}

// Overrides are keyed by GUID and are not touched, so one set for an interface missing from the
// new list still answers in CurrentConnection.
void NativeWlanService::SetInterfaces(std::vector<NativeInterface> interfaces) {
  std::lock_guard lock(mu_);
  interfaces_ = std::move(interfaces);
}

std::vector<NativeInterface> NativeWlanService::Interfaces() const {
  std::lock_guard lock(mu_);
  return interfaces_;
}

void NativeWlanService::SetConnection(const WlanGuid& guid, std::optional<NativeConnection> connection) {
  std::lock_guard lock(mu_);
  if (connection) {
    overrides_[guid] = *connection;
  } else {
    // An explicit "not connected": a state that is not connected, no data reported.
    NativeConnection none;
    // CurrentConnection reads -1 as "not connected". The entry has to exist, as a missing one
    // means that the model is followed.
    none.state = -1;
    overrides_[guid] = none;
  }
}

void NativeWlanService::FollowModel(const WlanGuid& guid) {
  std::lock_guard lock(mu_);
  overrides_.erase(guid);
}

// Three sources in order: the override, then the adapter that the GUID stands for, then that
// adapter's state in the model. An override wins even for a GUID that is not in the interface
// list.
std::optional<NativeConnection> NativeWlanService::CurrentConnection(const WlanGuid& guid) const {
  std::uint32_t adapterId = 0;
  {
    std::lock_guard lock(mu_);
    auto it = overrides_.find(guid);
    if (it != overrides_.end()) {
      if (it->second.state == -1) return std::nullopt;
      return it->second;
    }
    bool known = false;
    for (const auto& i : interfaces_) {
      if (i.guid == guid) {
        adapterId = i.adapterId;
        known = true;
      }
    }
    if (!known) return std::nullopt;
  }
  // From here on the model is asked without mu_; adapterId was copied out for that.
  Wireless& wifi = W().Wifi();
  std::optional<WifiAdapter> adapter = wifi.Adapter(adapterId);
  if (!adapter || !adapter->connection.connected) return std::nullopt;
  NativeConnection c;
  c.ssid = adapter->connection.ssid;
  // Without a current profile the defaults of NativeConnection stand: authentication 1 and cipher
  // 0.
  if (adapter->currentProfile) {
    c.authAlgorithm = Dot11AuthOfProfile(wifirec::Get32(*adapter->currentProfile, wifirec::profile::kAuthentication));
    c.cipherAlgorithm = Dot11CipherOfProfile(wifirec::Get32(*adapter->currentProfile, wifirec::profile::kEncryption));
  }
  // If the connection names a BSSID, that very access point has to match; otherwise the first one
  // with the SSID is taken. When none matches, the answer is still a connection, with a zero BSSID
  // and the default channel 6.
  for (const WifiNetwork& n : wifi.Networks()) {
    if (n.ssid == c.ssid && (!adapter->connection.bssid || n.bssid == *adapter->connection.bssid)) {
      c.bssid = n.bssid;
      c.channel = n.channel;
      break;
    }
  }
  return c;
}

// Channels lie 5 MHz apart from a base for each band: channel 36 in band 2 gives 5180000, channel
// 6 elsewhere gives 2437000. Channel 14 is off that grid, where the formula would give 2477000.
std::uint32_t NativeWlanService::CentreFrequencyKHz(std::uint32_t band, std::uint32_t channel) {
  if (band == 2) return (5000 + 5 * channel) * 1000;
  if (channel == 14) return 2484000;
  return (2407 + 5 * channel) * 1000;
}

void NativeWlanService::SetCentreFrequency(const Bssid& bssid, std::uint32_t kHz) {
  std::lock_guard lock(mu_);
  frequencies_[bssid] = kHz;
}

void NativeWlanService::SetBssListNull(bool null) {
  std::lock_guard lock(mu_);
  bssListNull_ = null;
}

bool NativeWlanService::BssListNull() const {
  std::lock_guard lock(mu_);
  return bssListNull_;
}

// An absent SSID lists every network. A given one is compared exactly, so an empty string finds
// just the networks whose SSID is empty.
std::vector<NativeWlanService::BssEntry> NativeWlanService::BssList(const WlanGuid& guid,
                                                                    const std::optional<std::string>& ssid) const {
  std::map<Bssid, std::uint32_t> frequencies;
  {
    std::lock_guard lock(mu_);
    // Copied so that the walk over the model's networks runs without mu_.
    frequencies = frequencies_;
  }
  std::vector<BssEntry> list;
  for (const WifiNetwork& n : W().Wifi().Networks()) {
    if (ssid && n.ssid != *ssid) continue;
    BssEntry e;
    e.ssid = n.ssid;
    e.bssid = n.bssid;
    auto f = frequencies.find(n.bssid);
    e.centreFrequencyKHz = f != frequencies.end() ? f->second : CentreFrequencyKHz(n.band, n.channel);
    list.push_back(e);
  }
  (void)guid;  // one radio: every interface sees the same access points
  return list;
}

std::vector<std::pair<std::string, bool>> NativeWlanService::BssListRequests() const {
  std::lock_guard lock(mu_);
  return bssRequests_.Snapshot();
}

void NativeWlanService::NoteBssListRequest(const std::string& ssid, bool security) {
  std::lock_guard lock(mu_);
  bssRequests_.push_back({ssid, security});
}

// Values rise in steps of 4, 0x5A10 and then 0x5A14, and a closed one is not given out again
// before Reset.
std::uintptr_t NativeWlanService::OpenHandle() {
  std::lock_guard lock(mu_);
  std::uintptr_t handle = nextHandle_;
  nextHandle_ += 4;
  handles_.insert(handle);
  return handle;
}

// The handle goes first, so a second close returns false and Register refuses it from then on. A
// handle without a registration has nothing to wait for.
bool NativeWlanService::CloseHandle(std::uintptr_t handle) {
  std::unique_lock lock(mu_);
  if (handles_.erase(handle) == 0) return false;
  auto it = registrations_.find(handle);
  if (it == registrations_.end()) return true;
  // Erasing the registration drops its reference to the counter, so a copy is taken beforehand for
  // the wait.
  const std::shared_ptr<std::atomic<int>> running = it->second.running;
  registrations_.erase(it);
  // Deliver needs mu_ to go on to its next target, and a running callback may call back into the
  // service; waiting with the lock held could block both.
  lock.unlock();
  // A delivery in progress ends before the handle is gone.
  WaitForDeliveries(running);
  return true;
}

bool NativeWlanService::IsOpen(std::uintptr_t handle) const {
  std::lock_guard lock(mu_);
  return handles_.count(handle) != 0;
}

std::size_t NativeWlanService::OpenHandles() const {
  std::lock_guard lock(mu_);
  return handles_.size();
}

bool NativeWlanService::Register(std::uintptr_t handle, std::uint32_t sources, NativeNotificationSink sink,
                                 void* callback, void* context, std::uint32_t* previous) {
  std::unique_lock lock(mu_);
  if (handles_.count(handle) == 0) return false;
  auto it = registrations_.find(handle);
  // Gets the mask in force before this call, or 0 without one. For a handle that is not open it is
  // left unwritten.
  if (previous != nullptr) *previous = it != registrations_.end() ? it->second.sources : 0;
  if (sources == 0) {
    if (it == registrations_.end()) return true;
    const std::shared_ptr<std::atomic<int>> running = it->second.running;
    registrations_.erase(it);
    lock.unlock();
    WaitForDeliveries(running);
    return true;
  }
  // Replacing does not wait for running callbacks. The counter stays the same object, so a later
  // close also waits for calls still made to the old callback.
  if (it != registrations_.end()) {
    // A new registration of the same handle replaces the callback; its deliveries go on counting.
    it->second.sources = sources;
    it->second.sink = sink;
    it->second.callback = callback;
    it->second.context = context;
  } else {
    // The member initialiser of running makes a new counter, whose address also serves Deliver as
    // the identity of this registration.
    registrations_[handle] = Registration{sources, sink, callback, context};
  }
  return true;
}

std::size_t NativeWlanService::Registrations() const {
  std::lock_guard lock(mu_);
  return registrations_.size();
}

void NativeWlanService::Notify(NativeNotification notification, std::uint64_t delayMs) {
  std::uint64_t generation;
  {
    std::lock_guard lock(mu_);
    generation = generation_;
  }
  W().Schedule(
      delayMs,
      [this, notification = std::move(notification), generation] {
        {
          std::lock_guard lock(mu_);
          if (generation != generation_) return;
        }
        Deliver(notification);
      },
      "wlansvc");
}

namespace {
// The registrations whose callback this thread is running.
thread_local std::vector<const std::atomic<int>*> t_delivering;
}  // namespace

// The caller must have released mu_. When called from a callback of the same registration it
// returns at once, so that callback is still running when CloseHandle or Register returns to it.
void NativeWlanService::WaitForDeliveries(const std::shared_ptr<std::atomic<int>>& running) {
  // Not from inside one of its own callbacks, which would wait for itself.
  for (const std::atomic<int>* mine : t_delivering) {
    if (mine == running.get()) return;
  }
  W().WaitUntil([running] { return running->load() == 0; }, "native notification callbacks in progress");
}

// Works on a copy of the matching registrations, then checks each again just before its call,
// since an earlier callback may have changed them. If the first callback closes the second one's
// handle, the second is skipped.
void NativeWlanService::Deliver(const NativeNotification& notification) {
  std::vector<std::pair<std::uintptr_t, Registration>> targets;
  {
    std::lock_guard lock(mu_);
    for (const auto& [handle, r] : registrations_) {
      if ((r.sources & notification.source) != 0) targets.emplace_back(handle, r);
    }
  }
  for (const auto& [handle, r] : targets) {
    {
      // Counted only while still registered: a revocation that has returned is never called back.
      std::lock_guard lock(mu_);
      auto it = registrations_.find(handle);
      // Comparing counters also catches a handle that was unregistered and registered again since
      // the copy: it is present, but as another registration.
      if (it == registrations_.end() || it->second.running != r.running) continue;
      ++*r.running;
    }
    t_delivering.push_back(r.running.get());
    // Called without mu_, so a callback can register, close handles or free memory itself.
    r.sink(notification, r.callback, r.context);
    t_delivering.pop_back();
    // Under the world lock, so that a wait for the deliveries sees it at once.
    std::atomic<int>* running = r.running.get();
    W().ChangeObjects([running] { --*running; });
  }
}

void* NativeWlanService::Allocate(std::size_t bytes) {
  // A request for 0 bytes still gets a block of its own, so null always means that the allocation
  // failed.
  void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  std::lock_guard lock(mu_);
  blocks_.insert(block);
  return block;
}

bool NativeWlanService::Free(void* block) {
  std::lock_guard lock(mu_);
  // The set decides before the pointer is touched: a second free of the same block, a foreign
  // pointer or null is recorded and never reaches std::free.
  if (blocks_.erase(block) == 0) {
    memoryErrors_.push_back("WlanFreeMemory of a block not handed out");
    return false;
  }
  std::free(block);
  return true;
}

std::size_t NativeWlanService::OutstandingBlocks() const {
  std::lock_guard lock(mu_);
  return blocks_.size();
}

std::vector<std::string> NativeWlanService::MemoryErrors() const {
  std::lock_guard lock(mu_);
  return memoryErrors_;
}

}  // namespace sim
