// The operating system's native WLAN service on the simulated world: client handles, the
// wireless interfaces (one per adapter of the wireless model, by default), the current
// connection of each interface, its channel, the BSS lists and the notification
// registrations. sim/os/NativeWlan.cpp lays these facts out as wlanapi's records.
//
// The current connection follows the wireless model: an interface is connected while its
// adapter is, to the SSID of the adapter's connection, through the first access point in
// range with that SSID (its BSSID and channel), with the authentication and cipher of the
// adapter's current profile record. A test can replace that answer for one interface
// (SetConnection) to show what a real service may report (no data, odd states, algorithms
// or SSID lengths). The BSS list of an SSID holds the access points in range with that
// SSID, their centre frequencies computed from band and channel unless a test set one.
//
// Registered callbacks run on the world's "wlansvc" thread (Notify). As the real service
// does, it notifies by itself when the wireless model connects, roams or drops and when a
// profile of the native store changes (SetAutomatic turns that off). Failures of the calls
// are planned through the world's fault injection in sim/os.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/world/LogWindow.h"
#include "sim/world/Wireless.h"

namespace sim {

using WlanGuid = std::array<std::uint8_t, 16>;

struct NativeInterface {
  WlanGuid guid{};
  std::uint32_t adapterId = 1;  // the adapter of the wireless model it stands for
  std::string description = "Varnel Wireless Network Adapter";
};

// The current connection as the service reports it.
struct NativeConnection {
  int state = 1;                            // WLAN_INTERFACE_STATE; 1 connected
  std::string ssid;                         // the SSID bytes
  std::optional<std::uint32_t> ssidLength;  // reported length; none: ssid.size()
  Bssid bssid{};
  int authAlgorithm = 1;    // DOT11_AUTH_ALGORITHM
  int cipherAlgorithm = 0;  // DOT11_CIPHER_ALGORITHM
  std::uint32_t channel = 6;
  bool noData = false;         // success without data for the connection query
  bool channelNoData = false;  // success without data for the channel query
};

// A notification as a registered client receives it.
struct NativeNotification {
  std::uint32_t source = 0x10;  // WLAN_NOTIFICATION_SOURCE_MSM
  std::uint32_t code = 0;
  WlanGuid guid{};
  std::vector<std::uint8_t> data;  // empty: no data (a null pointer, size 0)
  bool emptyData = false;          // with no bytes: a pointer to data of size 0 instead
};

// The callback as the platform layer registers it: a plain function and its context.
using NativeNotificationSink = void (*)(const NativeNotification& notification, void* callback, void* context);

class NativeWlanService {
 public:
  void Reset();
  // The client process ended: its handles, their registrations and its memory go.
  void EndProcess();

  // ---- interfaces -----------------------------------------------------------------------
  // After Reset: one interface for adapter 1 with the default GUID below.
  static WlanGuid DefaultGuid();
  void SetInterfaces(std::vector<NativeInterface> interfaces);
  std::vector<NativeInterface> Interfaces() const;

  // ---- the current connection ------------------------------------------------------------
  void SetConnection(const WlanGuid& guid, std::optional<NativeConnection> connection);
  void FollowModel(const WlanGuid& guid);  // drops what SetConnection set
  // None: not connected (the query answers ERROR_INVALID_STATE); also for an unknown GUID.
  std::optional<NativeConnection> CurrentConnection(const WlanGuid& guid) const;

  // ---- BSS lists ------------------------------------------------------------------------
  struct BssEntry {
    std::string ssid;
    Bssid bssid{};
    std::uint32_t centreFrequencyKHz = 0;
  };
  static std::uint32_t CentreFrequencyKHz(std::uint32_t band, std::uint32_t channel);
  void SetCentreFrequency(const Bssid& bssid, std::uint32_t kHz);
  // Answers success with no list at all.
  void SetBssListNull(bool null);
  bool BssListNull() const;
  // The access points in range of that interface with this SSID ("" with any: every one).
  std::vector<BssEntry> BssList(const WlanGuid& guid, const std::optional<std::string>& ssid) const;
  // The BSS list requests, in order: the SSID asked for and the security flag.
  std::vector<std::pair<std::string, bool>> BssListRequests() const;
  void NoteBssListRequest(const std::string& ssid, bool security);

  // ---- client handles -------------------------------------------------------------------
  std::uintptr_t OpenHandle();
  bool CloseHandle(std::uintptr_t handle);  // false for a handle not open
  bool IsOpen(std::uintptr_t handle) const;
  std::size_t OpenHandles() const;

  // ---- notifications -------------------------------------------------------------------
  // Source 0 unregisters. False for a handle not open.
  bool Register(std::uintptr_t handle, std::uint32_t sources, NativeNotificationSink sink, void* callback,
                void* context, std::uint32_t* previous);
  std::size_t Registrations() const;
  // Delivers the notification after delayMs on the "wlansvc" thread to every registration
  // whose sources include its source. Waits are not needed: a registration dropped before
  // delivery is not called.
  void Notify(NativeNotification notification, std::uint64_t delayMs = 0);
  // The standard record of an ACM connection notification or an MSM notification (by
  // source) naming the profile (cut at 255 characters) and the SSID.
  static std::vector<std::uint8_t> ConnectionRecord(std::uint32_t source, const std::string& profile,
                                                    const std::string& ssid = {});
  // The notifications the service sends by itself for the model's changes (after Reset: on).
  // A connection: ACM connection start, MSM associating, associated, authenticating,
  // connected, ACM connection complete. A roam: MSM roaming start, associating, associated,
  // authenticating, roaming end. A drop: MSM disconnected, ACM disconnected. A native
  // profile change: ACM profile change. Sent only while a client is registered.
  void SetAutomatic(bool on);

  // ---- memory handed out ----------------------------------------------------------------
  void* Allocate(std::size_t bytes);
  bool Free(void* block);  // false for a block not handed out (kept as an error)
  std::size_t OutstandingBlocks() const;
  std::vector<std::string> MemoryErrors() const;

 private:
  void Deliver(const NativeNotification& notification);
  void OnModelChange(const Wireless::NativeChange& change);

  mutable std::mutex mu_;
  // Unregistering or closing a handle waits until the callbacks of its registration that are
  // running have returned (as wlanapi does), as a wait of the world, never on a lock the
  // world cannot see; other handles' callbacks hold nobody back.
  static void WaitForDeliveries(const std::shared_ptr<std::atomic<int>>& running);
  std::vector<NativeInterface> interfaces_;
  std::map<WlanGuid, NativeConnection> overrides_;
  std::map<Bssid, std::uint32_t> frequencies_;
  bool bssListNull_ = false;
  bool automatic_ = true;
  BoundedLog<std::pair<std::string, bool>> bssRequests_;
  std::set<std::uintptr_t> handles_;
  std::uintptr_t nextHandle_ = 0x5A10;
  struct Registration {
    std::uint32_t sources = 0;
    NativeNotificationSink sink = nullptr;
    void* callback = nullptr;
    void* context = nullptr;
    std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
  };
  std::map<std::uintptr_t, Registration> registrations_;
  std::set<void*> blocks_;
  std::vector<std::string> memoryErrors_;
  std::uint64_t generation_ = 0;
};

NativeWlanService& NativeWlan();

}  // namespace sim
