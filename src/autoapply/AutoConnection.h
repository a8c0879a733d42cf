// One automatic-connection pass and its decision steps.
#pragma once

#include <string>
#include <vector>

#include "autoapply/AutoApplyThread.h"

namespace zoro {

// The pass and the steps that use the scan cache run under the adapter lock.
void InitiateAutoConnection(CAutoApplyThread* instance) REQUIRES(AdapterLock());
plat::DWORD RetrievePreferredProfileList(CAutoApplyThread* instance);
plat::BOOL IsProfileAllowedByPolicy(const vendor::PreferredEntry& entry);
plat::BOOL RequestActiveScan(const vendor::ActiveScanRequest& request);
plat::DWORD RefreshScanList(CWlanAdapter* pWlanAdapter) REQUIRES(AdapterLock());
plat::BOOL GetLastAppliedProfile(CAutoApplyThread* instance, CWlanAdapter* pWlanAdapter, vendor::ProfileRecord* record);
plat::BOOL FindScannedNetwork(CWlanAdapter* pWlanAdapter, const vendor::PreferredEntry& candidate,
                              plat::DWORD adapterMode, plat::DWORD* index) REQUIRES(AdapterLock());
plat::BOOL SecurityMatches(const vendor::PreferredEntry& candidate, const vendor::ScanEntry& scanEntry);
plat::BOOL KeepSameNetworkKind(std::vector<vendor::PreferredEntry>& entries, const vendor::ScanEntry& scanEntry,
                               plat::DWORD filter);
ApplyResult MatchFound(CAutoApplyThread* instance, CWlanAdapter* pWlanAdapter, const std::string& lastName)
    REQUIRES(AdapterLock());

// ---- the rules behind the decision, free of outside calls ---------------------------------

// The administrator's settings that shape the candidate list; each 0 without a settings object.
struct CandidatePolicy {
  plat::DWORD dwPfConnectivity = 0;    // IT setting 209
  plat::DWORD dwSSOPolicy = 0;         // IT policy 416
  plat::DWORD dwITSetting210 = 0;      // IT setting 210
  plat::DWORD dwEAPTypesDisabled = 0;  // IT setting 208
};
CandidatePolicy ReadCandidatePolicy();

// The preferred lists read for the candidate list, in the order they are tried.
std::vector<plat::DWORD> CandidateListKinds(const CandidatePolicy& policy);
// SSID present, offset-156 field non-zero, offset-152 field zero.
bool IsEligibleForAutoConnect(const vendor::PreferredEntry& entry);
plat::BOOL IsProfileAllowedByPolicy(const vendor::PreferredEntry& entry, const CandidatePolicy& policy);
// Appends the entries of a preferred list of the given kind that may be tried.
void AppendCandidates(std::vector<vendor::PreferredEntry>& candidates, const void* list, plat::DWORD kind,
                      const CandidatePolicy& policy);

// Whether a scan entry's network type suits the adapter mode.
bool NetworkTypeSuitsAdapterMode(plat::DWORD networkType, plat::DWORD adapterMode);
// Whether the network-kind filter keeps a scan entry in the scan cache.
bool FilterKeepsScanEntry(const vendor::ScanEntry& scanEntry, plat::DWORD filter);
// Whether the last applied profile may be tried, given the network-kind filter.
bool IsLastProfileUsable(const vendor::ProfileRecord& record, plat::DWORD filter);
// The candidate entry that stands for the last applied profile.
vendor::PreferredEntry CandidateFromProfile(const vendor::ProfileRecord& record);

}  // namespace zoro
