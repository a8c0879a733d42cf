// The world's data protection: what CryptUnprotectData undoes on the simulated platform.
//
// A protected blob is sealed for one identity (the service, "", or a user name) with a key
// that only this unit knows: its bytes are not the plain bytes, a changed byte or another
// identity makes the unprotect fail, and nothing outside the world can make or open one.
// Tests and scenario files seal key material with Protect, as the native WLAN service does
// when it stores a shared key (for the service's identity).
//
// Buffers handed out by Unprotect are tracked until LocalFree; releasing one that still
// holds non-zero bytes is counted, since a released buffer of plain key material must have
// been wiped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

class DataProtection {
 public:
  using Bytes = std::vector<std::uint8_t>;

  static constexpr std::size_t kOverhead = 20;  // magic, identity tag, check value

  void Reset();

  // The blob of plain for identity ("" the service).
  static Bytes Protect(const Bytes& plain, const std::string& identity = "");
  // The plain bytes, or none for a blob that is not the world's or not identity's.
  static std::optional<Bytes> Unprotect(const Bytes& blob, const std::string& identity);

  // The memory CryptUnprotectData hands out and LocalFree takes back.
  void* Hand(const Bytes& plain);
  // False for memory this part did not hand out (or handed out and took back already).
  bool Release(void* memory);
  std::size_t Outstanding() const;
  std::size_t UnwipedReleases() const;  // buffers released with plain bytes still in them

 private:
  mutable std::mutex m_mutex;
  struct Block {
    void* p;
    std::size_t size;
    bool operator<(const Block& o) const { return p < o.p; }
  };
  std::set<Block> m_blocks;
  std::size_t m_unwiped = 0;
};

DataProtection& Dpapi();

}  // namespace sim
