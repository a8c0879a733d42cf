// Data protection on Win32: crypt32's CryptUnprotectData and kernel32's LocalFree.
#include "platform/DataProtection.h"

#include "WinApi.h"

#include <wincrypt.h>

#include <cstddef>

namespace plat {

// Decrypts a protected blob through local native copies of the blob headers; the bytes themselves
// are not copied. The caller releases the output, and a returned description, with LocalFree.
static_assert(sizeof(plat::DATA_BLOB) == sizeof(::DATA_BLOB));
static_assert(offsetof(plat::DATA_BLOB, pbData) == offsetof(::DATA_BLOB, pbData));

BOOL CryptUnprotectData(const DATA_BLOB* dataIn, wchar_t** description, const DATA_BLOB* entropy, void* reserved,
                        void* prompt, DWORD flags, DATA_BLOB* dataOut) {
  if (dataIn == nullptr || dataOut == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // crypt32 takes non-const blobs but does not write to them.
  ::DATA_BLOB in{dataIn->cbData, dataIn->pbData};
  ::DATA_BLOB ent{};
  if (entropy != nullptr) ent = ::DATA_BLOB{entropy->cbData, entropy->pbData};
  ::DATA_BLOB out{};
  // Absent entropy must reach crypt32 as a null pointer, not as an empty blob.
  const BOOL ok = ::CryptUnprotectData(&in, reinterpret_cast<LPWSTR*>(description), entropy ? &ent : nullptr, reserved,
                                       static_cast<CRYPTPROTECT_PROMPTSTRUCT*>(prompt), flags, &out);
  // On failure the output becomes empty and null, so a caller may pass it to LocalFree either way.
  dataOut->cbData = ok ? out.cbData : 0;
  dataOut->pbData = ok ? out.pbData : nullptr;
  return ok;
}

// Returns null on success and the same handle on failure.
HLOCAL LocalFree(HLOCAL memory) { return ::LocalFree(memory); }

}  // namespace plat
