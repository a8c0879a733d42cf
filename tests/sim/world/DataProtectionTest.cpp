// The world's data protection: a real transform only the world undoes, for one identity.
#include <algorithm>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "platform/DataProtection.h"
#include "sim/world/DataProtection.h"
#include "sim/world/Sessions.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Plain() {
  const std::string s = "a shared key 0123456789";
  return Bytes(s.begin(), s.end());
}

// Searches for the whole plaintext at any position, so a blob that merely wrapped it in a header
// would be caught.
bool HoldsPlain(const Bytes& blob) {
  const Bytes p = Plain();
  return std::search(blob.begin(), blob.end(), p.begin(), p.end()) != blob.end();
}

// The API takes a non-const input pointer, hence the cast. On success the buffer in out belongs to
// the caller, who releases it with LocalFree.
plat::BOOL Unprotect(const Bytes& blob, plat::DATA_BLOB* out) {
  plat::DATA_BLOB in{static_cast<plat::DWORD>(blob.size()), const_cast<std::uint8_t*>(blob.data())};
  return plat::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, out);
}

}  // namespace

TEST_F(BareWorldTest, DataProtectionSealsForOneIdentityAndNothingElseOpensIt) {
  // With no identity given, the blob is sealed for the one that the empty name stands for in
  // Unprotect.
  const Bytes blob = sim::DataProtection::Protect(Plain());
  EXPECT_FALSE(HoldsPlain(blob));
  EXPECT_NE(sim::DataProtection::Protect(Plain(), "alice"), blob) << "another identity, another blob";
  EXPECT_EQ(sim::DataProtection::Unprotect(blob, ""), Plain());
  EXPECT_FALSE(sim::DataProtection::Unprotect(blob, "alice"));
  // One bit is flipped in every seventh byte, so damage is tried across the whole blob and must be
  // noticed wherever it falls.
  for (std::size_t i = 0; i < blob.size(); i += 7) {
    Bytes damaged = blob;
    damaged[i] ^= 0x40;
    EXPECT_FALSE(sim::DataProtection::Unprotect(damaged, "")) << "byte " << i;
  }
  // A blob that is one byte short and data that was never sealed must be refused too, not opened
  // to something wrong.
  EXPECT_FALSE(sim::DataProtection::Unprotect(Bytes(blob.begin(), blob.end() - 1), ""));
  EXPECT_FALSE(sim::DataProtection::Unprotect(Plain(), ""));
}

TEST_F(BareWorldTest, CryptUnprotectDataOpensBlobsOfTheCallersIdentityAndRecordsWhoAsked) {
  const Bytes blob = sim::DataProtection::Protect(Plain());
  plat::DATA_BLOB out{};
  ASSERT_EQ(Unprotect(blob, &out), plat::TRUE);
  EXPECT_EQ(Bytes(out.pbData, out.pbData + out.cbData), Plain());
  EXPECT_EQ(sim::Dpapi().Outstanding(), 1u);
  // The plaintext is overwritten before the release. Without this, the buffer would be counted in
  // UnwipedReleases, as the last test shows.
  std::fill(out.pbData, out.pbData + out.cbData, std::uint8_t{0});
  EXPECT_EQ(plat::LocalFree(out.pbData), nullptr);
  EXPECT_EQ(sim::Dpapi().Outstanding(), 0u);
  EXPECT_EQ(sim::Dpapi().UnwipedReleases(), 0u);

  // Impersonating the user, the service's blob does not open.
  ASSERT_TRUE(w.Sess().Impersonate(w.CurrentThreadId(), "alice"));
  out = plat::DATA_BLOB{};
  EXPECT_EQ(Unprotect(blob, &out), plat::FALSE);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_DATA);
  EXPECT_EQ(out.pbData, nullptr);
  w.Sess().Revert(w.CurrentThreadId());

  const auto calls = w.CallsTo("CryptUnprotectData");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].identity, "service");
  EXPECT_EQ(calls[0].result, "1");
  EXPECT_EQ(calls[1].identity, "alice");
  EXPECT_EQ(calls[1].result, "0");
  // The call log must not become a copy of the secret: no recorded argument may contain the
  // plaintext.
  for (const auto& c : calls)
    for (const auto& [name, value] : c.args) EXPECT_FALSE(HoldsPlain(Bytes(value.begin(), value.end())));
}

TEST_F(BareWorldTest, ReleasingAnUnwipedBufferIsCounted) {
  plat::DATA_BLOB out{};
  ASSERT_EQ(Unprotect(sim::DataProtection::Protect(Plain()), &out), plat::TRUE);
  // LocalFree returns null when it released the memory and the pointer itself when it did not,
  // which is what the foreign address below gets back.
  EXPECT_EQ(plat::LocalFree(out.pbData), nullptr);
  EXPECT_EQ(sim::Dpapi().UnwipedReleases(), 1u);
  int local = 0;
  EXPECT_EQ(plat::LocalFree(&local), &local) << "memory it did not hand out";
}
