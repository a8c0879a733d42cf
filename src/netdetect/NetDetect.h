// NetDetect and Zozozuv Erivoru: the module-wide flags and the operations other
// subsystems call.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/ThreadSafety.h"
#include "netdetect/NetDetectProfile.h"
#include "platform/Kernel.h"
#include "service/ModuleState.h"
#include "vendorapi/Records.h"

namespace zoro {

using CNetDetectProfileSet = std::set<CNetDetectProfile>;

// Everything here is guarded by the NetDetect lock (CNetDetectLockScope), but for the flags
// that the service frame reads and writes as whole words.
struct NetDetectState {
  plat::BOOL s_bICEnabled = 1;
  plat::BOOL s_bICIndicationPending = 0;
  plat::BOOL s_bICAdapterIdle = 0;
  plat::DWORD s_dwOptions = 0;
  plat::DWORD s_dwICIPendingTimerLength = 15000;
  // Not owned: the profile monitor thread's timer, published here (and taken back) under the lock.
  plat::HANDLE hICPendingTimer GUARDED_BY(NetDetectLock()) = nullptr;

  CNetDetectProfileSet s_connectionHistory GUARDED_BY(NetDetectLock());
  CNetDetectProfile s_currentConnectionRecord GUARDED_BY(NetDetectLock());
  CNetDetectProfileSet s_autoCapabilitySet GUARDED_BY(NetDetectLock());
  std::vector<CNetDetectProfile> s_driverContentCache GUARDED_BY(NetDetectLock());
  plat::DWORD s_dwRankCounter GUARDED_BY(NetDetectLock()) = 0;
};

// The three flags are read and written by the service-control thread and the main thread
// without the lock: each access a single one.
inline plat::BOOL Flag(plat::BOOL& flag) { return std::atomic_ref<plat::BOOL>(flag).load(); }
inline void SetFlag(plat::BOOL& flag, plat::BOOL value) { std::atomic_ref<plat::BOOL>(flag).store(value); }

NetDetectState& ND();
void ResetNetDetectState();

class CDriver {
 public:
  static plat::DWORD UpdateProfilesInDriver(plat::BOOL bRebuild);
  static plat::DWORD ClearDriverContentCache();
  static plat::DWORD ReadNetDetectSettings();
  // Has the vendor service program the adapter from "NetDetectDriverContent"; the list is
  // what that key now holds.
  static plat::DWORD WriteNetDetectProfileListIntoDriver(const std::vector<CNetDetectProfile>& driverList);
  static plat::DWORD SetAssetTrackingCfgData();
  // Fills the 272-byte Asset Tracking record; 0 (record all zero) without a group-policy list.
  static plat::BOOL PrepareAssetTrackingCOnfigData(vendor::AssetTrackingRecord& record);
};

class CWPAL {
 public:
  // Fills both sets from the profile manager's preferred lists; the result is not used.
  static plat::DWORD BuildAutoConnectCapabilitySet(CNetDetectProfileSet& autoSet, CNetDetectProfileSet& totalSet);
};

inline plat::DWORD UpdateProfilesInDriver(plat::BOOL bRebuild) { return CDriver::UpdateProfilesInDriver(bRebuild); }
inline plat::DWORD ClearDriverContentCache() { return CDriver::ClearDriverContentCache(); }

inline plat::DWORD ReadNetDetectSettings() { return CDriver::ReadNetDetectSettings(); }

// Connection history.
plat::DWORD GetActiveSessionId();
plat::DWORD CaptureConnectionRecord();
plat::DWORD UpdateConnectionHistoryInMiddlewareForCurrentLogonUser();
plat::DWORD ReadConnectionHistoryFromRegistry();
void ClearConnectionHistory();
void UpdateConnectionHistoryInRegistry();
plat::LONG WriteConnectionHistoryIntoRegistry(plat::LONG* pTrimResult = nullptr);
plat::LONG DeleteConnectionHistoryFromRegistry();

// Zozozuv Erivoru indications.
// The network-found event on the main thread: looks the indicated network up in the list the
// adapter was last given and connects to its profile on a worker thread.
void ProcessNetworkFoundMessage(vendor::VendorEvent* record);
plat::DWORD StopICScanInDriver();
plat::DWORD RearmIC(plat::BOOL bOnlyIfPending, plat::BOOL bRestartAutoApply);
// Arms the pending timer once, ms from now; a negative ms cancels it. 0 when disabled or
// without a timer.
plat::BOOL SetQueryICIndicationPendingTimer(plat::LONG pendingMs);
// s_dwICIPendingTimerLength as a timer length: values from 0x80000000 up are held at
// 0x7FFFFFFF ms instead of turning negative, which would cancel the timer.
plat::LONG GetICPendingTimeMs();
void CancelICPendingTimer();
// The profile monitor thread publishes its pending timer here and takes it back (null)
// before closing it.
void PublishICPendingTimer(plat::HANDLE timer);
// The indicated network's profile in the adapter's list (name empty, type 1 when absent).
plat::BOOL GetWiFiProfileNameAndType(const void* pNDProfile, std::string& name, plat::DWORD& type);
plat::DWORD RecordICIndication(const void* pNDProfile, const std::string& name, plat::DWORD type);
plat::DWORD RecordRearmTimestamp(plat::DWORD updateResult);
plat::DWORD ResetICIPerf();
plat::DWORD WriteICIPerfTimestamps();

// Size of the part of a network-found indication that is used.
constexpr std::size_t kICIndicationSize = 48;

}  // namespace zoro
