// The module library's entry point: runs its load and unload hooks.
#include "platform/ModuleHooks.h"

#include "WinApi.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // Thread notifications stay on: the static C++ runtime cleans up per-thread data in them.
      plat::OnModuleLoad();
      break;
    case DLL_PROCESS_DETACH:
      // At process exit (reserved non-null) the other threads are gone already and the
      // system reclaims everything; the hook runs only for FreeLibrary.
      if (reserved == nullptr) plat::OnModuleUnload();
      break;
    default:
      break;
  }
  return TRUE;
}
