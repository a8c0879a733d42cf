#include "settings/ZoroITSettings.h"

#include <atomic>
#include <new>

#include "core/NamedEvents.h"
#include "platform/Sessions.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/Lumbrix.h"

namespace zoro {

namespace {

void ReadSetting(std::uint32_t id, CITSettings::Value* field) {
  std::uint32_t value = 0;
  if (vendor::WifiGetSettingDword(id, &value) != 0) {
    ZTRACE(TRACE_PROGRESS, "Unable to read IT setting %d", static_cast<int>(id));
    value = 0;
  }
  *field = value;
}

void ReadPolicy(std::uint32_t id, CITSettings::Value* field) {
  std::uint32_t value = 0;
  if (vendor::WifiGetPolicyDword(id, &value) != 0) {
    ZTRACE(TRACE_PROGRESS, "Unable to read IT setting %d", static_cast<int>(id));
    value = 0;
  }
  *field = value;
}

void PushRetired(CSettingsState& state, CITSettings* settings) {
  settings->m_pNextRetired = state.pRetiredSettings.load();
  while (!state.pRetiredSettings.compare_exchange_weak(settings->m_pNextRetired, settings)) {
  }
}

// Unregisters an object's wait, waiting for a running callback. The registration is taken
// out first, so a shut-down whose thread was terminated inside the call never unregisters it
// again (the value may by then name another registration). False while the callback may
// still run: this unregistration failed, or an earlier one was cut short.
bool Unregister(CITSettings* settings) {
  if (plat::HANDLE wait = settings->m_hUpdateWait.ReleaseShared(); wait != nullptr) {
    settings->m_bUnregistering.store(true);
    // By hand, not through the owner: the flag must frame the very call, and a failure keeps it.
    if (plat::UnregisterWaitEx(wait, plat::INVALID_HANDLE_VALUE) != 0) settings->m_bUnregistering.store(false);
  }
  return !settings->m_bUnregistering.load();
}

// An object out of use and out of reach becomes the spare, with its event closed. One whose
// callback may still run keeps its event (the callback resets it) and is never used again.
void Shelve(CSettingsState& state, CITSettings* settings, bool quiet) {
  if (!quiet) {
    PushRetired(state, settings);
    return;
  }
  settings->m_hUpdateEvent.Reset();
  if (CITSettings* other = state.pSpareSettings.exchange(settings); other != nullptr) PushRetired(state, other);
}

// Both, for an object no other thread was handed.
bool Retire(CSettingsState& state, CITSettings* settings) {
  const bool quiet = Unregister(settings);
  Shelve(state, settings, quiet);
  return quiet;
}

}  // namespace

void ReportQCState(const CITSettings& settings) {
  vendor::EvTraceStart(TraceProvider(), kQCStateEventId,
                       settings.dwQCPolicy != 0 ? "QC is not active" : "QC is active");
}

CITSettings::CITSettings() { Begin(); }

void CITSettings::Begin() {
  ReadITSettings(this);
  ReadUserSettings(this);

  // Other processes of the suite signal the event; authenticated users may wait on it and set it.
  m_hUpdateEvent.Reset(plat::CreateEventA(plat::SDDL_SHARED_SIGNAL, 1, 0, named::kSettingsUpdate));
  if (!m_hUpdateEvent) {
    ZTRACE(TRACE_FAILURE, "Unable to create IT Setting Update Event.");
  } else {
    plat::HANDLE wait = nullptr;
    if (plat::RegisterWaitForSingleObject(&wait, m_hUpdateEvent.Get(), OnSettingsUpdate, this, plat::INFINITE,
                                          plat::WT_EXECUTEINWAITTHREAD | plat::WT_TRANSFER_IMPERSONATION) != 0) {
      m_hUpdateWait.Reset(wait);
    }
  }

  ReportQCState(*this);
}

CITSettings::~CITSettings() {
  // Waits for a callback that is running to return before the object goes away, and only
  // then closes the event the callback resets.
  m_hUpdateWait.Reset();
  m_hUpdateEvent.Reset();
}

CITSettings* GetITSettings() {
  CSettingsState* const state = ModuleSettingsState();
  if (state == nullptr) return nullptr;
  std::atomic<CITSettings*>& g_pITSettings = state->pITSettings;
  std::atomic<bool>& g_bSettingsAllowed = state->bSettingsAllowed;
  CITSettings* current = g_pITSettings.load();
  if (current != nullptr) return current;
  if (!g_bSettingsAllowed.load()) return nullptr;  // a stopped module makes none
  CITSettings* created = state->pSpareSettings.exchange(nullptr);
  if (created != nullptr) {
    created->Begin();
  } else {
    try {
      created = new CITSettings();
    } catch (const std::bad_alloc&) {
      return nullptr;  // none for now; the next caller tries again
    }
  }
  // Two first callers at once: the first one published wins, the other object is taken out
  // of use again (a spare may be held by a reader of an earlier run: it is kept).
  if (!g_pITSettings.compare_exchange_strong(current, created)) {
    (void)Retire(*state, created);
    return current;
  }
  // A shut-down that came while the object was being made found none to take out of use:
  // it is taken back here, unless that shut-down (or another) got to it first.
  if (!g_bSettingsAllowed.load()) {
    CITSettings* published = created;
    if (g_pITSettings.compare_exchange_strong(published, nullptr)) (void)Retire(*state, created);
    return nullptr;
  }
  return created;
}

void ReadITSettings(CITSettings* settings) {
  if (settings == nullptr) return;
  ReadSetting(kSettingPfConnectivity, &settings->dwPfConnectivity);
  ReadPolicy(kPolicySSO, &settings->dwSSOPolicy);
  ReadSetting(kSetting210, &settings->dwITSetting210);
  ReadSetting(kSettingEAPTypesDisabled, &settings->dwEAPTypesDisabled);
  ReadPolicy(kPolicyCertExpiry, &settings->dwCertExpiryPolicy);
  ReadPolicy(kPolicyQC, &settings->dwQCPolicy);
}

void ReadUserSettings(CITSettings* settings) {
  if (settings == nullptr) return;
  // The setting is the logged-on user's; a caller that already impersonates keeps its
  // impersonation (an inner Revert would end it for the caller too).
  CUserImpersonationStep asUser;

  std::uint32_t value = 0;
  if (vendor::WifiGetSettingDword(kUserSettingAutoConnect, &value) != 0) {
    ZTRACE(TRACE_PROGRESS, "Unable to read user setting %d", static_cast<int>(kUserSettingAutoConnect));
    value = 0;
  }
  settings->m_dwAutoConnect = value;
  ZTRACE(TRACE_PROGRESS, "ReadUserSettings -- m_dwAutoConnect %d", static_cast<int>(value));
}

void OnSettingsUpdate(void* context, plat::BOOLEAN) {
  auto* settings = static_cast<CITSettings*>(context);
  if (settings == nullptr) return;
  ZTRACE(TRACE_PROGRESS, "IT or User settings updated. Updating local copy of Settings.");

  // The suite writes several values in a row; give it time to finish.
  plat::Sleep(500);
  // Reset before reading, not after the work below: a change announced while this update
  // runs then brings the callback back instead of being cleared unread.
  if (settings->m_hUpdateEvent) plat::ResetEvent(settings->m_hUpdateEvent.Get());
  ReadITSettings(settings);
  ReadUserSettings(settings);
  const CSettingsState* state = ModuleSettingsState();
  if (SettingsUpdateHandler onUpdate = state != nullptr ? state->onSettingsUpdate.load() : nullptr; onUpdate != nullptr)
    onUpdate(*settings);
}

bool ConnectionBreaksPolicy210(plat::DWORD itSetting210, plat::DWORD authentication, plat::DWORD dot1x) {
  if (itSetting210 != 2) return false;
  if (authentication == 3 || authentication == 5) return true;
  return (authentication == 1 || authentication == 2) && dot1x != 0;
}

void AllowITSettings(SettingsUpdateHandler onUpdate) {
  CSettingsState* const state = ModuleSettingsState();
  if (state == nullptr) return;
  std::atomic<SettingsUpdateHandler>& g_onSettingsUpdate = state->onSettingsUpdate;
  std::atomic<bool>& g_bSettingsAllowed = state->bSettingsAllowed;
  g_onSettingsUpdate.store(onUpdate);
  g_bSettingsAllowed.store(true);
}

bool DestroyITSettings() {
  CSettingsState* const state = ModuleSettingsState();
  if (state == nullptr) return true;
  state->bSettingsAllowed.store(false);
  bool quiet = true;
  // Unregistered while the object is still reachable: a callback that is running may still
  // ask for it. Only then is the reference cleared; whoever clears it shelves the object (a
  // shut-down cut short and then repeated finds it gone, or finds its unregistration taken).
  if (CITSettings* settings = state->pITSettings.load(); settings != nullptr) {
    quiet = Unregister(settings);
    CITSettings* expected = settings;
    if (state->pITSettings.compare_exchange_strong(expected, nullptr)) Shelve(*state, settings, quiet);
  }
  // A callback of an earlier object whose unregistration was cut short may still run.
  for (CITSettings* retired = state->pRetiredSettings.load(); retired != nullptr; retired = retired->m_pNextRetired) {
    if (retired->m_bUnregistering.load()) quiet = false;
  }
  return quiet;
}

void ReleaseITSettings() {
  CSettingsState* const state = ModuleSettingsState();
  if (state == nullptr) return;
  std::atomic<bool>& g_bSettingsAllowed = state->bSettingsAllowed;
  std::atomic<CITSettings*>& g_pITSettings = state->pITSettings;
  std::atomic<CITSettings*>& g_pRetiredSettings = state->pRetiredSettings;
  g_bSettingsAllowed.store(false);
  // Under the loader lock nothing may wait for a callback: a settings object still alive here
  // (the module was never stopped) keeps its registration and is not freed under it.
  // The owner's unregistration would wait: this one is made by hand.
  if (CITSettings* alive = g_pITSettings.exchange(nullptr); alive != nullptr) {
    if (plat::HANDLE wait = alive->m_hUpdateWait.ReleaseShared(); wait != nullptr)
      plat::UnregisterWaitEx(wait, nullptr);
  }
  delete state->pSpareSettings.exchange(nullptr);
  CITSettings* retired = g_pRetiredSettings.exchange(nullptr);
  while (retired != nullptr) {
    CITSettings* next = retired->m_pNextRetired;
    delete retired;
    retired = next;
  }
}

plat::BOOL ICEnabledFor(plat::DWORD qcPolicy, plat::DWORD major, plat::DWORD minor, plat::DWORD build) {
  if (qcPolicy != 0) return 0;
  if (major >= 6 && minor >= 2 && build >= 8000) return 0;
  return 1;
}

plat::BOOL ComputeICEnabled(const CITSettings& settings) {
  if (settings.dwQCPolicy != 0) return 0;
  plat::OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (plat::GetVersionExA(&info) == 0) info = plat::OSVERSIONINFOA{};
  return ICEnabledFor(0, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

}  // namespace zoro
