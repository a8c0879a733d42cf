// The wireless part of the simulated world, behind the suite's stand-in libraries (KestoApi,
// Quormalib, Lumbrix) and the native WLAN service: adapters and their states, networks in
// range, the apply behaviour, vendor events, numbered settings, the profile manager's two
// stores, the trace service's store and the memory handed out to callers.
//
// Plain standard C++ with its own lock, so the same model also runs inside the Windows
// builds of the stand-ins. It reaches its surroundings only through WirelessHost (the clock
// and the vendor thread). Tests, scenario files and the host drive it through this API; the
// stand-ins implement the exported entry points on it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/world/LogWindow.h"
#include "sim/world/TraceStore.h"
#include "sim/world/WifiProfiles.h"
#include "sim/world/WifiRecords.h"

namespace vendor {
struct VendorEvent;  // 32 bytes: event id at 8, data size at 16, data pointer at 24
}

namespace sim {

// The calling thread's delivery state back to a new thread's: its OS thread runs another
// world thread next.
void ResetWifiThreadLocals();

// The callback a caller registers with the vendor service. A plain function pointer: the
// model keeps no code of the libraries that may be unloaded before it is reset.
using VendorEventCallback = void (*)(const vendor::VendorEvent* event, std::uint64_t context);

// What the model needs from its surroundings.
class WirelessHost {
 public:
  virtual ~WirelessHost() = default;
  virtual std::uint64_t NowMs() = 0;
  // Runs fn after delayMs of (virtual) time on the vendor service's thread, in order of time
  // and then of scheduling.
  virtual void Schedule(std::uint64_t delayMs, std::function<void()> fn) = 0;
  // A line of the world's journal.
  virtual void Note(const std::string& kind, const std::string& text) = 0;
  // Blocks the calling thread until done() holds, as a wait the host's clock knows of (a
  // callback being waited for may itself wait for time to pass). done() is checked again
  // after every Changed().
  virtual void WaitUntil(const std::function<bool()>& done, const std::string& what);
  virtual void Changed() {}
  // Just before a write of the client process to a profile store (store "suite" or
  // "native"): the host may end the process here (the call then never returns), or refuse
  // the write (false).
  virtual bool BeforeStoreWrite(const std::string& store, const std::string& profile) { return true; }
};
// The platform's host: on the simulated world in the Linux build (WifiWorldHost.cpp), on
// Win32 in the Windows build.
WirelessHost& DefaultWirelessHost();

using Bssid = std::array<std::uint8_t, 6>;
std::string BssidText(const Bssid& bssid);  // "0011AABBCCDD"

// A network (one access point) in range.
struct WifiNetwork {
  std::string ssid;
  Bssid bssid{};
  std::uint32_t band = 1;  // 1: 2.4 GHz, 2: 5 GHz
  std::uint32_t channel = 6;
  std::uint32_t networkType = 1;  // 1 to 3
  std::uint32_t networkKind = 1;  // 1 or 2
  std::uint32_t privacy = 0;      // 0: open
  std::uint32_t authCaps = 0;     // authentication capability bits
  std::uint32_t cipherCaps = 0;   // cipher capability bits
  bool hidden = false;            // visible only after an active scan asked for its SSID
};

struct WifiConnection {
  bool connected = false;
  std::string profileName;
  std::string ssid;
  std::optional<Bssid> bssid;  // the access point roamed to; none: the first in range with the SSID
  std::uint32_t word116 = 0;   // connection-status words read by the certificate check
  std::uint32_t word120 = 0;
};

struct WifiAdapter {
  std::uint32_t id = 1;
  std::uint32_t stateWord = 1;  // entry byte 1232; the module skips 0 and 11
  std::string description = "Varnel Wireless Network Adapter";
  std::uint32_t adapterState = 1;                // WifiGetAdapterState
  std::uint32_t radioState = 1;                  // WifiGetRadioState
  std::uint32_t radioStateEx = 1;                // WifiGetRadioStateEx
  std::uint32_t associationStatus = 2;           // while not connected: 2, a connection may start
  std::uint32_t connectedAssociationStatus = 4;  // while connected: no pass applies over the link
  std::uint32_t readyFilter = 1;                 // WifiIsReadyForProfile: 1 both kinds, 3 kind 1, 4 kind 2
  std::uint32_t adapterMode = 6;                 // WifiGetAdapterMode, 1 to 8
  std::uint32_t securityInfo = 4;                // WifiGetCurrentSecurityInfo
  bool assetTrackingSupported = false;
  WifiConnection connection;
  std::optional<wifirec::Bytes> currentProfile;  // WifiGetCurrentProfile; none: the call fails
  std::optional<wifirec::Bytes> lastApplied;     // WifiGetLastAppliedProfile; none: it fails
  wifirec::Bytes rawEntry;                       // optional extra bytes at the start of the adapter entry (after id)
};

// How the vendor service answers an apply.
enum class ApplyOutcome {
  ByRange,   // link up when a network with the profile's SSID is in range, else link down
  LinkUp,    // event 0x100 after delayMs; the adapter is connected with the profile
  LinkDown,  // event 0x101 after delayMs; the adapter is not connected
  Nothing,   // the request is accepted and never answered
  Fail,      // the call fails with error (nothing is kept but the attempt)
};
struct ApplyBehaviour {
  ApplyOutcome outcome = ApplyOutcome::ByRange;
  std::uint64_t delayMs = 300;
  std::uint32_t error = 0x80070005;
};

struct AppliedProfile {
  std::uint64_t t = 0;
  std::uint32_t adapterId = 0;
  std::string name;
  std::uint32_t type = 0;
  bool byName = false;       // WifiCmdApplyProfileIC
  std::uint32_t result = 0;  // what the call returned
  wifirec::Bytes record;     // the applied record (WifiCmdApplyProfileIC: the store's, if any)
};

struct RaisedEvent {
  std::uint64_t t = 0;  // when it was delivered (or dropped)
  std::uint32_t adapterId = 0;
  std::int32_t id = 0;
  wifirec::Bytes data;
  int deliveredTo = 0;  // number of callbacks that saw it
};

struct AutoApplyNotice {
  std::uint32_t adapterId = 0;
  std::uint32_t code = 0, word1 = 0, word2 = 0;
};

struct MemoryBlock {
  const void* p = nullptr;
  std::size_t size = 0;
  std::string library;  // who handed it out
  std::string what;     // "adapter list", "scan list", ...
};

enum class SettingKind { Dword, Policy, String };

class Wireless {
 public:
  Wireless();
  ~Wireless();
  Wireless(const Wireless&) = delete;
  Wireless& operator=(const Wireless&) = delete;

