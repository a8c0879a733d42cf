// Service-control requests forwarded by the host.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

void SCMHandler(plat::DWORD control, plat::DWORD eventType);

}  // namespace zoro
