// The module library's load and unload hooks on Linux, as DllMain runs them on Windows
// (platform/win32/DllMain.cpp). Compiled into the module's shared object only, never into
// the world's library, which the host and the tests load without the module.
#include <cstdint>

#include "platform/ModuleHooks.h"
#include "sim/world/World.h"

namespace {
// How many service processes had ended when this image was loaded. An image whose process
// has ended since (a power cut) never runs its unload hook: its threads stopped where they
// were, and nothing of a dead process runs again.
std::uint64_t s_endedAtLoad = 0;

__attribute__((constructor)) void ModuleAttach() {
  s_endedAtLoad = sim::World::EndedProcesses();
  plat::OnModuleLoad();
}
__attribute__((destructor)) void ModuleDetach() {
  if (sim::World::EndedProcesses() != s_endedAtLoad) return;
  plat::OnModuleUnload();
}
}  // namespace
