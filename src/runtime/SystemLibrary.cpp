#include "runtime/SystemLibrary.h"

#include <cstring>
#include <string>

#include "platform/Sessions.h"

namespace zoro {

namespace {

// An address inside this module's own image.
const char s_pinAnchor = 0;

}  // namespace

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

bool PinThisModule() {
  plat::HMODULE self = nullptr;
  return plat::GetModuleHandleExA(plat::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | plat::GET_MODULE_HANDLE_EX_FLAG_PIN,
                                  &s_pinAnchor, &self) != 0;
}

}  // namespace zoro
