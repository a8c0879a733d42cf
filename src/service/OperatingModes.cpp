#include "service/OperatingModes.h"

#include "Sv7ZOroS.h"
#include "acm/ZeroCfgAcmHandler.h"
#include "autoapply/AutoApplyThread.h"
#include "core/AdapterLock.h"
#include "core/MessageIds.h"
#include "core/OperatingMode.h"
#include "core/ServiceRequests.h"
#include "core/WlanAdapter.h"
#include "platform/Registry.h"
#include "profilesync/Win7ProfileSynch.h"
#include "runtime/RegApi.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "service/ServiceModule.h"
#include "settings/ZoroITSettings.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/ProfMgrSession.h"
#include "vendorapi/Quormalib.h"

namespace zoro {

namespace {

constexpr plat::DWORD kAutoApplyPeriodMs = 60000;

// Sets or clears the mode bit of "FeatureSet1", keeping the other bits. True when the key
// opened and the value was read and written back.
bool WriteSolvane7ModeBit(bool set) {
  CRegApi key;
  if (key.OpenKey(plat::HKEY_LOCAL_MACHINE, kGUIConfigurationKey, plat::KEY_ALL_ACCESS) != 0) return false;
  plat::DWORD value = 0;
  if (key.QueryValue(kFeatureSet1, value) != 0) return false;
  value = set ? (value | kSolvane7ModeBit) : (value & ~kSolvane7ModeBit);
  return key.SetValue(kFeatureSet1, value) == 0;
}

void PulseXpRegMonDone() {
  CServiceModule* module = ServiceModuleObject();
  plat::HANDLE done = module != nullptr ? module->m_hXpRegMonDoneEvent.Get() : nullptr;
  if (done != nullptr) plat::PulseEvent(done);
}

}  // namespace

plat::BOOL SwitchToSolvane7Mode(plat::BOOL bResumeAutoApply) {
  CAdapterLockScope lock;
  if (!WriteSolvane7ModeBit(true)) return 0;
  SetSolvane7Mode(1);

  // Carry the native profiles into the suite database; there is no current profile here.
  CAcmNotificationHandler handler;
  handler.Clear();
  {
    // Without a current profile the synchronisation gives 0 when it ran (or could not run)
    // and 3 when the current profile was not found; 3 is the one worth a trace.
    plat::DWORD synch = 0;
    {
      CImpersonationScope asUser;
      synch = CWin7ProfileSynch::SynchSolvaneProfileDatabase(handler.m_szCurrentProfile, 0, 0);
    }
    if (synch != 0) ZTRACE(TRACE_PROGRESS, "SwitchToSolvane7Mode:SynchSolvaneProfileDatabase() failed");
  }

  if (bResumeAutoApply != 0 && SetAutoApplyTimer(0, kAutoApplyPeriodMs) == 0) {
    ZTRACE(TRACE_PROGRESS, "SwitchToSolvane7Mode:Failed to resume auto apply thread");
  }

  PulseXpRegMonDone();
  if (handler.HasClient()) handler.CloseMsAcmHandle();
  return 1;
}

plat::BOOL SwitchToNonSolvane7Mode(plat::BOOL bPauseAutoApply) {
  CAdapterLockScope lock;
  // The module leaves the mode at once, whatever follows.
  SetSolvane7Mode(0);

  if (bPauseAutoApply != 0 && SetAutoApplyTimer(-1, 0) == 0) {
    ZTRACE(TRACE_PROGRESS, "SwitchToNonSolvane7Mode:Failed to pause auto apply thread");
  }

  // Declared after the lock: destroyed while the lock is held. It never runs a thread, so its
  // destruction waits for nothing.
  CAutoApplyThread instance;
  if (instance.DisconnectFromWLAN() != 0) {
    ZTRACE(TRACE_PROGRESS, "SwitchToNonSolvane7Mode:DisconnectFromWLAN() failed");
  }

  {
    CImpersonationScope asUser;
    AddSSOProfilesInACMDatabase(vendor::kTypeUser, 1);
  }
  AddSSOProfilesInACMDatabase(vendor::kTypeSso | vendor::kTypeGroupPolicy, 1);

  plat::BOOL result = 0;
  if (WriteSolvane7ModeBit(false)) {
    PulseXpRegMonDone();
    result = 1;
  }
  return result;
}

void OnCtrlChangedMessage() {
  ZTRACE(TRACE_FAILURE, "WM_CTRL_CHANGED_MSG - enter");
  if (IsSolvane7Mode() != 0) {
    ZTRACE(TRACE_PROGRESS, "SwitchToNonSolvane7Mode( )");
    if (SwitchToNonSolvane7Mode(1) == 0) ZTRACE(TRACE_PROGRESS, "SwitchToNonSolvane7Mode( ) failed");
  } else {
    ZTRACE(TRACE_PROGRESS, "SwitchToSolvane7Mode( )");
    if (SwitchToSolvane7Mode(1) == 0) ZTRACE(TRACE_PROGRESS, "SwitchToSolvane7Mode( ) failed");
  }
  ZTRACE(TRACE_FAILURE, "WM_CTRL_CHANGED_MSG - exit");
}

void OnVerifyITAdminPolicies() {
  ZTRACE(TRACE_FAILURE, "WM_VERIFY_ITADMIN_POLICIES - enter");
  if (IsSolvane7Mode() == 0) return;

  CITSettings* settings = GetITSettings();
  if (settings != nullptr && settings->dwPfConnectivity != 0) {
    CServiceModule* module = ServiceModuleObject();
    std::uint32_t adapterId = 0;
    const bool haveAdapter = CurrentAdapterId(&adapterId);
    vendor::ConnectionStatus status;
    if (module != nullptr && haveAdapter) {
      vendor::WifiGetConnectionStatus(adapterId, &module->m_connStatusHeader, &status);
    }

    // Only a profile that was looked up and is not a group policy profile of the suite
    // database breaks the policy; without a connection or a profile manager nothing is known.
    bool lookedUp = false;
    std::uint32_t found = 0;
    if (status.U32(vendor::ConnectionStatus::kConnected) != 0) {
      if (vendor::CProfMgrSession session; session.IsOpen()) {
        session.SelectStore(vendor::kStoreSuite);
        const std::string name =
            status.Text(vendor::ConnectionStatus::kProfileName, vendor::ConnectionStatus::kProfileNameSize);
        found = vendor::WifiFindProfile(name.c_str(), vendor::kTypeGroupPolicy);
        lookedUp = true;
      }
    }

    if (lookedUp && found != vendor::kProfileExists && CurrentAdapterId(&adapterId)) {
      ZTRACE(TRACE_PROGRESS, "Disconnecting with a network as it does not follow Solvane ITAdmin policies.");
      vendor::WifiDisconnect(adapterId);
    }
  }
  ZTRACE(TRACE_FAILURE, "WM_VERIFY_ITADMIN_POLICIES - exit");
}

}  // namespace zoro

extern "C" {

// Without a module object (its allocation failed at load) there is nothing to serve.
SV7_API int32_t VE7SetAutoApplyTimer(int32_t dueTimeMs, uint32_t periodMs) {
  if (zoro::ServiceModuleObject() == nullptr) return 0;
  return zoro::SetAutoApplyTimer(dueTimeMs, periodMs);
}

SV7_API int32_t VE7SwitchToSolvane7Mode(int32_t resumeAutoApply) {
  if (zoro::ServiceModuleObject() == nullptr) return 0;
  return zoro::SwitchToSolvane7Mode(resumeAutoApply);
}

SV7_API int32_t VE7SwitchToNonSolvane7Mode(int32_t pauseAutoApply) {
  if (zoro::ServiceModuleObject() == nullptr) return 0;
  return zoro::SwitchToNonSolvane7Mode(pauseAutoApply);
}

}  // extern "C"
