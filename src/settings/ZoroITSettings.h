// The IT administrator's settings and the user's automatic-connection setting.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Kernel.h"
#include "runtime/Owners.h"

namespace zoro {

// Numbered settings and policies of the vendor WLAN service.
constexpr std::uint32_t kSettingPfConnectivity = 209;
constexpr std::uint32_t kPolicySSO = 416;
constexpr std::uint32_t kSetting210 = 210;
constexpr std::uint32_t kSettingEAPTypesDisabled = 208;
constexpr std::uint32_t kPolicyCertExpiry = 480;
constexpr std::uint32_t kPolicyQC = 447;
constexpr std::uint32_t kUserSettingAutoConnect = 201;

// Trace event carrying the state of the QC policy.
constexpr std::uint32_t kQCStateEventId = 0x46FE1;

class CITSettings {
 public:
  CITSettings();
  ~CITSettings();
  CITSettings(const CITSettings&) = delete;
  CITSettings& operator=(const CITSettings&) = delete;

  // The update callback rewrites the values while any thread may read them: each one is a
  // word of its own, read and written whole, with no lock around the set.
  using Value = std::atomic<plat::DWORD>;

  CScopedHandle m_hUpdateEvent;
  // A shut-down cut short and then repeated may reach for it again: taken with ReleaseShared.
  CScopedWait m_hUpdateWait;
  Value dwPfConnectivity{0};    // IT setting 209
  Value dwSSOPolicy{0};         // IT policy 416
  Value dwITSetting210{0};      // IT setting 210
  Value dwEAPTypesDisabled{0};  // IT setting 208
  Value dwCertExpiryPolicy{0};  // IT policy 480
  Value m_dwAutoConnect{0};     // user setting 201
  Value dwQCPolicy{0};          // IT policy 447

  // Reads the values, creates the update event and registers the wait on it: what the
  // constructor does, and what makes an object that a shut-down took out of use ready again.
  void Begin();

  CITSettings* m_pNextRetired = nullptr;  // see DestroyITSettings
  // Set from the start of the wait's unregistration until it has succeeded: while set, the
  // callback may still run (the unregistration failed, or the shut-down's thread was
  // terminated inside it).
  std::atomic<bool> m_bUnregistering{false};
};

// Created at the first call while the module runs; null when it could not be created (a
// later call tries again) and in a stopped module.
CITSettings* GetITSettings();
// What the module does after an update of the settings was read, on the callback's thread.
using SettingsUpdateHandler = void (*)(CITSettings& settings);

// The store's state, a part of the module object.
struct CSettingsState {
  // Published once constructed; any thread may ask for it.
  std::atomic<CITSettings*> pITSettings{nullptr};
  // Whether a settings object may be made: from start-up until shut-down releases it.
  std::atomic<bool> bSettingsAllowed{false};
  // What the module does once an update was read, given with the permission at start-up.
  std::atomic<SettingsUpdateHandler> onSettingsUpdate{nullptr};
  // Objects shut-down took out of use. A reader on another thread (a log-on on the
  // service-control thread) may still hold one, so they are freed only at unload.
  // The spare is the one whose callback can no longer run: the next start makes it ready
  // again rather than allocating another, so that restarts within one load cost nothing. The
  // retired list holds those whose callback may still run: never used again.
  std::atomic<CITSettings*> pSpareSettings{nullptr};
  std::atomic<CITSettings*> pRetiredSettings{nullptr};
};

// The module object's store; null while there is no module object, and then no settings
// object is made. Defined by the module object.
CSettingsState* ModuleSettingsState();
// Start-up: from here on GetITSettings may create the object; an update is handed to onUpdate.
void AllowITSettings(SettingsUpdateHandler onUpdate);
void ReadITSettings(CITSettings* settings);
void ReadUserSettings(CITSettings* settings);
// The update event's callback: reads the settings again and hands them to the handler.
void OnSettingsUpdate(void* context, plat::BOOLEAN timedOut);
// The QC policy's state as a trace event.
void ReportQCState(const CITSettings& settings);
// Shut-down: no object is created any more; unregisters the wait (waiting for a running
// callback), closes the event and clears the reference, so that a later start creates a new
// object. The object itself stays until unload: another thread may still be reading it.
// False when a callback of this or an earlier shut-down's object may still run (its
// unregistration failed or was cut short): the module must then stay loaded.
[[nodiscard]] bool DestroyITSettings();
// Module unload: frees the objects shut-downs released; waits for nothing.
void ReleaseITSettings();

// True when IT setting 210 forbids a connection with this authentication value and 802.1X flag.
bool ConnectionBreaksPolicy210(plat::DWORD itSetting210, plat::DWORD authentication, plat::DWORD dot1x);

// Zozozuv Erivoru is disabled by the QC policy and on Windows 8 (6.2, build 8000) and later.
plat::BOOL ICEnabledFor(plat::DWORD qcPolicy, plat::DWORD major, plat::DWORD minor, plat::DWORD build);
// The start-up value of s_bICEnabled for these settings and the running operating system.
plat::BOOL ComputeICEnabled(const CITSettings& settings);

}  // namespace zoro
