// The vendor event callback's copy, as the main thread receives it: posted to the test's own
// thread and taken from its queue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "netdetect/NetDetect.h"
#include "platform/Kernel.h"
#include "platform/ModuleHooks.h"
#include "service/Module.h"
#include "service/ServiceModule.h"
#include "service/VendorEvents.h"
#include "support/ModuleFixture.h"

namespace zoro {
namespace {

struct CopyDeleter {
  void operator()(vendor::VendorEvent* copy) const { FreeVendorEventCopy(copy); }
};
using Copy = std::unique_ptr<vendor::VendorEvent, CopyDeleter>;

class VendorEventCopy : public testsupport::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    plat::OnModuleLoad();
    ServiceModuleObject()->m_dwThreadId = plat::GetCurrentThreadId();  // this thread plays the main thread
  }
  void TearDown() override {
    plat::OnModuleUnload();
    zoro::LoadModuleParts();  // what the other unit tests run on
    WorldTest::TearDown();
  }

  static vendor::VendorEvent Event(std::int32_t id, const void* data, std::uint32_t size) {
    vendor::VendorEvent event{};
    for (std::size_t i = 0; i < sizeof(event.reserved0); ++i) event.reserved0[i] = static_cast<std::uint8_t>(0xA0 + i);
    event.eventId = id;
    event.reserved1[0] = 0x5A;
    event.dataSize = size;
    event.reserved2[3] = 0xC3;
    event.data = static_cast<std::uint8_t*>(const_cast<void*>(data));
    return event;
  }

  // Runs the callback as the vendor's thread would, with this thread as the main thread, and
  // takes what it posted.
  Copy Deliver(const vendor::VendorEvent& event, plat::WPARAM* wParam = nullptr) {
    DorvexEventCallback(&event, plat::GetCurrentThreadId());
    plat::MSG msg{};
    if (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE) == 0) return Copy{};
    EXPECT_EQ(msg.message, WM_VENDOR_EVENT_MSG);
    if (wParam != nullptr) *wParam = msg.wParam;
    return Copy{reinterpret_cast<vendor::VendorEvent*>(msg.lParam)};
  }
};

TEST_F(VendorEventCopy, RecordIsCopiedWithPrivateNulTerminatedData) {
  const char text[] = {'O', 'f', 'f', 'i', 'c', 'e'};  // no terminator of its own
  const vendor::VendorEvent event = Event(0x200, text, sizeof(text));
  plat::WPARAM wParam = 0;
  Copy copy = Deliver(event, &wParam);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(wParam, 0x200u);
  EXPECT_EQ(std::memcmp(copy.get(), &event, 24), 0) << "the bytes before the data pointer travel unchanged";
  ASSERT_NE(copy->data, nullptr);
  EXPECT_NE(static_cast<const void*>(copy->data), static_cast<const void*>(text));
  EXPECT_EQ(std::memcmp(copy->data, text, sizeof(text)), 0);
  EXPECT_EQ(copy->data[sizeof(text)], 0) << "one zero byte follows the data";
  EXPECT_STREQ(reinterpret_cast<const char*>(copy->data), "Office");
}

TEST_F(VendorEventCopy, DataOfSizeZeroOrAbsurdSizeTravelsAsNoBlock) {
  std::vector<std::uint8_t> small(4, 0xEE);
  struct Case {
    std::uint32_t size;
    const void* data;
  };
  // The vendor's buffer is only 4 bytes long: a copy of the stated size would read past it.
  const Case cases[] = {{0, small.data()},
                        {0x10001, small.data()},
                        {0x7FFFFFFF, small.data()},
                        {0xFFFFFFFF, small.data()},
                        {16, nullptr}};
  for (const Case& c : cases) {
    Copy copy = Deliver(Event(0x101, c.data, c.size));
    ASSERT_NE(copy, nullptr) << "size " << c.size;
    EXPECT_EQ(copy->data, nullptr) << "size " << c.size;
    EXPECT_EQ(copy->eventId, 0x101);
  }
}

TEST_F(VendorEventCopy, DataUpTo64KiBIsCopiedWhole) {
  std::vector<std::uint8_t> big(64 * 1024);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + 1);
  Copy copy = Deliver(Event(0x452, big.data(), static_cast<std::uint32_t>(big.size())));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->data, nullptr);
  EXPECT_EQ(std::memcmp(copy->data, big.data(), big.size()), 0);
  EXPECT_EQ(copy->data[big.size()], 0);
}

TEST_F(VendorEventCopy, NegativeIdIsSignExtendedIntoWParam) {
  plat::WPARAM wParam = 0;
  Copy copy = Deliver(Event(-2, nullptr, 0), &wParam);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(wParam, static_cast<plat::WPARAM>(static_cast<std::intptr_t>(-2)));
}

TEST_F(VendorEventCopy, NetworkFoundRecordsSequenceNumberAndArrival) {
  World().RunFor(1234);
  std::uint8_t indication[48] = {};
  const std::uint32_t sequence = 0xA1B2C3D4;
  std::memcpy(indication + 44, &sequence, 4);
  Copy copy = Deliver(Event(0x117, indication, sizeof(indication)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ND().m_dwZOroProcessedSeqNum, sequence);
  EXPECT_EQ(ND().m_dwNetworkFoundTimestamp, plat::GetTickCount());

  // Too short for a sequence number: nothing past the data is read.
  ND().m_dwZOroProcessedSeqNum = 77;
  std::uint8_t shortData[20] = {};
  copy = Deliver(Event(0x117, shortData, sizeof(shortData)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ND().m_dwZOroProcessedSeqNum, 0u);

  // Without data the timing values stay as they are.
  ND().m_dwZOroProcessedSeqNum = 77;
  ND().m_dwNetworkFoundTimestamp = 5;
  copy = Deliver(Event(0x117, nullptr, 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ND().m_dwZOroProcessedSeqNum, 77u);
  EXPECT_EQ(ND().m_dwNetworkFoundTimestamp, 5u);
}

TEST_F(VendorEventCopy, NothingIsPostedWithoutContextOrToAThreadThatIsGone) {
  std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const vendor::VendorEvent event = Event(0x100, data, sizeof(data));
  DorvexEventCallback(&event, 0);
  DorvexEventCallback(nullptr, plat::GetCurrentThreadId());
  // The main thread has ended: its id may be another thread's now, nothing goes to it.
  ServiceModuleObject()->m_dwThreadId = 0;
  DorvexEventCallback(&event, plat::GetCurrentThreadId());
  ServiceModuleObject()->m_dwThreadId = 424242;
  DorvexEventCallback(&event, 424242);  // the post fails; the copy is released, not leaked
  plat::MSG msg{};
  EXPECT_EQ(plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE), 0);
  const std::vector<sim::PostedMessage> posted = Messages();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_FALSE(posted[0].delivered);
}

}  // namespace
}  // namespace zoro