  // Back to a fresh model: one ready adapter (id 1, no connection), no networks, no
  // settings, empty stores, no callbacks, no traces, no outstanding memory.
  void Reset();
  // The client process ended: its event callbacks, profile manager brackets and the memory
  // handed to it go; deliveries it was inside of hold nobody back.
  void EndProcess();
  // Null: DefaultWirelessHost(). For tests of the model alone.
  void SetHost(WirelessHost* host);
  WirelessHost& Host();

  // What the operating system's WLAN service learns of the model (NativeWlanService turns it
  // into notifications): a connection made, moved to another access point or dropped, and a
  // change of the native store's profiles. Called after the change, outside the model's
  // lock, on the thread that made it. Kept across Reset.
  struct NativeChange {
    enum class Kind { Connected, Roamed, Disconnected, ProfilesChanged };
    Kind kind = Kind::Connected;
    std::uint32_t adapterId = 0;
    std::string profile;  // the connection's profile (a drop: the one it had)
    std::string ssid;
  };
  using NativeObserver = std::function<void(const NativeChange&)>;
  void SetNativeObserver(NativeObserver observer);

  // ---- adapters ---------------------------------------------------------------------
  void AddAdapter(WifiAdapter adapter);  // replaces one with the same id
  bool RemoveAdapter(std::uint32_t id);
  void ClearAdapters();
  std::optional<WifiAdapter> Adapter(std::uint32_t id) const;
  std::vector<WifiAdapter> Adapters() const;
  // Reads an adapter in place under the lock, without a copy of its records; false when
  // there is no such adapter.
  bool ReadAdapter(std::uint32_t id, const std::function<void(const WifiAdapter&)>& read) const;
  // Changes an adapter in place under the lock; false when there is no such adapter.
  bool UpdateAdapter(std::uint32_t id, const std::function<void(WifiAdapter&)>& change);
  // The adapter list as WifiGetAdapterList hands it out: no list at all, or a count word
  // other than the number of entries (negative, above 20).
  void SetAdapterListNull(bool null);
  void SetAdapterListCount(std::optional<std::int32_t> count);
  // The list block (count, then up to 20 entries; the block always has room for 20).
  wifirec::Bytes AdapterListBlock(bool* null) const;
  std::vector<std::uint32_t> OpenedAdapters() const;  // WifiOpenAdapter calls, in order
  void NoteOpened(std::uint32_t id);

