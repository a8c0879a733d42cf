// The profile monitor thread.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

plat::DWORD ProfileMonitorThreadProc(void* serviceModule);

}  // namespace zoro
