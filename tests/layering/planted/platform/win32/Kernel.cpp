#include "platform/Kernel.h"
// Planted: the Win32 backend reaching into the module.
#include "runtime/Trace.h"
