// One automatic-connection pass and its decision steps.
#pragma once

#include <string>
#include <vector>

#include "autoapply/AutoApplyThread.h"

namespace zoro {

void InitiateAutoConnection(CAutoApplyThread* instance);
plat::DWORD RetrievePreferredProfileList(CAutoApplyThread* instance);
plat::BOOL IsProfileAllowedByPolicy(const vendor::PreferredEntry& entry);
plat::BOOL RequestActiveScan(const vendor::ActiveScanRequest& request);
plat::DWORD RefreshScanList(CWlanAdapter* pWlanAdapter);
plat::BOOL GetLastAppliedProfile(CAutoApplyThread* instance, CWlanAdapter* pWlanAdapter, vendor::ProfileRecord* record);
plat::BOOL FindScannedNetwork(CWlanAdapter* pWlanAdapter, const vendor::PreferredEntry& candidate,
                              plat::DWORD adapterMode, plat::DWORD* index);
plat::BOOL SecurityMatches(const vendor::PreferredEntry& candidate, const vendor::ScanEntry& scanEntry);
plat::BOOL KeepSameNetworkKind(std::vector<vendor::PreferredEntry>& entries, const vendor::ScanEntry& scanEntry,
                               plat::DWORD filter);
plat::DWORD MatchFound(CAutoApplyThread* instance, CWlanAdapter* pWlanAdapter, const std::string& lastName);

}  // namespace zoro
