/*
 * Posts messages to simulated threads and checks their delivery, the record the world keeps of
 * each post, and waits that end on a message. The first two tests run a loop thread that takes
 * messages until WM_QUIT and then ends. They wait for that end before they go on to the record of
 * posts. The last test compares virtual times to show whether a wait ended early, at once or at
 * its timeout.
 */
#include <vector>

#include "WorldFixture.h"

using namespace plat;

namespace {

struct Loop {
  UINT filterMin = 0;
  UINT filterMax = 0;
  std::vector<UINT> got;  // read by the test only after the loop ended
  BOOL last = 1;
};

DWORD MessageLoop(void* p) {
  auto* loop = static_cast<Loop*>(p);
  MSG msg{};
  for (;;) {
    loop->last = GetMessageA(&msg, nullptr, loop->filterMin, loop->filterMax);
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop, and last keeps which
    // it was.
    if (loop->last <= 0) break;
    loop->got.push_back(msg.message);
  }
  return 0;
}

}  // namespace

TEST_F(BareWorldTest, PostedMessagesAreRecordedWithTheirSenderAndDelivery) {
  Loop loop;
  loop.filterMin = 0;
  loop.filterMax = 0x407;
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, MessageLoop, &loop, 0, &tid);
  // Lets the new thread run until it blocks in GetMessageA, before the first post.
  w.RunUntilIdle();
  ASSERT_TRUE(PostThreadMessageA(tid, 0x500, 0, 0));  // outside the filter: stays queued
  ASSERT_TRUE(PostThreadMessageA(tid, 0x403, 1, 2));
  ASSERT_TRUE(PostThreadMessageA(tid, 0x401, 0, 0));
  ASSERT_TRUE(PostThreadMessageA(tid, WM_QUIT, 0, 0));
  ASSERT_TRUE(PostThreadMessageA(tid, 0x402, 0, 0));  // after WM_QUIT: never taken
  EXPECT_EQ(WaitForSingleObject(thread, 1000), WAIT_OBJECT_0);
  CloseHandle(thread);

  std::vector<sim::PostedMessage> posted = w.PostedMessages();
  // The record follows the order of posting and includes the messages the loop never took, so
  // index 1 is 0x403.
  ASSERT_EQ(posted.size(), 5u);
  EXPECT_EQ(posted[1].message, 0x403u);
  EXPECT_EQ(posted[1].wParam, 1u);
  EXPECT_EQ(posted[1].lParam, 2);
  EXPECT_EQ(posted[1].toTid, tid);
  EXPECT_EQ(posted[1].fromTid, w.CurrentThreadId());
  EXPECT_TRUE(posted[1].delivered);
}

TEST_F(BareWorldTest, PostingToAnUnknownOrEndedThreadFailsAndIsRecordedUndelivered) {
  Loop loop;
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, MessageLoop, &loop, 0, &tid);
  PostThreadMessageA(tid, WM_QUIT, 0, 0);
  // The loop returns only after taking WM_QUIT, so from here tid names an ended thread.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);

  for (DWORD target : {tid, DWORD{4242}}) {
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(target, 0x403, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  }
  std::vector<sim::PostedMessage> posted = w.PostedMessages();
  // The WM_QUIT post is entry 0; the two failed posts follow as entries 1 and 2.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_FALSE(posted[1].delivered);
  EXPECT_EQ(posted[2].toTid, 4242u);
}

// A message ends the wait as soon as it is posted; a message already queued, at once.
TEST_F(BareWorldTest, MsgWaitEndsOnAPostedMessageOrAfterItsTime) {
  struct Waiter {
    DWORD result = 0;
    sim::Ms endedAt = 0;
  } waiter;
  DWORD tid = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* self = static_cast<Waiter*>(p);
        self->result = MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
        self->endedAt = sim::W().Now();
        return 0;
      },
      &waiter, 0, &tid);
  w.RunFor(10);
  ASSERT_TRUE(PostThreadMessageA(tid, 0x403, 0, 0));
  ASSERT_EQ(WaitForSingleObject(thread, 1000), WAIT_OBJECT_0);
  // A message is reported as WAIT_OBJECT_0 plus the number of handles, which is 0 here.
  EXPECT_EQ(waiter.result, WAIT_OBJECT_0);
  EXPECT_EQ(waiter.endedAt, 10u);
  CloseHandle(thread);

  MSG msg{};
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
  // The wait began at 10 and ran its full 50 ms, as the test's own queue was empty.
  EXPECT_EQ(w.Now(), 60u);
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 50, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
  // A signalled event would end the next wait with WAIT_OBJECT_0 and hide the message.
  ResetEvent(event);
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), 0x500, 0, 0));
  // With one handle, a queued message gives WAIT_OBJECT_0 + 1, and the clock does not move.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 50, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(w.Now(), 60u);
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // the wait took nothing
  CloseHandle(event);
}
