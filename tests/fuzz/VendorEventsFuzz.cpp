// Vendor events: the callback's copy on the vendor's thread and the main thread's handling
// of that copy, for any event id, any stated size and any data.
//
// Input: id (4 bytes), stated size (4), flags (1), the 16 other bytes of the record, then
// the data. The vendor's buffer is the data exactly as given, or, when the stated size is
// larger but still one the module takes (up to a little past its limit), the data repeated
// to exactly that size: the vendor does not lie about what it hands over in that range.
// Beyond it the module must drop the data without looking at it, so the buffer stays as small
// as given. The buffer is released when the callback returns, as the vendor's would be.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzWorld.h"
#include "netdetect/NetDetect.h"
#include "platform/Kernel.h"
#include "service/ServiceModule.h"
#include "service/VendorEvents.h"

namespace {

using fuzz::Check;
using zoro::kMaxVendorEventData;

constexpr std::size_t kHeaderBytes = 4 + 4 + 1 + 16;
constexpr std::size_t kHonestLimit = kMaxVendorEventData + 4096;
constexpr std::size_t kSequenceOffset = 44;
constexpr std::uint32_t kSentinel = 0x5EED5EED;

enum Flags : std::uint8_t {
  kNullData = 1,    // the record carries a size but no data pointer
  kNoContext = 2,   // registered without the main thread's id
  kGoneThread = 4,  // the id names no thread of the process
};

std::uint32_t U32At(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallSuite({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t length) {
  if (length < kHeaderBytes) return -1;
  const auto eventId = static_cast<std::int32_t>(U32At(input));
  const std::uint32_t statedSize = U32At(input + 4);
  const std::uint8_t flags = input[8];
  const std::uint8_t* given = input + kHeaderBytes;
  const std::size_t givenSize = length - kHeaderBytes;

  // The vendor's buffer, exactly as large as the bytes it holds.
  std::size_t bufferSize = givenSize;
  if (statedSize > givenSize && statedSize <= kHonestLimit) bufferSize = statedSize;
  auto* buffer = static_cast<std::uint8_t*>(std::malloc(bufferSize == 0 ? 1 : bufferSize));
  for (std::size_t i = 0; i < bufferSize; ++i) buffer[i] = givenSize != 0 ? given[i % givenSize] : 0;

  vendor::VendorEvent event{};
  std::memcpy(event.reserved0, input + 9, sizeof event.reserved0);
  std::memcpy(event.reserved1, input + 17, sizeof event.reserved1);
  std::memcpy(event.reserved2, input + 21, sizeof event.reserved2);
  event.eventId = eventId;
  event.dataSize = statedSize;
  event.data = (flags & kNullData) != 0 ? nullptr : buffer;

  fuzz::BeginInput();
  zoro::CServiceModule* module = zoro::ServiceModuleObject();
  Check(module != nullptr, "the load hook creates the module object");
  zoro::ND().m_dwZOroProcessedSeqNum = kSentinel;
  zoro::ND().m_dwNetworkFoundTimestamp = kSentinel;
  const plat::DWORD self = plat::GetCurrentThreadId();
  module->m_dwThreadId = self;  // this thread plays the running main thread
  std::uint64_t context = self;
  if ((flags & kNoContext) != 0) context = 0;
  if ((flags & kGoneThread) != 0) context = 0x7FFF0001;

  zoro::DorvexEventCallback(&event, context);
  const std::vector<std::uint8_t> vendorBytes(buffer, buffer + bufferSize);
  std::free(buffer);  // the vendor's data lives only for the callback

  const bool dataExpected = event.data != nullptr && statedSize != 0 && statedSize <= kMaxVendorEventData;
  plat::MSG msg{};
  const bool posted = plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE) != 0;
  Check(posted == (context == self), "the copy reaches the main thread exactly when it can");
  if (posted) {
    Check(msg.message == zoro::WM_VENDOR_EVENT_MSG, "the copy travels as the vendor event message");
    Check(msg.wParam == static_cast<plat::WPARAM>(static_cast<std::intptr_t>(eventId)), "wParam is the event id");
    auto* copy = reinterpret_cast<vendor::VendorEvent*>(msg.lParam);
    Check(copy != nullptr && copy != &event, "a copy of its own");
    Check(std::memcmp(copy, &event, offsetof(vendor::VendorEvent, data)) == 0, "the record travels unchanged");
    if (dataExpected) {
      Check(copy->data != nullptr, "data within the limit is copied");
      Check(std::memcmp(copy->data, vendorBytes.data(), statedSize) == 0, "the data is copied whole");
      Check(copy->data[statedSize] == 0, "a zero byte follows the data");
    } else {
      Check(copy->data == nullptr, "no data, or data of an absurd size, travels as no block");
    }
    if (eventId == zoro::VARNEL_WIFI_NETWORK_FOUND && dataExpected) {
      const std::uint32_t expected =
          statedSize >= kSequenceOffset + 4 ? U32At(vendorBytes.data() + kSequenceOffset) : 0;
      Check(zoro::ND().m_dwZOroProcessedSeqNum == expected, "the sequence number is read from the data, or 0");
    } else {
      Check(zoro::ND().m_dwZOroProcessedSeqNum == kSentinel, "no sequence number without network-found data");
    }
    // The main thread's handling; it releases the copy. What it posts on is handled too.
    module->m_dwThreadId = self;
    module->OnServiceMessage(msg.message, msg.wParam, msg.lParam);
    for (int i = 0; i < 8 && plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE) != 0; ++i) {
      if (msg.message >= plat::WM_USER) module->OnServiceMessage(msg.message, msg.wParam, msg.lParam);
    }
  }
  fuzz::EndInput();
  return 0;
}
