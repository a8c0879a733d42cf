// C function types of the entry points of the suite's three libraries, as they export them.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "vendorapi/Records.h"

namespace vendor {

using u32 = std::uint32_t;

// ---- KestoApi: the vendor WLAN service ---------------------------------------------------
using PFN_DorvexEventCallback = void (*)(const VendorEvent* event, std::uint64_t context);
struct EventCallbackRegistration {
  PFN_DorvexEventCallback callback;
  std::uint64_t context;
};

using PFN_WifiRegisterEventCallback = u32 (*)(const EventCallbackRegistration* registration);
using PFN_WifiUnregisterEventCallback = u32 (*)(PFN_DorvexEventCallback callback);
using PFN_WifiGetAdapterList = u32 (*)(const RequestHeader* header, void** list);
using PFN_WifiOpenAdapter = u32 (*)(u32 adapterId);
using PFN_WifiFreeMemory = u32 (*)(void* memory);
using PFN_WifiGetConnectionStatus = u32 (*)(u32 adapterId, const RequestHeader* header, void* record);
using PFN_WifiGetCurrentProfile = u32 (*)(u32 adapterId, const RequestHeader* header, void* record);
using PFN_WifiGetLastAppliedProfile = u32 (*)(u32 adapterId, const RequestHeader* header, void* record);
using PFN_WifiDisconnect = u32 (*)(u32 adapterId);
using PFN_WifiGetAdapterValue = u32 (*)(u32 adapterId, u32* value);  // the six state readers
using PFN_WifiGetScanList = u32 (*)(u32 adapterId, const RequestHeader* header, void** list);
using PFN_WifiGetActiveScanList = u32 (*)(u32 adapterId, const RequestHeader* header, const void* request, void** list);
using PFN_WiFiCmdApplyProfile = u32 (*)(u32 adapterId, const RequestHeader* header, const void* record, u32 flags,
                                        void* reserved1, void* reserved2);
using PFN_WifiCmdApplyProfileIC = u32 (*)(u32 adapterId, const char* name, u32 type);
using PFN_WifiNotifyAutoApply = u32 (*)(u32 adapterId, const void* notice /* 12 bytes: code, 0, 0 */);
using PFN_WifiSetICProfileList = u32 (*)(u32 adapterId, u32 mode);
using PFN_WifiGetSettingDword = u32 (*)(u32 id, u32* value);
using PFN_WifiGetPolicyDword = u32 (*)(u32 id, u32* value);
using PFN_WifiGetSettingString = u32 (*)(u32 id, char* buffer, u32 size);
using PFN_WifiGetCurrentSecurityInfo = u32 (*)(u32 adapterId, u32* value);
using PFN_WifiIsAssetTrackingSupported = u32 (*)(u32 adapterId);
using PFN_WifiSetAssetTrackConfig = u32 (*)(u32 adapterId, const RequestHeader* header, const void* record);

// ---- Quormalib: the profile manager ------------------------------------------------------
using PFN_WifiCmdInitProfMgr = u32 (*)(u32 a, u32 b, u32 c, u32 d, u32 e);
using PFN_WifiCmdUnInitProfMgr = u32 (*)();
using PFN_WifiCmdSelectProfileStore = u32 (*)(u32 store);
using PFN_WifiGetPreferredProfileList = u32 (*)(const RequestHeader* header, void** list, u32 kindMask);
using PFN_WifiFreeProfileList = u32 (*)(void* list);
using PFN_WifiGetProfile = u32 (*)(const char* name, const RequestHeader* header, void* record, u32 reserved, u32 type);
using PFN_WifiGetProfileForApply = u32 (*)(const char* name, const RequestHeader* header, void* record, u32 type);
using PFN_WifiSetProfile = u32 (*)(const RequestHeader* header, const void* record, u32 suiteStore, u32 type);
using PFN_WifiUpdateProfile = u32 (*)(const RequestHeader* header, const void* record, u32 a, u32 b, u32 type);
using PFN_WifiCmdDeleteProfile = u32 (*)(const char* name, u32 store, u32 type);
using PFN_WifiFindProfile = u32 (*)(const char* name, u32 type);
using PFN_WifiSetPreferredProfileList = u32 (*)(const RequestHeader* header, const void* nameList, u32 reserved,
                                                u32 kindMask);
using PFN_WifiSetLastProfile = u32 (*)(const RequestHeader* header, const void* record, u32 flag);
using PFN_WifiCmdSetMSProfileCustomUserData = u32 (*)(const char* name, const void* data, u32 size);
using PFN_WifiGetMSProfileCustomUserData = u32 (*)(const char* name, void** data, u32* size);

// ---- Lumbrix: the event-trace service ----------------------------------------------------
using PFN_RegisterEvTrace = u32 (*)(u32* provider, const void* registration /* 768 bytes */);
using PFN_EvTraceCustomLog = u32 (*)(u32 provider, u32 level, u32 reserved, const char* unit, std::int32_t line,
                                     const char* text, u32 length, void* r1, void* r2, std::uint8_t flag,
                                     std::uint64_t timestamp, u32 processId, u32 threadId);
using PFN_EvTraceFormatArgs = u32 (*)(u32 provider, u32 level, u32 r0, u32 r1, void* r2, std::uint8_t flag,
                                      const char* format, va_list args, const char* unit, std::int32_t line,
                                      std::uint64_t timestamp, u32 processId, u32 threadId);
using PFN_EvTraceString = u32 (*)(u32 provider, u32 type, u32 eventId, const char* text, void* opt1, void* opt2,
                                  std::uint8_t opt3);
using PFN_EvTraceStart = u32 (*)(u32 provider, u32 eventId, const char* text);

// Result values.
constexpr u32 kProfMgrSuccess = 0x43297;
constexpr u32 kProfMgrNothing = 0x8004329f;
constexpr u32 kProfileExists = 0x80043aa0;
constexpr u32 kNoAdapter = 0x80045202;
// The module's own code for a library or entry point that could not be loaded.
constexpr u32 kEntryPointMissing = 0x8007007f;

}  // namespace vendor
