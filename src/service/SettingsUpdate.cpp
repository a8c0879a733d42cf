#include "service/SettingsUpdate.h"

#include "acm/ZeroCfgAcmHandler.h"
#include "assettracking/AssetTracking.h"
#include "autoapply/AutoApplyThread.h"
#include "core/OperatingMode.h"
#include "core/WlanAdapter.h"
#include "profilesync/Win7ProfileSynch.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "vendorapi/KestoApi.h"

namespace zoro {

void OnSettingsUpdated(CITSettings& settings) {
  CAcmNotificationHandler handler;
  handler.Clear();
  if (IsSolvane7Mode() != 0) {
    CImpersonationScope asUser;
    CWin7ProfileSynch::SynchSolvaneProfileDatabase(handler.m_szCurrentProfile, 1, 1);
  }

  CheckCurrentConnectionPolicy(&settings);

  ZTRACE(TRACE_PROGRESS, "ASTK: VARNEL_SETTINGS_UPDATE_EVENT");
  CAssetTracking::SetAssetTrackingCfgData();

  ReportQCState(settings);
  if (handler.HasClient()) handler.CloseMsAcmHandle();
  ReportQCState(settings);
}

void CheckCurrentConnectionPolicy(CITSettings* settings) {
  if (settings == nullptr) return;
  CAutoApplyThread instance;

  plat::DWORD result = 1;
  vendor::ProfileRecord record;
  std::uint32_t adapterId = 0;
  if (CurrentAdapterId(&adapterId)) {
    const vendor::RequestHeader header = vendor::MakeHeader(vendor::ProfileRecord::kSize);
    result = vendor::WifiGetCurrentProfile(adapterId, &header, &record);
  }

  if (result == 0 &&
      ConnectionBreaksPolicy210(settings->dwITSetting210, record.U32(vendor::ProfileRecord::kAuthentication),
                                record.U32(vendor::ProfileRecord::k8021x))) {
    instance.DisconnectFromWLAN();
  }
}

}  // namespace zoro
