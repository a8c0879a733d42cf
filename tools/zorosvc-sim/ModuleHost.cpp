#include "ModuleHost.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

namespace zsim {

namespace {

template <typename Fn>
bool Resolve(void* library, const char* name, Fn& out, std::string* error) {
  out = reinterpret_cast<Fn>(::dlsym(library, name));
  if (out == nullptr && error != nullptr) *error = std::string("the module has no export ") + name;
  return out != nullptr;
}

}  // namespace

ModuleHost::~ModuleHost() { Unload(); }

bool ModuleHost::Load(const std::string& libDir, std::string* error) {
  Unload();
  const std::string path = (std::filesystem::path(libDir) / "libSv7ZOroS.so").string();
  m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_library == nullptr) {
    if (error != nullptr) *error = "cannot load " + path + ": " + ::dlerror();
    return false;
  }
  bool ok = Resolve(m_library, "VE7Run", Run, error) && Resolve(m_library, "VE7Stop", Stop, error) &&
            Resolve(m_library, "VE7SCMHandler", SCMHandler, error) &&
            Resolve(m_library, "VE7SetAutoApplyTimer", SetAutoApplyTimer, error) &&
            Resolve(m_library, "VE7SwitchToSolvane7Mode", SwitchToSolvane7Mode, error) &&
            Resolve(m_library, "VE7SwitchToNonSolvane7Mode", SwitchToNonSolvane7Mode, error) &&
            Resolve(m_library, "VE7ConnectToProfile", ConnectToProfile, error) &&
            Resolve(m_library, "VE7DisconnectFromWLAN", DisconnectFromWLAN, error);
  if (!ok) Unload();
  return ok;
}

void ModuleHost::Unload() {
  if (m_library != nullptr) ::dlclose(m_library);
  m_library = nullptr;
  Run = nullptr;
  Stop = nullptr;
  SCMHandler = nullptr;
  SetAutoApplyTimer = nullptr;
  SwitchToSolvane7Mode = nullptr;
  SwitchToNonSolvane7Mode = nullptr;
  ConnectToProfile = nullptr;
  DisconnectFromWLAN = nullptr;
}

std::string LibraryDirBesideExecutable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "../lib";
  return (exe.parent_path().parent_path() / "lib").string();
}

}  // namespace zsim
