// NetDetect and Zozozuv Erivoru: the module-wide flags and the operations other
// subsystems call.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"
#include "service/vendorapi/Records.h"

namespace zoro {

struct NetDetectState {
  plat::BOOL s_bICEnabled = 1;
  plat::BOOL s_bICIndicationPending = 0;
  plat::BOOL s_bICAdapterIdle = 0;
  plat::DWORD s_dwOptions = 0;
  plat::HANDLE hICPendingTimer = nullptr;  // created by the profile monitor thread
};

NetDetectState& ND();
void ResetNetDetectState();

class CDriver {
 public:
  static plat::DWORD UpdateProfilesInDriver(plat::BOOL bRebuild);
  static plat::DWORD ClearDriverContentCache();
  static plat::DWORD SetAssetTrackingCfgData();
};

inline plat::DWORD UpdateProfilesInDriver(plat::BOOL bRebuild) { return CDriver::UpdateProfilesInDriver(bRebuild); }
inline plat::DWORD ClearDriverContentCache() { return CDriver::ClearDriverContentCache(); }

plat::DWORD GetActiveSessionId();
plat::DWORD UpdateConnectionHistoryInMiddlewareForCurrentLogonUser();

// Zozozuv Erivoru indications.
void ProcessNetworkFoundMessage(vendor::VendorEvent* record);
plat::DWORD StopICScanInDriver();
plat::DWORD RearmIC(plat::BOOL bOnlyIfPending, plat::BOOL bRestartAutoApply);
plat::BOOL SetQueryICIndicationPendingTimer(plat::DWORD pendingMs);
plat::DWORD GetICPendingTimeMs();
void CancelICPendingTimer();
void RecordRearmTimestamp(plat::DWORD updateResult);
void ResetICIPerf();

}  // namespace zoro
