/*
 * Loads the module's shared library, binds its exports into the Sv7Exports base and closes it
 * again. Both ways of loading end in LoadFrom, which first drops what was held. After a success
 * the handle is set and the exports are resolved; after a failure there the handle is null and the
 * exports are empty. The simulated world's LoaderScope is held around opening and closing.
 */
#include "ModuleHost.h"

#include <dlfcn.h>
#include <cstdlib>

#include <unistd.h>
#include "sim/world/World.h"

#include <filesystem>

namespace zsim {

ModuleHost::~ModuleHost() { Unload(); }

bool ModuleHost::Load(const std::string& libDir, std::string* error) {
  return LoadFrom((std::filesystem::path(libDir) / "libSv7ZOroS.so").string(), error);
}

bool ModuleHost::LoadCopy(const std::string& libDir, std::string* error) {
  const std::filesystem::path original = std::filesystem::path(libDir) / "libSv7ZOroS.so";
  std::string dirTemplate = (std::filesystem::temp_directory_path() / "zorosvc-sim-XXXXXX").string();
  // mkdtemp writes the folder's real name over the X's, so dirTemplate is the path to use from
  // here on.
  if (::mkdtemp(dirTemplate.data()) == nullptr) {
    if (error != nullptr) *error = "cannot make a folder for a fresh copy of " + original.string();
    return false;
  }
  // The loader knows an image by its file: a copy is a new image with statics of its own.
  const std::filesystem::path copy = std::filesystem::path(dirTemplate) / "libSv7ZOroS.so";
  std::error_code ec;
  std::filesystem::copy_file(original, copy, ec);
  bool loaded = false;
  if (ec) {
    if (error != nullptr) *error = "cannot copy " + original.string() + ": " + ec.message();
  } else {
    loaded = LoadFrom(copy.string(), error);
  }
  // The mapping stays when the file goes.
  std::filesystem::remove_all(dirTemplate, ec);
  return loaded;
}

bool ModuleHost::LoadFrom(const std::string& path, std::string* error) {
  Unload();
  {
    sim::World::LoaderScope loader(sim::W());
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the image's symbols from serving libraries loaded later.
    m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (m_library == nullptr) {
    if (error != nullptr) *error = "cannot load " + path + ": " + ::dlerror();
    return false;
  }
  const char* missing = Resolve([this](const char* name) { return ::dlsym(m_library, name); });
  if (missing == nullptr) return true;
  if (error != nullptr) *error = std::string("the module has no export ") + missing;
  Unload();
  return false;
}

void ModuleHost::Unload() {
  if (m_library != nullptr) {
    sim::World::LoaderScope loader(sim::W());
    ::dlclose(m_library);
  }
  m_library = nullptr;
  // Runs without a handle too, so after KeepLoaded the exports are cleared while the library stays
  // mapped.
  static_cast<Sv7Exports&>(*this) = Sv7Exports{};
}

std::string LibraryDirBesideExecutable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "../lib";
  // Two steps up from the executable: /a/bin/tool gives /a/lib.
  return (exe.parent_path().parent_path() / "lib").string();
}

}  // namespace zsim
