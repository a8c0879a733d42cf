// The module library's load and unload hooks on Linux, as DllMain runs them on Windows
// (platform/win32/DllMain.cpp). Compiled into the module's shared object only, never into
// the world's library, which the host and the tests load without the module.
#include "platform/ModuleHooks.h"

namespace {
__attribute__((constructor)) void ModuleAttach() { plat::OnModuleLoad(); }
__attribute__((destructor)) void ModuleDetach() { plat::OnModuleUnload(); }
}  // namespace
