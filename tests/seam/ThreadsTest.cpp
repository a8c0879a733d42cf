// Threads, thread messages, critical sections and thread-local storage, as the module relies
// on them.
#include "SeamTest.h"
#include "SeamThread.h"

#include <atomic>
#include <vector>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them
using seam::kLong;
using seam::kSettle;
using seam::SeamThread;

// Runs small thread bodies against the test's own thread and compares what each side saw, with
// posted messages recorded as comparable values. Events put the steps in order, and the results
// are mostly plain locals captured by reference, so they are read only after the thread was
// joined. Each SeamThread is declared after the locals it captures: its destructor waits for the
// thread before they go out of scope. Time-outs bound the waits, so a broken backend gives a
// failed test and not a hang.
struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Received&) const = default;
};

class SeamThreads : public seam::SeamTest {};

TEST_F(SeamThreads, ExitCodeAndTermination) {
  DWORD id = 0;
  HANDLE done = CreateThread(
      nullptr, 0, [](void*) -> DWORD { return 42; }, nullptr, 0, &id);
  ASSERT_NE(done, nullptr);
  EXPECT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(done, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(done, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(done);

  // Never set, so the thread below cannot end by itself and its exit code must come from the
  // termination.
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE blocked = CreateThread(
      nullptr, 0, [](void* e) -> DWORD { return WaitForSingleObject(e, INFINITE); }, never, 0, nullptr);
  ASSERT_NE(blocked, nullptr);
  // Holds whether or not the thread has reached its wait yet, so no settling time is needed.
  ASSERT_TRUE(GetExitCodeThread(blocked, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  ASSERT_TRUE(TerminateThread(blocked, 1));
  // Termination may complete after the call returns; the wait makes sure the exit code is final
  // before it is read.
  ASSERT_EQ(WaitForSingleObject(blocked, kLong), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(blocked, &code));
  EXPECT_EQ(code, 1u);
  CloseHandle(blocked);
  CloseHandle(never);
}

TEST_F(SeamThreads, ThreadThatTerminatesItselfStopsThere) {
  std::atomic<bool> ranOn{false};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* flag) -> DWORD {
        // Must not return. If it did, the flag would be set and the exit code could become 0
        // instead of 3.
        TerminateThread(GetCurrentThread(), 3);
        *static_cast<std::atomic<bool>*>(flag) = true;
        return 0;
      },
      &ranOn, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(ranOn.load());
  CloseHandle(thread);
}

TEST_F(SeamThreads, BadArgumentsAreRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Kept alive by the event, so that the priority calls act on a running thread.
  SeamThread waiter([&] { WaitForSingleObject(never, kLong); });
  EXPECT_TRUE(SetThreadPriority(waiter.Handle(), THREAD_PRIORITY_HIGHEST));
  SetLastError(0);
  // The handle was good enough for the call above, so it is the value 7 that is refused.
  EXPECT_FALSE(SetThreadPriority(waiter.Handle(), 7));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetEvent(never);
  ASSERT_TRUE(waiter.Join());
  CloseHandle(never);
}

// A thread can be posted to as soon as its creator has its id, before it ever looked at its
// queue; messages arrive in posting order; the filter range holds back messages outside it;
// WM_QUIT ends the loop.
TEST_F(SeamThreads, QueueOfANewThreadFilterRangeAndQuit) {
  std::vector<Received> got;
  std::vector<Received> heldBack;
  // GetMessageA gives a positive number, 0 or -1; -2 would show that the loop never stored its
  // result.
  BOOL quitResult = -2;
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SeamThread loop([&] {
    // Nothing is read until everything has been posted.
    WaitForSingleObject(go, kLong);
    // The first loop takes messages up to 0x407. WM_QUIT (0x12) lies in that range and ends it
    // with 0; the unfiltered peeks then collect what is left.
    MSG msg{};
    BOOL r;
    while ((r = GetMessageA(&msg, nullptr, 0, 0x407)) > 0) got.push_back({msg.message, msg.wParam, msg.lParam});
    quitResult = r;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) heldBack.push_back({msg.message, msg.wParam, msg.lParam});
  });
  ASSERT_NE(loop.Handle(), nullptr);

  ASSERT_TRUE(PostThreadMessageA(loop.Id(), 0x403, 7, -7));
  ASSERT_TRUE(PostThreadMessageA(loop.Id(), 0x500, 1, 1));  // outside the filter range
  ASSERT_TRUE(PostThreadMessageA(loop.Id(), 0x407, 8, 0));
  ASSERT_TRUE(PostThreadMessageA(loop.Id(), 0x401, 9, 0));
  ASSERT_TRUE(PostThreadMessageA(loop.Id(), WM_QUIT, 0, 0));
  ASSERT_TRUE(PostThreadMessageA(loop.Id(), 0x402, 10, 0));  // after WM_QUIT: never handled by the loop
  SetEvent(go);
  ASSERT_TRUE(loop.Join());

  // 0x500 is skipped without blocking the messages behind it, and the order is that of posting,
  // not of number. The -7 checks that a negative lParam survives.
  EXPECT_EQ(got, (std::vector<Received>{{0x403, 7, -7}, {0x407, 8, 0}, {0x401, 9, 0}}));
  EXPECT_EQ(quitResult, 0);
  EXPECT_EQ(heldBack, (std::vector<Received>{{0x500, 1, 1}, {0x402, 10, 0}}));
  CloseHandle(go);
}

// A WM_QUIT outside a non-zero filter range stays queued: the loop goes on.
TEST_F(SeamThreads, QuitOutsideANonZeroFilterDoesNotEndTheLoop) {
  std::atomic<int> handled{0};
  SeamThread loop([&] {
    MSG msg{};
    // WM_QUIT is 0x12, below the lower bound 0x400, so this call must pass over it.
    while (GetMessageA(&msg, nullptr, 0x400, 0x407) > 0) {
      // The loop's way out, since WM_QUIT cannot reach it.
      if (msg.message == 0x401) break;
      ++handled;
    }
  });
  ASSERT_TRUE(PostThreadMessageA(loop.Id(), WM_QUIT, 0, 0));
  ASSERT_TRUE(PostThreadMessageA(loop.Id(), 0x402, 0, 0));
  // A Join that times out leaves the thread running and can be repeated. The 200 ms also give the
  // loop time to count 0x402, which was posted behind the WM_QUIT.
  EXPECT_FALSE(loop.Join(kSettle)) << "the loop ended on a WM_QUIT outside its filter";
  EXPECT_EQ(handled.load(), 1);
  ASSERT_TRUE(PostThreadMessageA(loop.Id(), 0x401, 0, 0));
  EXPECT_TRUE(loop.Join());
}

TEST_F(SeamThreads, PeekMessageRemovesOnlyWhenAsked) {
  const DWORD me = GetCurrentThreadId();
  MSG msg{};
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here on
  ASSERT_TRUE(PostThreadMessageA(me, 0x405, 0, 0));
  ASSERT_TRUE(PostThreadMessageA(me, 0x406, 0, 0));
  // Both messages are outside this range; the peek finds nothing and must leave them queued.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0x407, 0x407, PM_REMOVE));
  // The filter reaches past the older 0x405. As nothing is removed, the unfiltered peeks below
  // still return 0x405 first, then 0x406.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0x406, 0x406, PM_NOREMOVE));
  EXPECT_EQ(msg.message, 0x406u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, 0x405u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, 0x406u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// A message another thread posts ends the wait; one already queued ends it at once, and the
// wait takes nothing from the queue.
TEST_F(SeamThreads, MsgWaitEndsOnAPostedMessage) {
  DWORD timedOut = 0;
  DWORD woken = 0;
  DWORD again = 0;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SeamThread waiter([&] {
    // The queue is still empty, so this runs into its 10 ms. The event is set only afterwards,
    // which keeps the posted message from ending this wait instead of the next.
    timedOut = MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
    SetEvent(ready);
    woken = MsgWaitForMultipleObjectsEx(0, nullptr, kLong, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
    // The message is still queued but no longer new. MWMO_INPUTAVAILABLE makes the wait count it
    // all the same; without it this call could sit out its time-out.
    again = MsgWaitForMultipleObjectsEx(0, nullptr, kLong, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
  });
  ASSERT_EQ(WaitForSingleObject(ready, kLong), WAIT_OBJECT_0);
  ASSERT_TRUE(PostThreadMessageA(waiter.Id(), 0x403, 0, 0));
  ASSERT_TRUE(waiter.Join());
  EXPECT_EQ(timedOut, WAIT_TIMEOUT);
  // A message is reported as WAIT_OBJECT_0 plus the number of handles, and here that number is 0.
  EXPECT_EQ(woken, WAIT_OBJECT_0);
  EXPECT_EQ(again, WAIT_OBJECT_0);
  CloseHandle(ready);

  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // With one handle a message would give WAIT_OBJECT_0 + 1, so this result means the event. It is
  // already signalled, so a time-out of 0 is enough.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
  CloseHandle(event);
}

TEST_F(SeamThreads, PostingToAThreadThatIsGoneFails) {
  // Its handle stays open until the end of the test, which keeps the thread's id from passing to a
  // new thread.
  SeamThread ended([] {});
  ASSERT_TRUE(ended.Join());
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(ended.Id(), 0x403, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(SeamThreads, CriticalSectionIsRecursiveOnTheOwnerAndExclusiveForOthers) {
  CRITICAL_SECTION lock;
  InitializeCriticalSection(&lock);
  EnterCriticalSection(&lock);
  EnterCriticalSection(&lock);  // the owner may enter again
  // The third entry by the owner. Two leaves follow, so the section is still held once when the
  // other thread starts.
  EXPECT_TRUE(TryEnterCriticalSection(&lock));
  LeaveCriticalSection(&lock);
  LeaveCriticalSection(&lock);

  std::atomic<bool> inside{false};
  // Starts true, so that false can only come from the other thread's failed attempt.
  std::atomic<bool> tried{true};
  SeamThread other([&] {
    tried = TryEnterCriticalSection(&lock) != FALSE;
    // Blocks here until the owner's last leave; the flag after it shows when the thread got in.
    EnterCriticalSection(&lock);
    inside = true;
    LeaveCriticalSection(&lock);
  });
  EXPECT_FALSE(other.Join(kSettle)) << "entered while the owner still held it once";
  EXPECT_FALSE(inside.load());
  EXPECT_FALSE(tried.load());
  // Balances the first entry and lets the other thread in.
  LeaveCriticalSection(&lock);
  ASSERT_TRUE(other.Join());
  EXPECT_TRUE(inside.load());
  // Only after the join, when no thread can be inside or waiting.
  DeleteCriticalSection(&lock);
}

TEST_F(SeamThreads, EachThreadSeesItsOwnTlsValue) {
  const DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  ASSERT_TRUE(TlsSetValue(index, &mine));
  // Starts non-null, so the null expected later must have been read from the new thread's slot.
  void* seenBefore = &mine;
  void* seenAfter = nullptr;
  SeamThread other([&] {
    seenBefore = TlsGetValue(index);
    TlsSetValue(index, &theirs);
    seenAfter = TlsGetValue(index);
  });
  ASSERT_TRUE(other.Join());
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, &theirs);
  // The other thread stored its own pointer under the same index; this thread's value must be
  // untouched.
  EXPECT_EQ(TlsGetValue(index), &mine);
  EXPECT_TRUE(TlsFree(index));
  EXPECT_FALSE(TlsFree(index)) << "freed twice";
  // This may be the index just freed, in which this thread had stored a pointer; the old value
  // must not show through.
  const DWORD again = TlsAlloc();
  ASSERT_NE(again, TLS_OUT_OF_INDEXES);
  EXPECT_EQ(TlsGetValue(again), nullptr) << "a reused slot starts empty";
  EXPECT_TRUE(TlsFree(again));
}

}  // namespace
