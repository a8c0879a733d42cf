// Typed calls into the vendor WLAN service library, loaded by name at first use. A missing
// library or entry point gives kEntryPointMissing (out values untouched), never a crash.
#pragma once

#include "vendorapi/EntryPoints.h"

namespace vendor {

u32 WifiRegisterEventCallback(PFN_DorvexEventCallback callback, std::uint64_t context);
u32 WifiUnregisterEventCallback(PFN_DorvexEventCallback callback);
u32 WifiGetAdapterList(const RequestHeader* header, void** list);
u32 WifiOpenAdapter(u32 adapterId);
u32 WifiFreeMemory(void* memory);
u32 WifiGetConnectionStatus(u32 adapterId, const RequestHeader* header, ConnectionStatus* record);
u32 WifiGetCurrentProfile(u32 adapterId, const RequestHeader* header, ProfileRecord* record);
u32 WifiGetLastAppliedProfile(u32 adapterId, const RequestHeader* header, ProfileRecord* record);
u32 WifiDisconnect(u32 adapterId);
u32 WifiGetAdapterState(u32 adapterId, u32* value);
u32 WifiGetRadioState(u32 adapterId, u32* value);
u32 WifiGetRadioStateEx(u32 adapterId, u32* value);
u32 WifiGetAssociationStatus(u32 adapterId, u32* value);
u32 WifiIsReadyForProfile(u32 adapterId, u32* value);
u32 WifiGetAdapterMode(u32 adapterId, u32* value);
u32 WifiGetScanList(u32 adapterId, const RequestHeader* header, void** list);
u32 WifiGetActiveScanList(u32 adapterId, const RequestHeader* header, const ActiveScanRequest* request, void** list);
u32 WiFiCmdApplyProfile(u32 adapterId, const RequestHeader* header, const ProfileRecord* record, u32 flags,
                        void* reserved1, void* reserved2);
u32 WifiCmdApplyProfileIC(u32 adapterId, const char* name, u32 type);
u32 WifiNotifyAutoApply(u32 adapterId, u32 code);
u32 WifiSetICProfileList(u32 adapterId, u32 mode);
u32 WifiGetSettingDword(u32 id, u32* value);
u32 WifiGetPolicyDword(u32 id, u32* value);
u32 WifiGetSettingString(u32 id, char* buffer, u32 size);
u32 WifiGetCurrentSecurityInfo(u32 adapterId, u32* value);
u32 WifiIsAssetTrackingSupported(u32 adapterId);
u32 WifiSetAssetTrackConfig(u32 adapterId, const RequestHeader* header, const AssetTrackingRecord* record);

}  // namespace vendor