  // The connection-status record of an adapter; none for an unknown adapter.
  std::optional<wifirec::Bytes> ConnectionStatus(std::uint32_t id) const;
  // Connects the adapter with a profile record at once (no event), or disconnects it.
  bool SetConnected(std::uint32_t id, const wifirec::Bytes& profileRecord);
  bool SetDisconnected(std::uint32_t id);
  // The connection moves to another access point of its SSID in range; false when the
  // adapter is not connected or no such access point is in range.
  bool Roam(std::uint32_t id, const Bssid& bssid);

  // ---- networks in range -----------------------------------------------------------------
  void AddNetwork(WifiNetwork network);         // replaces one with the same SSID and BSSID
  bool RemoveNetwork(const std::string& ssid);  // every access point of the SSID
  bool RemoveNetwork(const std::string& ssid, const Bssid& bssid);
  void ClearNetworks();
  std::vector<WifiNetwork> Networks() const;         // in range, in order of arrival
  std::vector<WifiNetwork> VisibleNetworks() const;  // what a scan list shows
  bool InRange(const std::string& ssid) const;
  // An active scan: hidden networks in range with one of these SSIDs become visible (while
  // they stay in range). Kept for tests.
  void ActiveScan(const std::vector<std::string>& ssids);
  std::vector<std::vector<std::string>> ActiveScans() const;
  // The scan-list block: count, then the 88-byte entries of the visible networks.
  wifirec::Bytes ScanListBlock() const;

  // ---- apply ------------------------------------------------------------------------
  void SetApplyBehaviour(const std::string& profileName, ApplyBehaviour behaviour);
  void SetDefaultApplyBehaviour(ApplyBehaviour behaviour);
  ApplyBehaviour BehaviourFor(const std::string& profileName) const;
  // WiFiCmdApplyProfile / WifiCmdApplyProfileIC: keeps the request and schedules the answer.
  // Result 0 (accepted), the behaviour's error, or 87 for an unknown adapter. By name, the
  // record is the native store's profile, else the suite database's, else one holding only
  // the name and type.
  std::uint32_t Apply(std::uint32_t adapterId, const wifirec::Bytes& record);
  std::uint32_t ApplyByName(std::uint32_t adapterId, const std::string& name, std::uint32_t type);
  std::vector<AppliedProfile> Applied() const;
  // WifiDisconnect: clears the connection, cancels an unanswered apply, delivers link down.
  std::uint32_t Disconnect(std::uint32_t adapterId);

