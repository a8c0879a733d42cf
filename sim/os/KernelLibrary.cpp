// Library loading: system libraries the world provides by name or by their path in the
// system directory, copies a test planted elsewhere, and shared objects beside
// libsimworld.so for everything else (the suite's libraries among them).
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/Sessions.h"
#include "sim/world/Sessions.h"
#include "sim/world/WorldImpl.h"

// Provided by the sessions part of the world; kernel32.dll forwards to it once it exists.
namespace plat {
DWORD WTSGetActiveConsoleSessionId() __attribute__((weak));
}

namespace sim {

namespace {

struct Libraries {
  std::mutex mu;
  std::deque<SystemLibrary> system;   // stable addresses: they are the module handles
  std::deque<SystemLibrary> planted;  // by full path; a removed one keeps its address, unnamed
  std::map<void*, int> loaded;        // dlopen handles and how often LoadLibraryA gave them
};

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void Merge(Libraries& libs, SystemLibrary library) {
  for (SystemLibrary& existing : libs.system) {
    if (!SameName(existing.name, library.name)) continue;
    for (auto& entry : library.entryPoints) {
      const std::string& name = entry.first;
      auto it = std::find_if(existing.entryPoints.begin(), existing.entryPoints.end(),
                             [&name](const auto& e) { return e.first == name; });
      if (it != existing.entryPoints.end())
        it->second = entry.second;
      else
        existing.entryPoints.push_back(entry);
    }
    return;
  }
  libs.system.push_back(std::move(library));
}

Libraries& Libs() {
  static Libraries* libs = [] {
    auto* l = new Libraries();
    SystemLibrary kernel32{"kernel32.dll", {}};
    if (&plat::WTSGetActiveConsoleSessionId != nullptr)
      kernel32.entryPoints.emplace_back("WTSGetActiveConsoleSessionId",
                                        reinterpret_cast<void (*)()>(&plat::WTSGetActiveConsoleSessionId));
    l->system.push_back(std::move(kernel32));
    return l;
  }();
  return *libs;
}

// A name without an extension is a ".dll", as Win32 reads it.
std::string WithExtension(std::string name) {
  if (name.find('.') == std::string::npos) name += ".dll";
  return name;
}

SystemLibrary* FindSystem(Libraries& libs, const std::string& name) {
  const std::string file = WithExtension(name);
  for (SystemLibrary& lib : libs.system)
    if (SameName(lib.name, file)) return &lib;
  return nullptr;
}

// A Windows path: with a drive ("C:...") or a backslash in it. The file part follows the last
// separator of either kind.
bool IsWindowsPath(const std::string& name) {
  return (name.size() >= 2 && name[1] == ':') || name.find('\\') != std::string::npos;
}
std::size_t FilePartStart(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? (path.size() >= 2 && path[1] == ':' ? 2 : 0) : separator + 1;
}

SystemLibrary* FindPlanted(Libraries& libs, const std::string& path) {
  const std::string full = path.substr(0, FilePartStart(path)) + WithExtension(path.substr(FilePartStart(path)));
  for (SystemLibrary& lib : libs.planted)
    if (!lib.name.empty() && SameName(lib.name, full)) return &lib;
  return nullptr;
}

// The search path of a bare name: a planted copy stands for one in the program's directory,
// which comes before the system directory.
SystemLibrary* FindOnSearchPath(Libraries& libs, const std::string& name) {
  const std::string file = WithExtension(name);
  for (SystemLibrary& lib : libs.planted)
    if (!lib.name.empty() && SameName(lib.name.substr(FilePartStart(lib.name)), file)) return &lib;
  return FindSystem(libs, file);
}

// A full Windows path gives that very file: the system's library in the system directory, a
// planted copy elsewhere, and nothing else.
SystemLibrary* FindByPath(Libraries& libs, const std::string& path, const std::string& systemDirectory) {
  const std::size_t file = FilePartStart(path);
  std::string directory = path.substr(0, file);
  while (!directory.empty() && (directory.back() == '\\' || directory.back() == '/')) directory.pop_back();
  std::string system = systemDirectory;
  while (!system.empty() && system.back() == '\\') system.pop_back();
  if (SameName(directory, system)) return FindSystem(libs, path.substr(file));
  return FindPlanted(libs, path);
}

bool IsPlanted(Libraries& libs, const SystemLibrary* lib) {
  return std::any_of(libs.planted.begin(), libs.planted.end(), [&](const SystemLibrary& l) { return &l == lib; });
}

bool IsSystemHandle(Libraries& libs, const void* module) {
  auto same = [&](const SystemLibrary& l) { return &l == module; };
  return std::any_of(libs.system.begin(), libs.system.end(), same) ||
         std::any_of(libs.planted.begin(), libs.planted.end(), same);
}

int g_anchor = 0;

// The directory that holds this library: the build puts the suite's libraries beside it.
std::string LibraryDirectory() {
  Dl_info info{};
  if (dladdr(&g_anchor, &info) == 0 || info.dli_fname == nullptr) return ".";
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

void RegisterSystemLibrary(SystemLibrary library) {
  Libraries& libs = Libs();
  std::lock_guard<std::mutex> lk(libs.mu);
  Merge(libs, std::move(library));
}

void PlantLibrary(SystemLibrary library) {
  Libraries& libs = Libs();
  std::lock_guard<std::mutex> lk(libs.mu);
  libs.planted.push_back(std::move(library));
}

void RemovePlantedLibraries() {
  Libraries& libs = Libs();
  std::lock_guard<std::mutex> lk(libs.mu);
  for (SystemLibrary& lib : libs.planted) lib = SystemLibrary{};
}

}  // namespace sim

namespace plat {

using sim::Fail;
using sim::KernelCall;

HMODULE LoadLibraryA(const char* fileName) {
  // Read before the world's lock is taken: the sessions keep a lock of their own.
  const bool windowsPath = fileName != nullptr && sim::IsWindowsPath(fileName);
  const std::string systemDirectory = windowsPath ? sim::W().Sess().SystemDirectory() : std::string();
  // A plan for the file name alone aims at a load of it by full path too.
  std::vector<std::string> details{fileName != nullptr ? fileName : ""};
  if (windowsPath) details.push_back(details[0].substr(sim::FilePartStart(details[0])));
  KernelCall k("LoadLibraryA", details);
  if (k.fault) return Fail(*k.fault, HMODULE{nullptr});
  k.w.PassLoaderLocked(k.lk, k.me);  // a system library is found under the loader lock too
  if (fileName == nullptr || *fileName == '\0') return Fail(ERROR_INVALID_PARAMETER, HMODULE{nullptr});
  sim::Libraries& libs = sim::Libs();
  {
    std::lock_guard<std::mutex> lk(libs.mu);
    if (windowsPath) {
      if (sim::SystemLibrary* lib = sim::FindByPath(libs, fileName, systemDirectory)) return lib;
      k.w.NoteLocked("library", "LoadLibraryA(" + std::string(fileName) + ") failed: no such file");
      return Fail(ERROR_MOD_NOT_FOUND, HMODULE{nullptr});
    }
    const bool bareName = std::strchr(fileName, '/') == nullptr;
    if (sim::SystemLibrary* lib = bareName ? sim::FindOnSearchPath(libs, fileName) : sim::FindSystem(libs, fileName)) {
      if (bareName && sim::IsPlanted(libs, lib))
        k.w.NoteLocked("library", "LoadLibraryA(" + std::string(fileName) + ") found the copy " + lib->name);
      return lib;
    }
  }
  // A library's constructors may call into the world: load it outside the world lock.
  k.Unlock();
  std::string path = std::strchr(fileName, '/') != nullptr ? fileName : sim::LibraryDirectory() + "/" + fileName;
  void* handle = nullptr;
  {
    sim::World::LoaderScope loader(sim::W());
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) {
    const char* why = dlerror();
    k.lk.lock();
    k.w.NoteLocked("library", "LoadLibraryA(" + std::string(fileName) + ") failed: " + (why ? why : "not found"));
    return Fail(ERROR_MOD_NOT_FOUND, HMODULE{nullptr});
  }
  std::lock_guard<std::mutex> lk(libs.mu);
  ++libs.loaded[handle];
  return handle;
}

BOOL FreeLibrary(HMODULE module) {
  KernelCall k("FreeLibrary");
  if (k.fault) return Fail(*k.fault, FALSE);
  sim::Libraries& libs = sim::Libs();
  {
    std::lock_guard<std::mutex> lk(libs.mu);
    if (sim::IsSystemHandle(libs, module)) return TRUE;
    auto it = libs.loaded.find(module);
    if (it == libs.loaded.end()) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (--it->second == 0) libs.loaded.erase(it);
  }
  k.Unlock();  // destructors of the library may call into the world
  {
    sim::World::LoaderScope loader(sim::W());
    dlclose(module);
  }
  return TRUE;
}

BOOL GetModuleHandleExA(DWORD flags, const char* address, HMODULE* module) {
  KernelCall k("GetModuleHandleExA");
  if (module != nullptr) *module = nullptr;
  if (k.fault) return Fail(*k.fault, FALSE);
  k.w.PassLoaderLocked(k.lk, k.me);
  // Only the forms the module uses: by address, without a reference or pinned. Both
  // together is a contradiction Windows refuses as well.
  const bool pin = (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
  const bool unchanged = (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
  if (module == nullptr || (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0 || pin == unchanged) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
    return Fail(ERROR_MOD_NOT_FOUND, FALSE);
  }
  if (pin) {
    // The loader finds a loaded image by its name, even when its file has gone since: the
    // image is marked never to be unloaded, and the reference this takes is never given back.
    const std::string name = info.dli_fname != nullptr ? info.dli_fname : "";
    k.Unlock();
    void* pinned = nullptr;
    if (!name.empty()) {
      sim::World::LoaderScope loader(sim::W());
      pinned = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    if (pinned == nullptr) return Fail(ERROR_MOD_NOT_FOUND, FALSE);
    sim::W().Note("library", "pinned " + name);
  }
  *module = info.dli_fbase;  // the module's base address, as on Windows
  return TRUE;
}

// Every module of the simulated machine is installed beside the suite's libraries: the build
// puts the module's library there, and a test program that links the module's code in stands
// for a module installed there.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
  KernelCall k("GetModuleFileNameA");
  if (k.fault) return Fail(*k.fault, DWORD{0});
  k.w.PassLoaderLocked(k.lk, k.me);
  if (fileName == nullptr || size == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
  Dl_info info{};
  if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fname == nullptr) {
    return Fail(ERROR_MOD_NOT_FOUND, DWORD{0});
  }
  std::string name = info.dli_fname;
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const std::string path = sim::LibraryDirectory() + "/" + name;
  if (path.size() + 1 > size) {
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = '\0';
    return Fail(ERROR_INSUFFICIENT_BUFFER, size);
  }
  std::memcpy(fileName, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  // Ordinals (values below 64 Ki) are not names.
  bool named = procName != nullptr && reinterpret_cast<std::uintptr_t>(procName) >= 0x10000;
  KernelCall k("GetProcAddress", named ? procName : "");
  if (k.fault) return Fail(*k.fault, FARPROC{nullptr});
  k.w.PassLoaderLocked(k.lk, k.me);
  if (!named) return Fail(ERROR_PROC_NOT_FOUND, FARPROC{nullptr});
  sim::Libraries& libs = sim::Libs();
  std::lock_guard<std::mutex> lk(libs.mu);
  if (sim::IsSystemHandle(libs, module)) {
    const auto* lib = static_cast<const sim::SystemLibrary*>(module);
    for (const auto& [name, fn] : lib->entryPoints)
      if (name == procName && fn != nullptr) return fn;
    return Fail(ERROR_PROC_NOT_FOUND, FARPROC{nullptr});
  }
  if (libs.loaded.count(module) == 0) return Fail(ERROR_MOD_NOT_FOUND, FARPROC{nullptr});
  void* symbol = dlsym(module, procName);
  if (symbol == nullptr) return Fail(ERROR_PROC_NOT_FOUND, FARPROC{nullptr});
  FARPROC fn = nullptr;
  std::memcpy(&fn, &symbol, sizeof fn);
  return fn;
}

}  // namespace plat
