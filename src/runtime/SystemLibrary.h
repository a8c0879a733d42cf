// Libraries of the operating system, loaded from the system directory by their full path. A
// bare name goes through the search path, whose first stop is the directory of the program
// that loaded the module: a copy planted there would be loaded instead of the system's.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

// The system directory's copy of fileName ("wtsapi32.dll"); null with the last error set
// when the directory cannot be read or the library cannot be loaded.
[[nodiscard]] plat::HMODULE LoadSystemLibrary(const char* fileName);

// Keeps this module loaded until the process ends: for when something that can still call
// into it (a thread, a registration that could not be revoked) outlives its stop. Its unload
// hook then never runs, so nothing such a caller uses is freed under it. A second pin changes
// nothing. False when the loader refused.
bool PinThisModule();

}  // namespace zoro
