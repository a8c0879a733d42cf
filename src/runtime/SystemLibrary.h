// Libraries of the operating system, loaded from the system directory by their full path. A
// bare name goes through the search path, whose first stop is the directory of the program
// that loaded the module: a copy planted there would be loaded instead of the system's.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

// The system directory's copy of fileName ("wtsapi32.dll"); null with the last error set
// when the directory cannot be read or the library cannot be loaded.
[[nodiscard]] plat::HMODULE LoadSystemLibrary(const char* fileName);

}  // namespace zoro
