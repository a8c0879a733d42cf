// The load and unload hooks of the module library. The module defines them; the platform
// calls them when the library is loaded into and unloaded from a process (DllMain on
// Windows, the shared object's constructor and destructor elsewhere).
#pragma once

namespace plat {
void OnModuleLoad();
void OnModuleUnload();
}  // namespace plat
