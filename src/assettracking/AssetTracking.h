// The Asset Tracking configuration record's layout and the power configuration tool's run.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Kernel.h"
#include "vendorapi/Records.h"

namespace zoro {

constexpr std::size_t kEnableFlagOffset = 0;
constexpr std::size_t kNetworkEntriesOffset = 36;
constexpr std::size_t kNetworkEntrySize = 44;
constexpr std::size_t kMaxAssetTrackingNetworks = 5;
constexpr std::size_t kAssetTrackingSsidSize = 32;
// Adapter record: the device description, NUL-terminated text.
constexpr std::size_t kDeviceDescriptionOffset = 74;
constexpr std::size_t kDeviceDescriptionSize = 256;

// A description that may stand between the double quotes of a command line.
bool IsUsableDeviceDescription(const std::string& description);
// Runs Powercfg.exe to let the device wake the computer; 1 when it ended within 10 s.
plat::BOOL EnableDeviceWake(const char* description);

// Asset Tracking: the adapter's configuration record from the group-policy list, the
// settings and the user's choice.
class CAssetTracking {
 public:
  // Builds the record and has the vendor service program the adapter with it.
  static plat::DWORD SetAssetTrackingCfgData();
  // Fills the 272-byte Asset Tracking record; 0 (record all zero) without a group-policy list.
  static plat::BOOL PrepareAssetTrackingCOnfigData(vendor::AssetTrackingRecord& record);
};

}  // namespace zoro