  // ---- vendor events ------------------------------------------------------------------
  // A callback sees the 32-byte event record; the record and its data are valid only during
  // the call. Registering a callback again replaces its context. 0, or 87 for null.
  std::uint32_t RegisterEventCallback(VendorEventCallback callback, std::uint64_t context);
  // 0, or 1168 when it is not registered. Waits for a delivery in progress on another
  // thread, so no call follows the return.
  std::uint32_t UnregisterEventCallback(VendorEventCallback callback);
  std::size_t EventCallbackCount() const;
  // Delivers event id with data after delayMs on the vendor thread.
  void RaiseEvent(std::int32_t id, wifirec::Bytes data = {}, std::uint64_t delayMs = 0, std::uint32_t adapterId = 1);
  std::vector<RaisedEvent> RaisedEvents() const;  // delivered or dropped, in order

  // ---- per-adapter requests kept for tests ---------------------------------------------
  void NoteAutoApply(AutoApplyNotice notice);
  std::vector<AutoApplyNotice> AutoApplyNotices() const;
  void NoteICProfileList(std::uint32_t adapterId, std::uint32_t mode);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ICProfileListCalls() const;
  void NoteAssetTrackConfig(std::uint32_t adapterId, wifirec::Bytes record);
  std::vector<std::pair<std::uint32_t, wifirec::Bytes>> AssetTrackConfigs() const;

  // ---- numbered settings ------------------------------------------------------------------
  // Machine-wide values by id, and per-user values that win for a caller impersonating that
  // user ("" is the service itself). A missing id fails the read.
  void SetSetting(std::uint32_t id, std::uint32_t value);
  void SetPolicy(std::uint32_t id, std::uint32_t value);
  void SetSettingString(std::uint32_t id, std::string text);
  void SetUserSetting(const std::string& user, std::uint32_t id, std::uint32_t value);
  void SetUserSettingString(const std::string& user, std::uint32_t id, std::string text);
  void EraseSetting(SettingKind kind, std::uint32_t id, const std::string& user = {});
  std::optional<std::uint32_t> SettingDword(std::uint32_t id, const std::string& user) const;
  std::optional<std::uint32_t> PolicyDword(std::uint32_t id, const std::string& user) const;
  std::optional<std::string> SettingString(std::uint32_t id, const std::string& user) const;

  // ---- profile manager ------------------------------------------------------------------
  // The stores. Put/Profile/... are shorthands; WithStore runs more under the lock.
  void PutProfile(ProfileStoreId store, const WifiProfile& profile);
  bool DeleteProfile(ProfileStoreId store, const std::string& name, std::uint32_t typeMask = 0);
  std::optional<wifirec::Bytes> ProfileRecord(ProfileStoreId store, const std::string& name,
                                              std::uint32_t typeMask = 0) const;
  std::vector<std::string> PreferredNames(ProfileStoreId store, std::uint32_t kind) const;
  std::optional<wifirec::Bytes> CustomUserData(const std::string& name) const;  // native store
  void WithStore(ProfileStoreId store, const std::function<void(WifiProfileStore&)>& fn);
  // Called by the profile manager just before it writes a store for its caller (see
  // WirelessHost::BeforeStoreWrite); the writes themselves are each all or nothing.
  bool BeforeStoreWrite(ProfileStoreId store, const std::string& profile);
  void WithStore(ProfileStoreId store, const std::function<void(const WifiProfileStore&)>& fn) const;

  // The open/select/close bracket of each calling thread.
  struct ProfMgrSession {
    int depth = 0;
    ProfileStoreId store = ProfileStoreId::Suite;
  };
  void OpenProfMgr(std::uint32_t tid);
  bool CloseProfMgr(std::uint32_t tid);  // false when the thread had none open
  bool SelectStore(std::uint32_t tid, ProfileStoreId store);
  std::optional<ProfMgrSession> Session(std::uint32_t tid) const;
  std::size_t OpenProfMgrSessions() const;  // threads with an open bracket

