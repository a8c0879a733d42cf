/*
 * Builds a full path from the system directory and a bare file name, then loads that library,
 * leaving a last error on failure.
 */
#include "runtime/SystemLibrary.h"

#include <cstring>
#include <string>

#include "platform/Sessions.h"

namespace zoro {

plat::HMODULE LoadSystemLibrary(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0' || std::strpbrk(fileName, "\\/:") != nullptr) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  constexpr plat::UINT kDirectorySize = 260;  // MAX_PATH
  char directory[kDirectorySize] = {};
  const plat::UINT length = plat::GetSystemDirectoryA(directory, kDirectorySize);
  if (length == 0) return nullptr;  // its last error stands
  // For too small a buffer the call returns the size needed, terminator included, so 260 or more
  // means no path was written.
  if (length >= kDirectorySize) {
    plat::SetLastError(plat::ERROR_INSUFFICIENT_BUFFER);
    return nullptr;
  }
  std::string path(directory, length);
  // Only a root ("C:\") ends in a separator.
  if (path.back() != '\\') path += '\\';
  path += fileName;
  return plat::LoadLibraryA(path.c_str());
}

}  // namespace zoro
