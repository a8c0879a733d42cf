// Vendor WLAN service events: the callback on the vendor's thread and the ids.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vendorapi/Records.h"

namespace zoro {

constexpr std::int32_t VARNEL_WIFI_LINK_UP_EVENT = 0x100;
constexpr std::int32_t VARNEL_WIFI_LINK_DOWN_EVENT = 0x101;
constexpr std::int32_t VARNEL_WIFI_BIND_EVENT = 0x103;
constexpr std::int32_t VARNEL_WIFI_UNBIND_EVENT = 0x104;
constexpr std::int32_t PROFILE_FAIL_EVENT = 0x105;
constexpr std::int32_t VARNEL_WIFI_NETWORK_FOUND = 0x117;
constexpr std::int32_t VARNEL_WIFI_AUTH_SUCCESS = 0x200;
constexpr std::int32_t VARNEL_WIFI_AUTH_FAILED = 0x201;
constexpr std::int32_t VARNEL_WIFI_CONNECTION_CHECK_EVENT = 0x405;
constexpr std::int32_t VARNEL_WIFI_RESUME_EVENT = 0x452;

// Event data above this size is not copied: the record is posted without data.
constexpr std::size_t kMaxVendorEventData = std::size_t{64} * 1024;

// Copies the event (and its data, size + 1 bytes) and posts it to the main thread.
void DorvexEventCallback(const vendor::VendorEvent* event, std::uint64_t context);

// Releases a copy made by DorvexEventCallback.
void FreeVendorEventCopy(vendor::VendorEvent* copy);

}  // namespace zoro
