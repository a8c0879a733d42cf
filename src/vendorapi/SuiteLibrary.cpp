/*
 * Finds the folder of the module that contains this code, by asking the loader which module owns a
 * local address, and builds a suite library's path there.
 */
#include "vendorapi/SuiteLibrary.h"

namespace vendor {

namespace {

// An address inside this module's own file.
const char s_anchor = 0;

}  // namespace

std::string SuiteLibraryPath(const char* baseName) {
  plat::HMODULE self = nullptr;
  // The reference count is left unchanged, so no return path has to free the handle.
  if (!plat::GetModuleHandleExA(
          plat::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | plat::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &s_anchor,
          &self)) {
    return {};
  }
  char path[1024] = {};
  const plat::DWORD length = plat::GetModuleFileNameA(self, path, sizeof path);
  if (length == 0 || length >= sizeof path) return {};  // none, or cut
  std::string directory(path, length);
  const std::size_t separator = directory.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  // Keeps the separator, so the library's file name can follow directly.
  directory.resize(separator + 1);
  return directory + plat::kSharedLibraryPrefix + baseName + plat::kSharedLibrarySuffix;
}

}  // namespace vendor
