// Sv7ZOroS.dll loaded for one test, as the suite's service process loads it: by name, with
// its exports resolved by name; unloaded at the end of its scope.
#pragma once

#include "include/Sv7ZOroS.h"
#include "platform/Kernel.h"

#include <cstdint>

namespace win32test {

class ModuleLibrary {
 public:
  ModuleLibrary() : m_module(plat::LoadLibraryA("Sv7ZOroS.dll")) {}
  ~ModuleLibrary() {
    if (m_module != nullptr) plat::FreeLibrary(m_module);
  }
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  bool Loaded() const { return m_module != nullptr; }

  // The export of that name; null when the module lacks it.
  template <typename Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(plat::GetProcAddress(m_module, name));
  }

  std::int32_t Run() const { return Call<PFN_VE7Run>("VE7Run"); }
  std::int32_t Stop() const { return Call<PFN_VE7Stop>("VE7Stop"); }

 private:
  template <typename Fn>
  std::int32_t Call(const char* name) const {
    Fn fn = Get<Fn>(name);
    return fn != nullptr ? fn() : -1;
  }

  plat::HMODULE m_module;
};

}  // namespace win32test
