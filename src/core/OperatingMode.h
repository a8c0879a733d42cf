// The mode flag: 1 in Solvane 7 mode. Read by many threads without the adapter lock; written
// only by start-up and the mode switches.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

plat::DWORD IsSolvane7Mode();
void SetSolvane7Mode(plat::DWORD mode);

}  // namespace zoro
