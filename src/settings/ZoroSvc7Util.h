// The registry monitor thread.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

plat::DWORD RegistryMonitorThreadProc(void* serviceModule);

}  // namespace zoro
