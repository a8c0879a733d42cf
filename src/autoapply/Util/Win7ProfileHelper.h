// Profile helpers shared by automatic connection and profile synchronisation.
#pragma once

#include <array>
#include <cstdint>

#include "platform/Kernel.h"
#include "vendorapi/ProfMgrSession.h"
#include "vendorapi/Records.h"

namespace zoro {

plat::DWORD ApplyProfile(plat::DWORD adapterId, const vendor::RequestHeader& header,
                         const vendor::ProfileRecord& record);
plat::DWORD ApplyACMProfile(plat::DWORD adapterId, const char* name, plat::DWORD type);

// The custom user data that tags the profiles the suite writes into the native store; a
// native profile without it is a foreign one.
constexpr std::size_t kSuiteMarkerSize = 16;
constexpr std::array<std::uint8_t, kSuiteMarkerSize> kSuiteMarker = {'V', 'a', 'r', 'n',  'e',  'l',  ' ',  'C',
                                                                     'U', 'D', 0,   0x5A, 0x43, 0x37, 0x01, 0};

// Writes a suite profile into the native store and tags it with the suite marker. Expects
// an open session and closes it; gives the status of the last call made.
plat::DWORD AddProfileToNativeStore(vendor::CProfMgrSession& session, const vendor::ProfileRecord& record);

}  // namespace zoro