  // WifiSetLastProfile: every adapter's last applied profile becomes the record.
  void SetLastProfile(const wifirec::Bytes& record);

  // ---- event trace service --------------------------------------------------------------
  TraceStore& Traces() { return traces_; }
  const TraceStore& Traces() const { return traces_; }

  // ---- memory handed to callers --------------------------------------------------------
  // A block with the bytes of data (at least 4 bytes), tracked until freed.
  void* Hand(const wifirec::Bytes& data, const std::string& library, const std::string& what);
  // Frees a block handed out by library; false (and an error kept) for an unknown pointer.
  // A block of the other library is freed too, with an error kept.
  bool Free(const void* p, const std::string& library);
  std::vector<MemoryBlock> Outstanding() const;
  std::vector<std::string> MemoryErrors() const;

 private:
  struct PendingApply;
  WifiAdapter* FindAdapter(std::uint32_t id);
  const WifiAdapter* FindAdapter(std::uint32_t id) const;
  std::uint32_t StartApply(std::uint32_t adapterId, AppliedProfile applied);
  void AnswerApply(std::uint32_t adapterId, std::uint64_t seq, ApplyOutcome outcome, wifirec::Bytes record);
  void Deliver(std::uint32_t adapterId, std::int32_t id, const wifirec::Bytes& data);
  void ResetLocked();
  // The changes of one adapter's connection from before to after, for the native observer.
  static std::vector<NativeChange> ConnectionChanges(std::uint32_t adapterId, const WifiConnection& before,
                                                     const WifiConnection& after);
  void TellNative(const std::vector<NativeChange>& changes);
  std::vector<std::pair<std::string, wifirec::Bytes>> NativeProfilesLocked() const;

  mutable std::mutex mu_;
  // Deliveries in progress (of this world since Reset): unregistering waits until they have
  // returned, as a wait of the host, never on a lock the world cannot see.
  std::atomic<int> delivering_{0};
  std::atomic<std::uint64_t> deliveryEpoch_{0};
  WirelessHost* host_ = nullptr;
  NativeObserver nativeObserver_;
  std::uint64_t generation_ = 0;  // bumped by Reset: answers scheduled before it are dropped

  std::vector<WifiAdapter> adapters_;
  bool adapterListNull_ = false;
  std::optional<std::int32_t> adapterListCount_;
  BoundedLog<std::uint32_t> opened_;

  struct InRangeNetwork {
    WifiNetwork network;
    bool revealed = false;
  };
  std::vector<InRangeNetwork> networks_;
  BoundedLog<std::vector<std::string>> activeScans_;

  ApplyBehaviour defaultBehaviour_;
  std::map<std::string, ApplyBehaviour> behaviours_;
  BoundedLog<AppliedProfile> applied_{kRecordLogWindow};
  std::map<std::uint32_t, std::uint64_t> applySeq_;  // adapter -> sequence of its latest apply

  struct Callback {
    VendorEventCallback callback;
    std::uint64_t context;
  };
  std::vector<Callback> callbacks_;
  BoundedLog<RaisedEvent> raised_;

  BoundedLog<AutoApplyNotice> autoApply_;
  BoundedLog<std::pair<std::uint32_t, std::uint32_t>> icProfileList_;
  BoundedLog<std::pair<std::uint32_t, wifirec::Bytes>> assetTrack_{kRecordLogWindow};

  struct SettingTable {
    std::map<std::uint32_t, std::uint32_t> dwords, policies;
    std::map<std::uint32_t, std::string> strings;
  };
  SettingTable machine_;
  std::map<std::string, SettingTable> users_;

  WifiProfileStore suite_, native_;
  std::map<std::uint32_t, ProfMgrSession> sessions_;

  TraceStore traces_;

  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    MemoryBlock info;
  };
  std::map<const void*, Block> blocks_;
  std::vector<std::string> memoryErrors_;
};

}  // namespace sim
