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
#include <cstdlib>

#include "platform/ModuleHooks.h"

namespace {
bool s_processExits = false;  // constant-initialised: still readable at the very end
bool s_exitMarked = false;    // the handler could be registered
void MarkProcessExit() { s_processExits = true; }

__attribute__((constructor)) void ModuleAttach() {
  s_exitMarked = std::atexit(MarkProcessExit) == 0;
  plat::OnModuleLoad();
}
__attribute__((destructor)) void ModuleDetach() {
  if (s_exitMarked && s_processExits) return;
  plat::OnModuleUnload();
}
}  // namespace
