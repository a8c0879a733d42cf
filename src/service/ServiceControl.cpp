#include "service/ServiceControl.h"

#include "Sv7ZOroS.h"
#include "acm/ZeroCfgAcmHandler.h"
#include "assettracking/AssetTracking.h"
#include "core/OperatingMode.h"
#include "core/ServiceRequests.h"
#include "core/WlanAdapter.h"
#include "netdetect/NetDetect.h"
#include "profilesync/Win7ProfileSynch.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "service/OperatingModes.h"
#include "service/ServiceModule.h"
#include "settings/ZoroITSettings.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/Quormalib.h"

namespace zoro {

namespace {

void CancelAutoApplyTimer() { SetAutoApplyTimer(-1, 0); }

plat::DWORD MainThreadId() {
  CServiceModule* module = ServiceModuleObject();
  return module != nullptr ? module->m_dwThreadId.load() : 0;
}

void SignalProfileDbEvent() {
  CServiceModule* module = ServiceModuleObject();
  if (module != nullptr) module->SignalProfileDbEvent();
}

void SuspendSteps() {
  NetDetectState& nd = ND();
  // An indication still pending from the last suspend: the adapter gets its list again now.
  RearmIC(1, 0);
  nd.s_bICIndicationPending.store(nd.s_bICEnabled.load());
  nd.s_bICAdapterIdle.store(1);
  ResetICIPerf();

  ZTRACE(TRACE_PROGRESS, "IC: Rcvd PBT_APMSUSPEND");
  if (nd.s_bICEnabled.load() != 0) CancelICPendingTimer();
  CancelAutoApplyTimer();
  CServiceModule* module = ServiceModuleObject();
  if (module != nullptr) module->AbortApply();
  ZTRACE(TRACE_PROGRESS, "IC: Rcvd PBT_APMSUSPEND - end");
}

void ReadUserSettingsIfPresent() {
  CITSettings* settings = GetITSettings();
  if (settings != nullptr) ReadUserSettings(settings);
}

// A user arrived at the console or remotely: adopt their history, list and setting. A stop
// of the module meanwhile ends the steps at the next one: the host waits for this request.
void AdoptUserSteps(const char* reason) {
  ZTRACE(TRACE_PROGRESS, "ND: %s:%d", reason, static_cast<int>(GetActiveSessionId()));
  UpdateConnectionHistoryInMiddlewareForCurrentLogonUser();
  if (ServiceStopRequested()) return;
  UpdateProfilesInDriver(1);
  if (ServiceStopRequested()) return;
  ReadUserSettingsIfPresent();
  SignalProfileDbEvent();
}

void LogonSteps() {
  ZTRACE(TRACE_PROGRESS, "ASTK: WTS_SESSION_LOGON:%d", static_cast<int>(GetActiveSessionId()));
  UpdateConnectionHistoryInMiddlewareForCurrentLogonUser();
  if (ServiceStopRequested()) return;
  UpdateProfilesInDriver(1);
  if (ServiceStopRequested()) return;
  CAssetTracking::SetAssetTrackingCfgData();
  if (ServiceStopRequested()) return;
  ReadUserSettingsIfPresent();
  SignalProfileDbEvent();
  if (ServiceStopRequested()) return;

  CAcmNotificationHandler handler;
  handler.Clear();

  bool haveProfile = true;
  std::uint32_t adapterId = 0;
  if (CurrentAdapterId(&adapterId)) {
    vendor::ProfileRecord record;
    const vendor::RequestHeader header = vendor::MakeHeader(vendor::ProfileRecord::kSize);
    if (vendor::WifiGetCurrentProfile(adapterId, &header, &record) != 0) {
      haveProfile = false;
    } else {
      // At most 63 characters and the terminator; a longer name is cut.
      vendor::WriteText(reinterpret_cast<std::uint8_t*>(handler.m_szCurrentProfile), sizeof(handler.m_szCurrentProfile),
                        0, sizeof(handler.m_szCurrentProfile), record.Name());
    }
  }

  if (haveProfile) {
    if (IsSolvane7Mode() != 0) {
      CImpersonationScope asUser;
      CWin7ProfileSynch::SynchSolvaneProfileDatabase(handler.m_szCurrentProfile, 0, 1);
    }
    // The mode may have changed meanwhile.
    if (IsSolvane7Mode() != 0 && AutoApplyTimer() != nullptr) SetAutoApplyTimer(0, 60000);
  }

  if (handler.HasClient()) handler.CloseMsAcmHandle();
}

void LogoffSteps() {
  ZTRACE(TRACE_PROGRESS, "ND: WTS_SESSION_LOGOFF:%d", static_cast<int>(GetActiveSessionId()));
  CancelAutoApplyTimer();
  CITSettings* settings = GetITSettings();
  // A missing settings object counts as the policy being on.
  if (settings == nullptr || settings->dwSSOPolicy != 0) {
    AddSSOProfilesInACMDatabase(vendor::kTypeSso | vendor::kTypeGroupPolicy, 0);
  }
}

void SessionChangeSteps(plat::DWORD reason) {
  ZTRACE(TRACE_PROGRESS, "SERVICE_CONTROL_SESSIONCHANGE:0x%x", static_cast<unsigned>(reason));
  switch (reason) {
    case WTS_CONSOLE_CONNECT:
      AdoptUserSteps("WTS_CONSOLE_CONNECT");
      break;
    case WTS_CONSOLE_DISCONNECT:
      ZTRACE(TRACE_PROGRESS, "ND: WTS_CONSOLE_DISCONNECT:%d", static_cast<int>(GetActiveSessionId()));
      break;
    case WTS_REMOTE_CONNECT:
      AdoptUserSteps("WTS_REMOTE_CONNECT");
      break;
    case WTS_SESSION_LOGON:
      LogonSteps();
      break;
    case WTS_SESSION_LOGOFF:
      LogoffSteps();
      break;
    // Remote disconnect, lock and unlock end here and are only traced.
    default:
      break;
  }
}

}  // namespace

// The meaning of eventType depends on control: 14 with 5 runs LogonSteps, 13 with 4 runs
// SuspendSteps, and 13 with 18 does nothing.
void SCMHandler(plat::DWORD control, plat::DWORD eventType) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      CancelAutoApplyTimer();
      // Returns without waiting for the shut-down.
      plat::PostThreadMessageA(MainThreadId(), plat::WM_QUIT, 0, 0);
      break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
    case SERVICE_CONTROL_INTERROGATE:
    case SERVICE_CONTROL_SHUTDOWN:
      break;
    case SERVICE_CONTROL_POWEREVENT:
      // Resume comes through the vendor's resume event.
      if (eventType == PBT_APMSUSPEND) SuspendSteps();
      break;
    case SERVICE_CONTROL_SESSIONCHANGE:
      SessionChangeSteps(eventType);
      break;
    default:
      LogEvent("Bad service request");
      break;
  }
}

}  // namespace zoro

extern "C" SV7_API void VE7SCMHandler(uint32_t control, uint32_t eventType) {
  // Without a module object (its allocation failed at load) there is nothing to serve.
  if (zoro::ServiceModuleObject() == nullptr) return;
  zoro::SCMHandler(control, eventType);
}
