// The module library's load and unload hooks on Linux, as DllMain runs them on Windows
// (platform/win32/DllMain.cpp). Compiled into the module's shared object only, never into
// the world's library, which the host and the tests load without the module.
//
// The shared object's destructor runs for dlclose and at process exit alike; at exit it
// runs last, after the exit handlers have destroyed the module's statics. The Windows
// loader skips the unload hook at process exit, and so does this one: a handler registered
// at load marks the exit. For dlclose that handler runs only after the destructor (the
// library's own exit handlers are run at the end of its unloading), so the hook still runs
// there, before the statics go.
#include <cstdint>

#include "platform/ModuleHooks.h"
#include "sim/world/World.h"

// The exit handler is registered for this library (its __dso_handle), so that an unload
// takes it away with the library; std::atexit may be interposed (by a sanitizer) with one
// that outlives the library and calls into unmapped code at exit.
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

namespace {
bool s_processExits = false;  // constant-initialised: still readable at the very end
bool s_exitMarked = false;    // the handler could be registered
void MarkProcessExit(void*) { s_processExits = true; }

// How many service processes had ended when this image was loaded. An image whose process
// has ended since (a power cut) never runs its unload hook: its threads stopped where they
// were, and nothing of a dead process runs again.
std::uint64_t s_endedAtLoad = 0;

__attribute__((constructor)) void ModuleAttach() {
  s_exitMarked = __cxa_atexit(MarkProcessExit, nullptr, &__dso_handle) == 0;
  s_endedAtLoad = sim::World::EndedProcesses();
  plat::OnModuleLoad();
}
__attribute__((destructor)) void ModuleDetach() {
  if (s_exitMarked && s_processExits) return;
  if (sim::World::EndedProcesses() != s_endedAtLoad) return;
  plat::OnModuleUnload();
}
}  // namespace
