// The data protection backend: bytes sealed by the system's own data protection come back
// plain through the seam, and its buffer is released as the seam says.
#include "platform/DataProtection.h"

#include "WinApi.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Calls the system directly, not through the seam, so that only the unsealing is under test. The
// result is copied into a vector so the system's buffer can be freed here; an empty vector means
// that sealing failed.
std::vector<BYTE> Seal(const std::vector<BYTE>& plain) {
  ::DATA_BLOB in{static_cast<::DWORD>(plain.size()), const_cast<BYTE*>(plain.data())};
  ::DATA_BLOB out{};
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
  ::LocalFree(out.pbData);
  return blob;
}

TEST(Win32DataProtection, UnprotectGivesBackWhatTheSystemSealed) {
  // Short text, a longer run of one byte, and binary data that starts with a zero byte, which any
  // handling as a C string would cut to nothing.
  for (const std::vector<BYTE>& plain : {std::vector<BYTE>{'1', '2', '3', '4', '5'},
                                        std::vector<BYTE>(63, 'k'), std::vector<BYTE>{0, 1, 2, 0xFF, 0x80, 7}}) {
    SCOPED_TRACE(plain.size());
    const std::vector<BYTE> blob = Seal(plain);
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(std::search(blob.begin(), blob.end(), plain.begin(), plain.end()), blob.end())
        << "the sealed blob does not hold the plain bytes";

    plat::DATA_BLOB in{static_cast<plat::DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
    plat::DATA_BLOB out{};
    ASSERT_EQ(plat::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out), TRUE);
    ASSERT_NE(out.pbData, nullptr);
    // The vector is built from cbData bytes, so a wrong length fails here as well as wrong
    // contents.
    EXPECT_EQ(std::vector<BYTE>(out.pbData, out.pbData + out.cbData), plain);
    // The caller owns the buffer: it is wiped while pointer and length are still valid, then
    // freed. LocalFree returns null on success.
    SecureZeroMemory(out.pbData, out.cbData);
    EXPECT_EQ(plat::LocalFree(out.pbData), nullptr);
  }
}

TEST(Win32DataProtection, ABlobThatIsNotSealedFailsAndHandsOutNothing) {
  const std::vector<BYTE> garbage(40, 0x11);
  plat::DATA_BLOB in{static_cast<plat::DWORD>(garbage.size()), const_cast<BYTE*>(garbage.data())};
  // Starts with a non-null pointer and a length of 7, so the checks below show that the failed
  // call cleared both fields and did not merely leave them alone.
  plat::DATA_BLOB stale{7, reinterpret_cast<BYTE*>(&in)};
  EXPECT_EQ(plat::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &stale), FALSE);
  EXPECT_EQ(stale.pbData, nullptr);
  EXPECT_EQ(stale.cbData, 0u);
  plat::DATA_BLOB out{};
  // A missing input blob is refused, and the reason must be in the thread's last error, which is
  // read here from the system itself.
  EXPECT_EQ(plat::CryptUnprotectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out), FALSE);
  EXPECT_EQ(::GetLastError(), static_cast<::DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
