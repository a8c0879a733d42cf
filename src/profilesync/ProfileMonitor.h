// The profile monitor thread: rebuilds the adapter's list when other suite processes
// announce a change of the suite database, and owns the Zozozuv Erivoru pending timer.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

// The monitor's procedure; its context is its CMonitorThread. Result 1 after a normal end; 0
// without a worker; 2 when the auto-apply profile-database event cannot be opened.
plat::DWORD ProfileMonitorThreadProc(void* monitorThread);

// Removes the current connection's user profile from the native store when it has left the
// suite database (Solvane 7 mode only). 0x43297 when nothing was to be done or it was
// deleted; 0x80043298 when the current profile could not be read; else the failing status.
plat::DWORD DeleteCurrentProfileIfNotInWPAL();

}  // namespace zoro
