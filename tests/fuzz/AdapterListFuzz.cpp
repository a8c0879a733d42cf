// The adapter list as RefreshAdapter takes it from the vendor: any count, any entries, any
// result, a list returned or not. The list buffer holds exactly the entries the count names,
// up to the 20 the request has room for, so a read past them is seen.
//
// Input: count (4 bytes), result (4), flags (1), then the entries: packed (adapter id, state
// and up to 16 bytes of the entry's start, per entry) or, with kRawEntries, the list's bytes
// after the count as they are.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzWorld.h"
#include "core/WlanAdapter.h"
#include "service/ServiceModule.h"
#include "vendorapi/EntryPoints.h"

namespace {

using fuzz::Check;
using vendor::AdapterEntry;
using vendor::u32;

constexpr std::size_t kRequestEntries = 20;
constexpr std::size_t kHeaderBytes = 9;
constexpr std::size_t kPackedBytes = 4 + 4 + 16;

enum Flags : std::uint8_t {
  kNoList = 1,      // the call returns no list
  kRawEntries = 2,  // the entries are the input's bytes as they are
  kNoAdapter = 4,   // no current-adapter object
  kHadRecord = 8,   // the adapter object already holds a record
};

struct Vendor {
  u32 result = 0;
  std::uint8_t* list = nullptr;  // what the call hands out
  int listCalls = 0;
  int freeCalls = 0;
  std::vector<u32> opened;
} s_vendor;

u32 WifiGetAdapterList(const vendor::RequestHeader* header, void** list) {
  ++s_vendor.listCalls;
  Check(header != nullptr && header->dwVersion == 156 && header->dwSize == 4 + kRequestEntries * AdapterEntry::kSize,
        "the request asks for the list of 20 adapters");
  Check(list != nullptr, "the module passes where the list goes");
  *list = s_vendor.list;
  return s_vendor.result;
}
u32 WifiOpenAdapter(u32 adapterId) {
  s_vendor.opened.push_back(adapterId);
  return 0;
}
u32 WifiFreeMemory(void* memory) {
  ++s_vendor.freeCalls;
  Check(memory != nullptr && memory == s_vendor.list, "only the list that was handed out is released");
  std::free(s_vendor.list);
  s_vendor.list = nullptr;
  return 0;
}

u32 U32At(const std::uint8_t* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallSuite({fuzz::Entry("WifiGetAdapterList", &WifiGetAdapterList),
                      fuzz::Entry("WifiOpenAdapter", &WifiOpenAdapter),
                      fuzz::Entry("WifiFreeMemory", &WifiFreeMemory)});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t length) {
  if (length < kHeaderBytes) return -1;
  const auto count = static_cast<std::int32_t>(U32At(input));
  const u32 result = U32At(input + 4);
  const std::uint8_t flags = input[8];
  const std::uint8_t* rest = input + kHeaderBytes;
  const std::size_t restSize = length - kHeaderBytes;

  // The list as the vendor builds it.
  const std::size_t entries = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, kRequestEntries));
  const std::size_t listSize = 4 + entries * AdapterEntry::kSize;
  std::vector<std::uint8_t> bytes(listSize, 0);
  std::memcpy(bytes.data(), &count, 4);
  if ((flags & kRawEntries) != 0) {
    std::copy(rest, rest + std::min(restSize, listSize - 4), bytes.begin() + 4);
  } else {
    for (std::size_t i = 0; i < entries && (i + 1) * kPackedBytes <= restSize; ++i) {
      const std::uint8_t* packed = rest + i * kPackedBytes;
      std::uint8_t* entry = bytes.data() + 4 + i * AdapterEntry::kSize;
      std::memcpy(entry + AdapterEntry::kAdapterId, packed, 4);
      std::memcpy(entry + AdapterEntry::kState, packed + 4, 4);
      std::memcpy(entry + 4, packed + 8, 16);
    }
  }

  s_vendor = Vendor{};
  s_vendor.result = result;
  if ((flags & kNoList) == 0) {
    s_vendor.list = static_cast<std::uint8_t*>(std::malloc(listSize));
    std::memcpy(s_vendor.list, bytes.data(), listSize);
  }
  const bool listGiven = s_vendor.list != nullptr;

  fuzz::BeginInput();
  AdapterEntry previous;
  std::fill(previous.bytes.begin(), previous.bytes.end(), std::uint8_t{0xA5});
  if ((flags & kNoAdapter) == 0) {
    zoro::CWlanAdapter* made = zoro::MakeCurrentAdapter();
    if ((flags & kHadRecord) != 0) made->SetRecord(std::make_shared<AdapterEntry>(previous));
  }

  zoro::RefreshAdapter();

  // Which entry an honest reading picks: the first present and usable one of the counted.
  std::ptrdiff_t chosen = -1;
  for (std::size_t i = 0; i < entries; ++i) {
    const u32 adapterState = U32At(bytes.data() + 4 + i * AdapterEntry::kSize + AdapterEntry::kState);
    if (adapterState != 0 && adapterState != 11) {
      chosen = static_cast<std::ptrdiff_t>(i);
      break;
    }
  }
  if ((flags & kNoAdapter) != 0) {
    Check(s_vendor.listCalls == 0 && s_vendor.freeCalls == 0, "without an adapter object nothing is asked");
  } else {
    Check(s_vendor.listCalls == 1, "the list is asked for once");
    Check(s_vendor.freeCalls == (listGiven ? 1 : 0), "a returned list is released once, even on failure");
    const zoro::CWlanAdapter& adapter = *zoro::CurrentAdapter();
    if (result == 0 && listGiven && chosen >= 0) {
      const std::uint8_t* entry = bytes.data() + 4 + static_cast<std::size_t>(chosen) * AdapterEntry::kSize;
      Check(adapter.Record() != nullptr && std::memcmp(adapter.Record()->data(), entry, AdapterEntry::kSize) == 0,
            "the first usable entry becomes the adapter record");
      Check(s_vendor.opened.size() == 1 && s_vendor.opened[0] == U32At(entry), "the chosen adapter is opened");
    } else {
      Check(s_vendor.opened.empty(), "no adapter is opened without a usable entry");
      if ((flags & kHadRecord) != 0) {
        Check(adapter.Record() != nullptr &&
                  std::memcmp(adapter.Record()->data(), previous.data(), AdapterEntry::kSize) == 0,
              "the adapter record stays as it was");
      } else {
        Check(adapter.Record() == nullptr, "no record appears without a usable entry");
      }
    }
  }
  fuzz::EndInput();
  if (s_vendor.list != nullptr) std::free(s_vendor.list);  // not released by the module: seen above
  return 0;
}
