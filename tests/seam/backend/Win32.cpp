// The seam tests' hooks on Win32: the system is the system, there is nothing to set up.
#include "SeamTest.h"

#include "WinApi.h"

#include <wincrypt.h>

namespace seam {

void BackendSetUp() {}
void BackendTearDown() {}

std::vector<std::uint8_t> SealForCaller(const std::vector<std::uint8_t>& plain) {
  ::DATA_BLOB in{static_cast<::DWORD>(plain.size()), const_cast<BYTE*>(plain.data())};
  ::DATA_BLOB out{};
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  std::vector<std::uint8_t> blob(out.pbData, out.pbData + out.cbData);
  ::LocalFree(out.pbData);
  return blob;
}

plat::HANDLE OpenTokenToImpersonate(std::string* userName) {
  ::HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_IMPERSONATE, &token)) {
    return nullptr;
  }
  char name[256];
  ::DWORD size = sizeof name;
  *userName = ::GetUserNameA(name, &size) ? name : "";
  return token;
}

}  // namespace seam
