// Unprotecting data that the operating system's data protection sealed (the shared keys the
// native WLAN profile store keeps), in the vocabulary of Win32 (crypt32).
//
// The plain bytes come back in a buffer the caller releases with LocalFree; wipe it first,
// it holds key material.
#pragma once

#include "platform/Kernel.h"

namespace plat {

struct DATA_BLOB {
  DWORD cbData;
  BYTE* pbData;
};

using HLOCAL = void*;

// A blob that is not data protection's, or was sealed for another identity.
constexpr DWORD ERROR_INVALID_DATA = 13;

// description, entropy, reserved and prompt may be null. On success dataOut->pbData is a
// buffer of dataOut->cbData bytes to release with LocalFree.
BOOL CryptUnprotectData(const DATA_BLOB* dataIn, wchar_t** description, const DATA_BLOB* entropy, void* reserved,
                        void* prompt, DWORD flags, DATA_BLOB* dataOut);
// Releases a buffer that CryptUnprotectData handed out; null on success.
HLOCAL LocalFree(HLOCAL memory);

}  // namespace plat
