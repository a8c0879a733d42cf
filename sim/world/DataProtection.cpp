/*
 * Seals bytes for an identity and opens them again, and separately lends out heap buffers and
 * tracks them. Sealing keeps no state: Protect and Unprotect derive the same tag from the
 * identity, and it goes into the header, the keystream and the check value. Hand and Release share
 * a set of live blocks under the mutex, so a buffer stays tracked until Release or Reset frees it.
 */
#include "sim/world/DataProtection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

constexpr std::uint8_t kMagic[4] = {'S', 'D', 'P', 1};
// The world's own secret: a blob sealed with it is opened only here.
constexpr std::uint64_t kSecret = 0x5EC12E7D0A7A9C3Bull;

std::uint64_t Mix(std::uint64_t h, std::uint8_t b) {
  h ^= b;
  h *= 0x100000001B3ull;
  return h;
}

std::uint64_t Tag(const std::string& identity) {
  std::uint64_t h = 0xCBF29CE484222325ull ^ kSecret;
  for (char c : identity) h = Mix(h, static_cast<std::uint8_t>(c));
  return h;
}

// A keystream from the secret, the identity and the length: the same plain bytes sealed for
// two identities give two different blobs.
void Transform(std::uint8_t* p, std::size_t n, std::uint64_t tag) {
  // The length is part of the seed, so sealing and opening must pass the same n. XOR undoes
  // itself, which lets one function serve both directions.
  std::uint64_t s = kSecret ^ tag ^ (n * 0x9E3779B97F4A7C15ull);
  for (std::size_t i = 0; i < n; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    p[i] ^= static_cast<std::uint8_t>(s >> 24);
  }
}

std::uint64_t Check(const std::uint8_t* p, std::size_t n, std::uint64_t tag) {
  std::uint64_t h = tag ^ 0x84222325CBF29CE4ull;
  for (std::size_t i = 0; i < n; ++i) h = Mix(h, p[i]);
  return h;
}

void Put64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
std::uint64_t Get64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

DataProtection& Dpapi() {
  static DataProtection* dp = new DataProtection();
  return *dp;
}

void DataProtection::Reset() {
  std::lock_guard lock(m_mutex);
  // Buffers of the old world are let go of: a test that leaked one has already been told.
  for (const Block& b : m_blocks) std::free(b.p);
  m_blocks.clear();
  m_unwiped = 0;
}

DataProtection::Bytes DataProtection::Protect(const Bytes& plain, const std::string& identity) {
  const std::uint64_t tag = Tag(identity);
  Bytes blob(kOverhead + plain.size());
  std::memcpy(blob.data(), kMagic, 4);
  Put64(blob.data() + 4, tag);
  std::copy(plain.begin(), plain.end(), blob.begin() + kOverhead);
  Transform(blob.data() + kOverhead, plain.size(), tag);
  // The check covers the transformed bytes, so it is taken after Transform. Five plain bytes give
  // a 25-byte blob: 4 of magic, 8 of tag, 8 of check, 5 of data.
  Put64(blob.data() + 12, Check(blob.data() + kOverhead, plain.size(), tag));
  return blob;
}

std::optional<DataProtection::Bytes> DataProtection::Unprotect(const Bytes& blob, const std::string& identity) {
  // The size test comes first so that the header reads stay inside the blob. A sealed empty input
  // is exactly 20 bytes and opens to an empty vector, not to none.
  if (blob.size() < kOverhead || std::memcmp(blob.data(), kMagic, 4) != 0) return std::nullopt;
  const std::uint64_t tag = Tag(identity);
  if (Get64(blob.data() + 4) != tag) return std::nullopt;
  const std::size_t n = blob.size() - kOverhead;
  if (Get64(blob.data() + 12) != Check(blob.data() + kOverhead, n, tag)) return std::nullopt;
  Bytes plain(blob.begin() + kOverhead, blob.end());
  Transform(plain.data(), n, tag);
  return plain;
}

void* DataProtection::Hand(const Bytes& plain) {
  // Empty input still gets one byte, since malloc(0) may return null, which here means failure.
  // The recorded size stays 0.
  const std::size_t size = std::max<std::size_t>(plain.size(), 1);
  void* p = std::malloc(size);
  if (p == nullptr) return nullptr;
  std::memset(p, 0, size);
  if (!plain.empty()) std::memcpy(p, plain.data(), plain.size());
  std::lock_guard lock(m_mutex);
  m_blocks.insert(Block{p, plain.size()});
  return p;
}

bool DataProtection::Release(void* memory) {
  std::lock_guard lock(m_mutex);
  // Blocks compare by address alone, so the size in this probe does not matter.
  auto it = m_blocks.find(Block{memory, 0});
  if (it == m_blocks.end()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(memory);
  if (std::any_of(bytes, bytes + it->size, [](std::uint8_t b) { return b != 0; })) ++m_unwiped;
  std::free(memory);
  m_blocks.erase(it);
  return true;
}

std::size_t DataProtection::Outstanding() const {
  std::lock_guard lock(m_mutex);
  return m_blocks.size();
}

std::size_t DataProtection::UnwipedReleases() const {
  std::lock_guard lock(m_mutex);
  return m_unwiped;
}

}  // namespace sim
