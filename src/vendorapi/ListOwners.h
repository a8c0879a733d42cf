// Owners of the lists the suite's libraries hand out, each given back to the library that
// made it.
#pragma once

#include "runtime/Owners.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/Quormalib.h"

namespace zoro {

inline void FreeVendorMemory(void* memory) noexcept { vendor::WifiFreeMemory(memory); }
inline void FreeProfileList(void* memory) noexcept { vendor::WifiFreeProfileList(memory); }

// Lists of the vendor WLAN service (adapters, scans): WifiFreeMemory.
using WifiMemoryTraits = ListTraits<void, FreeVendorMemory>;
// Lists and buffers of the profile manager: WifiFreeProfileList.
using WifiProfileListTraits = ListTraits<void, FreeProfileList>;

using CScopedWifiMemory = ScopedHandle<WifiMemoryTraits>;
using CScopedProfileList = ScopedHandle<WifiProfileListTraits>;

}  // namespace zoro
