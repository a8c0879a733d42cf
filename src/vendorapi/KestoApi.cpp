#include "vendorapi/KestoApi.h"

#include "vendorapi/SuiteLibrary.h"

namespace vendor {

namespace {

#define KESTO_ENTRY_POINTS(X)                                       \
  X(WifiRegisterEventCallback, PFN_WifiRegisterEventCallback)       \
  X(WifiUnregisterEventCallback, PFN_WifiUnregisterEventCallback)   \
  X(WifiGetAdapterList, PFN_WifiGetAdapterList)                     \
  X(WifiOpenAdapter, PFN_WifiOpenAdapter)                           \
  X(WifiFreeMemory, PFN_WifiFreeMemory)                             \
  X(WifiGetConnectionStatus, PFN_WifiGetConnectionStatus)           \
  X(WifiGetCurrentProfile, PFN_WifiGetCurrentProfile)               \
  X(WifiGetLastAppliedProfile, PFN_WifiGetLastAppliedProfile)       \
  X(WifiDisconnect, PFN_WifiDisconnect)                             \
  X(WifiGetAdapterState, PFN_WifiGetAdapterValue)                   \
  X(WifiGetRadioState, PFN_WifiGetAdapterValue)                     \
  X(WifiGetRadioStateEx, PFN_WifiGetAdapterValue)                   \
  X(WifiGetAssociationStatus, PFN_WifiGetAdapterValue)              \
  X(WifiIsReadyForProfile, PFN_WifiGetAdapterValue)                 \
  X(WifiGetAdapterMode, PFN_WifiGetAdapterValue)                    \
  X(WifiGetScanList, PFN_WifiGetScanList)                           \
  X(WifiGetActiveScanList, PFN_WifiGetActiveScanList)               \
  X(WiFiCmdApplyProfile, PFN_WiFiCmdApplyProfile)                   \
  X(WifiCmdApplyProfileIC, PFN_WifiCmdApplyProfileIC)               \
  X(WifiNotifyAutoApply, PFN_WifiNotifyAutoApply)                   \
  X(WifiSetICProfileList, PFN_WifiSetICProfileList)                 \
  X(WifiGetSettingDword, PFN_WifiGetSettingDword)                   \
  X(WifiGetPolicyDword, PFN_WifiGetPolicyDword)                     \
  X(WifiGetSettingString, PFN_WifiGetSettingString)                 \
  X(WifiGetCurrentSecurityInfo, PFN_WifiGetCurrentSecurityInfo)     \
  X(WifiIsAssetTrackingSupported, PFN_WifiIsAssetTrackingSupported) \
  X(WifiSetAssetTrackConfig, PFN_WifiSetAssetTrackConfig)

}  // namespace

struct KestoTable {
  plat::HMODULE hModule = nullptr;
#define DECLARE_ENTRY(name, type) type name = nullptr;
  KESTO_ENTRY_POINTS(DECLARE_ENTRY)
#undef DECLARE_ENTRY

