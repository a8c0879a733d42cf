// The module as the suite's service process holds it: loaded by name from the library
// folder, its eight exports resolved by name, unloaded at the end.
#pragma once

#include <string>

#include "Sv7ZOroS.h"

namespace zsim {

class ModuleHost : public Sv7Exports {
 public:
  ModuleHost() = default;
  ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  // Loads libSv7ZOroS.so from libDir; false with a reason when it or an export is missing.
  bool Load(const std::string& libDir, std::string* error);
  // The same from a fresh copy of the file, so that the module's statics are new even while
  // an image loaded before stays in memory (a service process that a power cut ended).
  bool LoadCopy(const std::string& libDir, std::string* error);
  void Unload();
  // Keeps the library loaded for the rest of the process (a thread may still be inside it).
  void KeepLoaded() { m_library = nullptr; }
  bool Loaded() const { return m_library != nullptr; }

 private:
  bool LoadFrom(const std::string& path, std::string* error);
  void* m_library = nullptr;
};

// The build's library folder as seen from the running executable: <bin>/../lib.
std::string LibraryDirBesideExecutable();

}  // namespace zsim
