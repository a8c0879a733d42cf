// Compiled into the module's shared object: runs its load and unload hooks.
#include "platform/ModuleHooks.h"

namespace {
__attribute__((constructor)) void ModuleAttach() { plat::OnModuleLoad(); }
__attribute__((destructor)) void ModuleDetach() { plat::OnModuleUnload(); }
}  // namespace
