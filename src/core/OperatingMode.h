// The mode flag: 1 in Solvane 7 mode. Read by many threads without the adapter lock; written
// only by start-up and the mode switches.
#pragma once

#include <atomic>

#include "platform/Kernel.h"

namespace zoro {

// The module object's flag; null while there is no module object (then the mode reads 0).
// Defined by the module object.
std::atomic<plat::DWORD>* ModuleSolvane7Mode();

plat::DWORD IsSolvane7Mode();
void SetSolvane7Mode(plat::DWORD mode);

}  // namespace zoro
