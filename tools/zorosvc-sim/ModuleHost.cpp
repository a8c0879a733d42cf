/*
 * Loads the module with dlopen, fills the inherited export table by name, and clears handle and
 * table together on unload.
 */
#include "ModuleHost.h"

#include <dlfcn.h>

#include "sim/world/World.h"
#include <unistd.h>

#include <filesystem>

namespace zsim {

ModuleHost::~ModuleHost() { Unload(); }

bool ModuleHost::Load(const std::string& libDir, std::string* error) {
  Unload();
  const std::string path = (std::filesystem::path(libDir) / "libSv7ZOroS.so").string();
  {
    sim::World::LoaderScope loader(sim::W());
    m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (m_library == nullptr) {
    if (error != nullptr) *error = "cannot load " + path + ": " + ::dlerror();
    return false;
  }
  const char* missing = Resolve([this](const char* name) { return ::dlsym(m_library, name); });
  if (missing == nullptr) return true;
  if (error != nullptr) *error = std::string("the module has no export ") + missing;
  // Leaves no half-filled export table behind when a name is missing.
  Unload();
  return false;
}

void ModuleHost::Unload() {
  if (m_library != nullptr) {
    sim::World::LoaderScope loader(sim::W());
    ::dlclose(m_library);
  }
  m_library = nullptr;
  // Runs without a handle too: after KeepLoaded the library stays loaded, but the exports are
  // still cleared.
  static_cast<Sv7Exports&>(*this) = Sv7Exports{};
}

// Goes up two levels from the executable: /opt/sim/bin/tool gives /opt/sim/lib.
std::string LibraryDirBesideExecutable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "../lib";
  return (exe.parent_path().parent_path() / "lib").string();
}

}  // namespace zsim
