// Profile helpers shared by automatic connection and profile synchronisation.
#pragma once

#include "platform/Kernel.h"
#include "service/vendorapi/Records.h"

namespace zoro {

plat::DWORD ApplyProfile(plat::DWORD adapterId, const vendor::RequestHeader& header, const vendor::ProfileRecord& record);
plat::DWORD ApplyACMProfile(plat::DWORD adapterId, const char* name, plat::DWORD type);

}  // namespace zoro
