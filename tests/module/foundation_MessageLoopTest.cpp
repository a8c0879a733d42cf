// The main thread's message loop: which messages reach the handler and what it does with them.
#include <algorithm>
#include <string>

#include "platform/Kernel.h"
#include "support/ModuleFixture.h"
#include "vendorapi/Records.h"

namespace {

class MessageLoopTest : public testsupport::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_EQ(Run(), 1);
  }
};

struct MessageCase {
  std::uint32_t message;
  bool unknown;  // reaches the handler and is not one of its messages
};

TEST_F(MessageLoopTest, OnlyTheModulesRangeReachesTheHandler) {
  const MessageCase cases[] = {
      {0x0100, false},                                   // below 0x400: dropped without dispatch
      {0x03FF, false}, {0x0400, true}, {0x0401, false},  // accepted, nothing to do
      {0x0402, false}, {0x0407, true}, {0x0408, false},  // outside the filter: never taken from the queue
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.message);
    const std::size_t before = DebugOutput().size();
    ASSERT_TRUE(Post(c.message, 1, 2));
    const auto debug = DebugOutput();
    ASSERT_EQ(debug.size(), before + (c.unknown ? 1 : 0));
    if (c.unknown) {
      EXPECT_EQ(debug.back(), "Unknown message");
    }
  }
  // The loop still runs: it ends on WM_QUIT.
  EXPECT_EQ(Stop(), 1);
}

TEST_F(MessageLoopTest, MessagesAreHandledInPostingOrder) {
  ASSERT_TRUE(plat::PostThreadMessageA(MainThreadId(), 0x404, 0, 0));
  ASSERT_TRUE(plat::PostThreadMessageA(MainThreadId(), 0x400, 0, 0));
  ASSERT_TRUE(plat::PostThreadMessageA(MainThreadId(), 0x404, 0, 0));
  World().RunUntilIdle();
  EXPECT_TRUE(TimelineInOrder({"trace: WM_CERT_EXPIRY_MSG - enter", "trace: WM_CERT_EXPIRY_MSG - exit",
                               "debug: Unknown message", "trace: WM_CERT_EXPIRY_MSG - enter",
                               "trace: WM_CERT_EXPIRY_MSG - exit"}));
}

TEST_F(MessageLoopTest, CertificateExpiryMessageIsBracketedByFailureLevelTraces) {
  ASSERT_TRUE(Post(0x404));
  const auto enter = TracesWithText("WM_CERT_EXPIRY_MSG - enter");
  const auto exit = TracesWithText("WM_CERT_EXPIRY_MSG - exit");
  ASSERT_EQ(enter.size(), 1u);
  ASSERT_EQ(exit.size(), 1u);
  EXPECT_EQ(enter[0].level, 55u);
  EXPECT_EQ(exit[0].level, 55u);
  EXPECT_EQ(enter[0].tid, MainThreadId());
  // Without the expiry policy the connection is not even asked for.
  EXPECT_TRUE(Calls("WifiGetConnectionStatus").empty());
}

TEST_F(MessageLoopTest, NetworkFoundEventRecordsItsDequeueTime) {
  World().RunFor(2500);
  auto* record = new vendor::VendorEvent{};
  record->eventId = 0x117;
  ASSERT_TRUE(Post(0x403, 0x117, reinterpret_cast<std::intptr_t>(record)));
  const auto lines = Traces();
  const std::string prefix = "ICP: m_dwDequeueTimestamp: ";
  auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.text.rfind(prefix, 0) == 0; });
  ASSERT_NE(it, lines.end());
  EXPECT_EQ(it->level, 53u);
  EXPECT_EQ(std::stoull(it->text.substr(prefix.size())),
            static_cast<std::uint32_t>(sim::World::kDefaultTickBase + World().Now()));
}

TEST_F(MessageLoopTest, MessagesQueuedAfterQuitAreNotHandled) {
  ASSERT_TRUE(plat::PostThreadMessageA(MainThreadId(), plat::WM_QUIT, 0, 0));
  ASSERT_TRUE(plat::PostThreadMessageA(MainThreadId(), 0x400, 0, 0));
  World().RunUntilIdle();
  EXPECT_TRUE(DebugOutput().empty());
  EXPECT_EQ(Stop(), 1);
}

}  // namespace
