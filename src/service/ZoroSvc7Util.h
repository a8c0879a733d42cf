// The registry monitor thread.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

// Its context is its CMonitorThread.
plat::DWORD RegistryMonitorThreadProc(void* monitorThread);

}  // namespace zoro
