// The vendor WLAN service's entry points.
#pragma once

#include <cstdint>

#include "sim/suite/SuiteApi.h"

// Results other than 0 (success).
namespace kesto {
// Success is 0 here, unlike the profile manager, whose quorma::kSuccess is 0x43297, so the two
// families of results need separate checks. The three values match the Windows system error codes
// of the same meaning.
constexpr std::uint32_t kInvalidParameter = 87;  // bad header, null pointer, unknown adapter
constexpr std::uint32_t kMoreData = 234;         // the text does not fit the buffer
constexpr std::uint32_t kNotFound = 1168;        // no such setting, no profile, not registered
}  // namespace kesto

using KestoEventCallback = void (*)(const vendor::VendorEvent* event, std::uint64_t context);

extern "C" {
// These functions have C linkage, so a symbol carries no parameter types. A caller built against
// another parameter list still links, which means a signature and its callers have to change
// together.
SUITE_API std::uint32_t WifiRegisterEventCallback(const vendor::EventCallbackRegistration* registration);
// Only the function pointer identifies what to remove. The context that the callback receives is
// not part of this call.
SUITE_API std::uint32_t WifiUnregisterEventCallback(KestoEventCallback callback);
SUITE_API std::uint32_t WifiGetAdapterList(const vendor::RequestHeader* header, void** list);
SUITE_API std::uint32_t WifiOpenAdapter(std::uint32_t adapterId);
SUITE_API std::uint32_t WifiFreeMemory(void* memory);
// The record is an untyped pointer with no capacity beside it. The header travels with it, and a
// bad one is answered with kInvalidParameter.
SUITE_API std::uint32_t WifiGetConnectionStatus(std::uint32_t adapterId, const vendor::RequestHeader* header,
                                                void* record);
SUITE_API std::uint32_t WifiGetCurrentProfile(std::uint32_t adapterId, const vendor::RequestHeader* header,
                                              void* record);
SUITE_API std::uint32_t WifiGetLastAppliedProfile(std::uint32_t adapterId, const vendor::RequestHeader* header,
                                                  void* record);
SUITE_API std::uint32_t WifiDisconnect(std::uint32_t adapterId);
SUITE_API std::uint32_t WifiGetAdapterState(std::uint32_t adapterId, std::uint32_t* value);
SUITE_API std::uint32_t WifiGetRadioState(std::uint32_t adapterId, std::uint32_t* value);
SUITE_API std::uint32_t WifiGetRadioStateEx(std::uint32_t adapterId, std::uint32_t* value);
SUITE_API std::uint32_t WifiGetAssociationStatus(std::uint32_t adapterId, std::uint32_t* value);
SUITE_API std::uint32_t WifiIsReadyForProfile(std::uint32_t adapterId, std::uint32_t* value);
SUITE_API std::uint32_t WifiGetAdapterMode(std::uint32_t adapterId, std::uint32_t* value);
SUITE_API std::uint32_t WifiGetScanList(std::uint32_t adapterId, const vendor::RequestHeader* header, void** list);
SUITE_API std::uint32_t WifiGetActiveScanList(std::uint32_t adapterId, const vendor::RequestHeader* header,
                                              const void* request, void** list);
// The capital F in WiFi differs from the neighbouring names. With C linkage the spelling is the
// symbol, so any lookup by name depends on it.
SUITE_API std::uint32_t WiFiCmdApplyProfile(std::uint32_t adapterId, const vendor::RequestHeader* header,
                                            const void* record, std::uint32_t flags, void* reserved1, void* reserved2);
SUITE_API std::uint32_t WifiCmdApplyProfileIC(std::uint32_t adapterId, const char* name, std::uint32_t type);
SUITE_API std::uint32_t WifiNotifyAutoApply(std::uint32_t adapterId, const void* notice);
SUITE_API std::uint32_t WifiSetICProfileList(std::uint32_t adapterId, std::uint32_t mode);
SUITE_API std::uint32_t WifiGetSettingDword(std::uint32_t id, std::uint32_t* value);
SUITE_API std::uint32_t WifiGetPolicyDword(std::uint32_t id, std::uint32_t* value);
// The size parameter bounds the buffer, and a text that does not fit is reported as kMoreData.
SUITE_API std::uint32_t WifiGetSettingString(std::uint32_t id, char* buffer, std::uint32_t size);
SUITE_API std::uint32_t WifiGetCurrentSecurityInfo(std::uint32_t adapterId, std::uint32_t* value);
// There is no output parameter, so the answer can only travel in the return value, where 0 means
// success.
SUITE_API std::uint32_t WifiIsAssetTrackingSupported(std::uint32_t adapterId);
SUITE_API std::uint32_t WifiSetAssetTrackConfig(std::uint32_t adapterId, const vendor::RequestHeader* header,
                                                const void* record);
}
