// Data protection, as the module relies on it: bytes the system sealed for the caller come
// back plain, and its buffer is released as the seam says.
#include "SeamTest.h"

#include "platform/DataProtection.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them
using Bytes = std::vector<BYTE>;

class SeamDataProtection : public seam::SeamTest {};

TEST_F(SeamDataProtection, UnprotectGivesBackWhatTheSystemSealed) {
  for (const Bytes& plain : {Bytes{'1', '2', '3', '4', '5'}, Bytes(63, 'k'), Bytes{0, 1, 2, 0xFF, 0x80, 7}}) {
    SCOPED_TRACE(plain.size());
    const Bytes blob = seam::SealForCaller(plain);
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(std::search(blob.begin(), blob.end(), plain.begin(), plain.end()), blob.end())
        << "the sealed blob does not hold the plain bytes";

    DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
    DATA_BLOB out{};
    ASSERT_EQ(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out), TRUE);
    ASSERT_NE(out.pbData, nullptr);
    EXPECT_EQ(Bytes(out.pbData, out.pbData + out.cbData), plain);
    std::memset(out.pbData, 0, out.cbData);
    EXPECT_EQ(LocalFree(out.pbData), nullptr);
  }
}

TEST_F(SeamDataProtection, ABlobThatIsNotSealedFailsAndHandsOutNothing) {
  const Bytes garbage(40, 0x11);
  DATA_BLOB in{static_cast<DWORD>(garbage.size()), const_cast<BYTE*>(garbage.data())};
  DATA_BLOB stale{7, reinterpret_cast<BYTE*>(&in)};
  EXPECT_EQ(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &stale), FALSE);
  EXPECT_EQ(stale.pbData, nullptr);
  EXPECT_EQ(stale.cbData, 0u);

  // A sealed blob with one byte changed is not the system's any more.
  Bytes damaged = seam::SealForCaller(Bytes(16, 'k'));
  ASSERT_FALSE(damaged.empty());
  damaged[damaged.size() / 2] ^= 0x40;
  in = {static_cast<DWORD>(damaged.size()), damaged.data()};
  DATA_BLOB out{};
  EXPECT_EQ(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out), FALSE);
  EXPECT_EQ(out.pbData, nullptr);

  SetLastError(0);
  EXPECT_EQ(CryptUnprotectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
