// Library loading on Win32.
#include "platform/Kernel.h"

#include "WinApi.h"

namespace plat {

HMODULE LoadLibraryA(const char* fileName) { return ::LoadLibraryA(fileName); }
BOOL GetModuleHandleExA(DWORD flags, const char* address, HMODULE* module) {
  ::HMODULE found = nullptr;
  // Win32 writes to a local of its own handle type that starts out null, so after a failed lookup
  // *module is null rather than left as it was. A null module is accepted: the lookup still runs
  // and only its status comes back.
  const BOOL result = ::GetModuleHandleExA(flags, address, &found);
  if (module != nullptr) *module = found;
  return result;
}
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
  return ::GetModuleFileNameA(static_cast<::HMODULE>(module), fileName, size);
}
BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(static_cast<::HMODULE>(module)); }

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  return reinterpret_cast<FARPROC>(::GetProcAddress(static_cast<::HMODULE>(module), procName));
}

}  // namespace plat