  static void Resolve(KestoTable& t) {
#define RESOLVE_ENTRY(name, type) t.name = vendor::Resolve<type>(t.hModule, #name);
    KESTO_ENTRY_POINTS(RESOLVE_ENTRY)
#undef RESOLVE_ENTRY
  }
};

namespace {

constexpr CSuiteLibrary<KestoTable> s_kesto("KestoApi", &CSuiteTables::kesto);

const KestoTable* Kesto() { return s_kesto.Get(); }

}  // namespace

void UnloadKestoApi(CSuiteTables& tables) { s_kesto.Unload(tables); }

u32 WifiRegisterEventCallback(PFN_DorvexEventCallback callback, std::uint64_t context) {
  EventCallbackRegistration registration{callback, context};
  return Invoke(Kesto(), &KestoTable::WifiRegisterEventCallback, &registration);
}
u32 WifiUnregisterEventCallback(PFN_DorvexEventCallback callback) {
  return Invoke(Kesto(), &KestoTable::WifiUnregisterEventCallback, callback);
}
u32 WifiGetAdapterList(const RequestHeader* header, void** list) {
  return Invoke(Kesto(), &KestoTable::WifiGetAdapterList, header, list);
}
u32 WifiOpenAdapter(u32 adapterId) { return Invoke(Kesto(), &KestoTable::WifiOpenAdapter, adapterId); }
u32 WifiFreeMemory(void* memory) {
  if (memory == nullptr) return 0;
  return Invoke(Kesto(), &KestoTable::WifiFreeMemory, memory);
}
u32 WifiGetConnectionStatus(u32 adapterId, const RequestHeader* header, ConnectionStatus* record) {
  return Invoke(Kesto(), &KestoTable::WifiGetConnectionStatus, adapterId, header, Bytes(record));
}
u32 WifiGetCurrentProfile(u32 adapterId, const RequestHeader* header, ProfileRecord* record) {
  return Invoke(Kesto(), &KestoTable::WifiGetCurrentProfile, adapterId, header, Bytes(record));
}
u32 WifiGetLastAppliedProfile(u32 adapterId, const RequestHeader* header, ProfileRecord* record) {
  return Invoke(Kesto(), &KestoTable::WifiGetLastAppliedProfile, adapterId, header, Bytes(record));
}
u32 WifiDisconnect(u32 adapterId) { return Invoke(Kesto(), &KestoTable::WifiDisconnect, adapterId); }
u32 WifiGetAdapterState(u32 adapterId, u32* value) {
  return Invoke(Kesto(), &KestoTable::WifiGetAdapterState, adapterId, value);
}
u32 WifiGetRadioState(u32 adapterId, u32* value) {
  return Invoke(Kesto(), &KestoTable::WifiGetRadioState, adapterId, value);
}
u32 WifiGetRadioStateEx(u32 adapterId, u32* value) {
  return Invoke(Kesto(), &KestoTable::WifiGetRadioStateEx, adapterId, value);
}
u32 WifiGetAssociationStatus(u32 adapterId, u32* value) {
  return Invoke(Kesto(), &KestoTable::WifiGetAssociationStatus, adapterId, value);
}
u32 WifiIsReadyForProfile(u32 adapterId, u32* value) {
  return Invoke(Kesto(), &KestoTable::WifiIsReadyForProfile, adapterId, value);
}
u32 WifiGetAdapterMode(u32 adapterId, u32* value) {
  return Invoke(Kesto(), &KestoTable::WifiGetAdapterMode, adapterId, value);
}
u32 WifiGetScanList(u32 adapterId, const RequestHeader* header, void** list) {
  return Invoke(Kesto(), &KestoTable::WifiGetScanList, adapterId, header, list);
}
u32 WifiGetActiveScanList(u32 adapterId, const RequestHeader* header, const ActiveScanRequest* request, void** list) {
  return Invoke(Kesto(), &KestoTable::WifiGetActiveScanList, adapterId, header, Bytes(request), list);
}
u32 WiFiCmdApplyProfile(u32 adapterId, const RequestHeader* header, const ProfileRecord* record, u32 flags,
                        void* reserved1, void* reserved2) {
  return Invoke(Kesto(), &KestoTable::WiFiCmdApplyProfile, adapterId, header, Bytes(record), flags, reserved1,
                reserved2);
}
u32 WifiCmdApplyProfileIC(u32 adapterId, const char* name, u32 type) {
  return Invoke(Kesto(), &KestoTable::WifiCmdApplyProfileIC, adapterId, name, type);
}
u32 WifiNotifyAutoApply(u32 adapterId, u32 code) {
  const u32 notice[3] = {code, 0, 0};
  return Invoke(Kesto(), &KestoTable::WifiNotifyAutoApply, adapterId, static_cast<const void*>(notice));
}
u32 WifiSetICProfileList(u32 adapterId, u32 mode) {
  return Invoke(Kesto(), &KestoTable::WifiSetICProfileList, adapterId, mode);
}
u32 WifiGetSettingDword(u32 id, u32* value) { return Invoke(Kesto(), &KestoTable::WifiGetSettingDword, id, value); }
u32 WifiGetPolicyDword(u32 id, u32* value) { return Invoke(Kesto(), &KestoTable::WifiGetPolicyDword, id, value); }
u32 WifiGetSettingString(u32 id, char* buffer, u32 size) {
  return Invoke(Kesto(), &KestoTable::WifiGetSettingString, id, buffer, size);
}
u32 WifiGetCurrentSecurityInfo(u32 adapterId, u32* value) {
  return Invoke(Kesto(), &KestoTable::WifiGetCurrentSecurityInfo, adapterId, value);
}
u32 WifiIsAssetTrackingSupported(u32 adapterId) {
  return Invoke(Kesto(), &KestoTable::WifiIsAssetTrackingSupported, adapterId);
}
u32 WifiSetAssetTrackConfig(u32 adapterId, const RequestHeader* header, const AssetTrackingRecord* record) {
  return Invoke(Kesto(), &KestoTable::WifiSetAssetTrackConfig, adapterId, header, Bytes(record));
}

}  // namespace vendor
