// Threads, thread messages, registered waits and critical sections of the Win32 platform
// layer, as the module relies on them.
#include "platform/Kernel.h"

#include "TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using win32test::kLong;
using win32test::kSettle;
using win32test::TestThread;

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

// A message reduced to the fields a poster chooses. The defaulted equality lets whole lists be
// compared, order included.
struct Received {
  plat::UINT message;
  plat::WPARAM wParam;
  plat::LPARAM lParam;
  bool operator==(const Received&) const = default;
};

TEST(Win32Threads, ExitCodeAndTermination) {
  plat::DWORD id = 0;
  plat::HANDLE done = plat::CreateThread(
      nullptr, 0, [](void*) -> plat::DWORD { return 42; }, nullptr, 0, &id);
  ASSERT_NE(done, nullptr);
  EXPECT_NE(id, 0u);
  // The exit code is read only after the wait, because a thread that has not ended reports
  // STILL_ACTIVE instead.
  ASSERT_EQ(plat::WaitForSingleObject(done, kLong), WAIT_OBJECT_0);
  plat::DWORD code = 0;
  ASSERT_TRUE(plat::GetExitCodeThread(done, &code));
  EXPECT_EQ(code, 42u);
  plat::CloseHandle(done);

  // Nobody sets this event, so the thread below cannot end by itself and its exit code must come
  // from TerminateThread.
  plat::HANDLE never = plat::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  plat::HANDLE blocked = plat::CreateThread(
      nullptr, 0, [](void* e) -> plat::DWORD { return plat::WaitForSingleObject(e, INFINITE); }, never, 0, nullptr);
  ASSERT_NE(blocked, nullptr);
  ASSERT_TRUE(plat::GetExitCodeThread(blocked, &code));
  EXPECT_EQ(code, plat::STILL_ACTIVE);
  ASSERT_TRUE(plat::TerminateThread(blocked, 1));
  // TerminateThread only starts the termination; the handle is signalled once the thread is gone,
  // and only then is code 1 certain to be in place.
  ASSERT_EQ(plat::WaitForSingleObject(blocked, kLong), WAIT_OBJECT_0);
  ASSERT_TRUE(plat::GetExitCodeThread(blocked, &code));
  EXPECT_EQ(code, 1u);
  plat::CloseHandle(blocked);
  // Closed last, since the blocked thread was waiting on it until its end.
  plat::CloseHandle(never);
}

// A thread can be posted to as soon as its creator has its id, before it ever looked at its
// queue; messages arrive in posting order; the filter range holds back messages outside it;
// WM_QUIT ends the loop.
TEST(Win32Messages, QueueOfANewThreadFilterRangeAndQuit) {
  std::vector<Received> got;
  std::vector<Received> heldBack;
  // GetMessageA returns a positive value, 0 or -1, so a remaining -2 would show that the loop
  // never ended. This and the two lists belong to the loop thread until Join returns.
  plat::BOOL quitResult = -2;
  plat::HANDLE go = plat::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  TestThread loop([&] {
    // Nothing is read until everything has been posted.
    plat::WaitForSingleObject(go, kLong);
    plat::MSG msg{};
    // The loop below also stops on -1, so an error cannot keep it spinning. The result is kept to
    // tell WM_QUIT, which gives 0, from that error.
    plat::BOOL r;
    while ((r = plat::GetMessageA(&msg, nullptr, 0, 0x407)) > 0) got.push_back({msg.message, msg.wParam, msg.lParam});
    quitResult = r;
    while (plat::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) heldBack.push_back({msg.message, msg.wParam, msg.lParam});
  });
  ASSERT_NE(loop.Handle(), nullptr);

  ASSERT_TRUE(plat::PostThreadMessageA(loop.Id(), 0x403, 7, -7));
  ASSERT_TRUE(plat::PostThreadMessageA(loop.Id(), 0x500, 1, 1));  // outside the filter range
  ASSERT_TRUE(plat::PostThreadMessageA(loop.Id(), 0x407, 8, 0));
  ASSERT_TRUE(plat::PostThreadMessageA(loop.Id(), 0x401, 9, 0));
  ASSERT_TRUE(plat::PostThreadMessageA(loop.Id(), WM_QUIT, 0, 0));
  ASSERT_TRUE(plat::PostThreadMessageA(loop.Id(), 0x402, 10, 0));  // after WM_QUIT: never handled by the loop
  // Set only after the last post, so that the order in which the loop reads cannot depend on how
  // fast either thread runs.
  plat::SetEvent(go);
  ASSERT_TRUE(loop.Join());

  // 0x401 comes after 0x407 because posting order counts, not the message number. 0x500 lies above
  // the upper bound 0x407 and is passed over without stopping the messages behind it.
  EXPECT_EQ(got, (std::vector<Received>{{0x403, 7, -7}, {0x407, 8, 0}, {0x401, 9, 0}}));
  EXPECT_EQ(quitResult, 0);
  // The unfiltered reads after the loop find what it left: 0x500, held back by the filter, and
  // 0x402, which stood behind WM_QUIT.
  EXPECT_EQ(heldBack, (std::vector<Received>{{0x500, 1, 1}, {0x402, 10, 0}}));
  plat::CloseHandle(go);
}

TEST(Win32Messages, PostingToAThreadThatIsGoneFails) {
  TestThread ended([] {});
  // The join comes first, so the id belongs to a thread that has ended by the time it is posted
  // to.
  ASSERT_TRUE(ended.Join());
  EXPECT_FALSE(plat::PostThreadMessageA(ended.Id(), 0x403, 0, 0));
  EXPECT_EQ(plat::GetLastError(), ERROR_INVALID_THREAD_ID);
}

// A message another thread posts ends the wait; one already queued ends it at once, and the
// wait takes nothing from the queue.
TEST(Win32Messages, MsgWaitEndsOnAPostedMessage) {
  plat::DWORD timedOut = 0;
  plat::DWORD woken = 0;
  plat::DWORD again = 0;
  plat::HANDLE ready = plat::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  TestThread waiter([&] {
    // With an empty queue this must time out after 10 ms. The ready event is set only afterwards,
    // so the post cannot end this first wait by accident.
    timedOut = plat::MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
    plat::SetEvent(ready);
    woken = plat::MsgWaitForMultipleObjectsEx(0, nullptr, kLong, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
    // The same message must end this wait too, as nothing has removed it. MWMO_INPUTAVAILABLE
    // makes that work: without it, input already seen by an earlier wait would not count and this
    // call would run into its time-out.
    again = plat::MsgWaitForMultipleObjectsEx(0, nullptr, kLong, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
  });
  ASSERT_EQ(plat::WaitForSingleObject(ready, kLong), WAIT_OBJECT_0);
  ASSERT_TRUE(plat::PostThreadMessageA(waiter.Id(), 0x403, 0, 0));
  ASSERT_TRUE(waiter.Join());
  EXPECT_EQ(timedOut, WAIT_TIMEOUT);
  EXPECT_EQ(woken, WAIT_OBJECT_0);
  EXPECT_EQ(again, WAIT_OBJECT_0);
  plat::CloseHandle(ready);

  plat::HANDLE event = plat::CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // With one handle WAIT_OBJECT_0 means the event, while a message would give WAIT_OBJECT_0 + 1.
  // With no handles, as above, WAIT_OBJECT_0 itself means a message.
  EXPECT_EQ(plat::MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
  plat::CloseHandle(event);
}

// ---- registered waits ------------------------------------------------------------------
struct WaitProbe {
  // Auto-reset, so one signal releases the registered wait once and does not start a stream of
  // callbacks.
  plat::HANDLE trigger = plat::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Auto-reset as well: each wait on it consumes the entry of one callback, and the next wait
  // needs a new one.
  plat::HANDLE entered = plat::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Manual-reset and signalled at the start, so callbacks run straight through until a test resets
  // it to hold them inside.
  plat::HANDLE release = plat::CreateEventA(nullptr, TRUE, TRUE, nullptr);
  std::atomic<int> calls{0};
  std::atomic<int> timeouts{0};
  // Cleared on entry and set as the callback's last act; true means that the latest callback to
  // start ran to its end.
  std::atomic<bool> finished{false};
  // The registration must have ended by now, with no callback running, or a callback would use
  // closed handles and a destroyed probe.
  ~WaitProbe() {
    plat::CloseHandle(trigger);
    plat::CloseHandle(entered);
    plat::CloseHandle(release);
  }
  static void Callback(void* context, plat::BOOLEAN timedOut) {
    auto* self = static_cast<WaitProbe*>(context);
    self->finished = false;
    ++self->calls;
    if (timedOut) ++self->timeouts;
    // Signalled after the counters are updated, so a test woken by it sees this call counted, and
    // before the wait on release, so the test can act while the callback is still inside.
    plat::SetEvent(self->entered);
    plat::WaitForSingleObject(self->release, kLong);
    self->finished = true;
  }
};

TEST(Win32RegisteredWaits, CallbackRunsOnEachSignalAndOnTimeOut) {
  WaitProbe probe;
  plat::HANDLE wait = nullptr;
  ASSERT_TRUE(plat::RegisterWaitForSingleObject(&wait, probe.trigger, &WaitProbe::Callback, &probe, INFINITE,
                                                WT_EXECUTEDEFAULT));
  for (int i = 1; i <= 2; ++i) {
    plat::SetEvent(probe.trigger);
    // Waiting here between signals matters: two SetEvent calls in a row on an auto-reset event can
    // merge into one, and only one callback would run.
    ASSERT_EQ(plat::WaitForSingleObject(probe.entered, kLong), WAIT_OBJECT_0) << "signal " << i;
  }
  ASSERT_TRUE(plat::UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  EXPECT_EQ(probe.calls.load(), 2);
  EXPECT_EQ(probe.timeouts.load(), 0);

  // No callback after the unregistration.
  plat::SetEvent(probe.trigger);
  EXPECT_EQ(plat::WaitForSingleObject(probe.entered, kSettle), WAIT_TIMEOUT);

  // With no wait registered, the signal just sent is still stored in the event. Left there, it
  // would end the next wait as a signal rather than a time-out.
  plat::ResetEvent(probe.trigger);
  // The event stays unsignalled, so the callback comes from the 20 ms time-out. WT_EXECUTEONLYONCE
  // keeps it from repeating every 20 ms, which could push the count above 1.
  ASSERT_TRUE(plat::RegisterWaitForSingleObject(&wait, probe.trigger, &WaitProbe::Callback, &probe, 20,
                                                WT_EXECUTEONLYONCE));
  ASSERT_EQ(plat::WaitForSingleObject(probe.entered, kLong), WAIT_OBJECT_0);
  ASSERT_TRUE(plat::UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  EXPECT_EQ(probe.timeouts.load(), 1);
}

// Unregistering with INVALID_HANDLE_VALUE returns only after a running callback finished.
TEST(Win32RegisteredWaits, BlockingUnregistrationWaitsForTheRunningCallback) {
  WaitProbe probe;
  plat::ResetEvent(probe.release);
  plat::HANDLE wait = nullptr;
  ASSERT_TRUE(plat::RegisterWaitForSingleObject(&wait, probe.trigger, &WaitProbe::Callback, &probe, INFINITE,
                                                WT_EXECUTEDEFAULT));
  plat::SetEvent(probe.trigger);
  // The callback must be known to be inside before the unregistration starts, or there might be no
  // running callback to wait for.
  ASSERT_EQ(plat::WaitForSingleObject(probe.entered, kLong), WAIT_OBJECT_0);

  std::atomic<bool> finishedWhenReturned{false};
  TestThread unregister([&] {
    plat::UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
    // Recorded by the unregistering thread directly after its call returns; a later look from the
    // test thread could miss a return that came too early.
    finishedWhenReturned = probe.finished.load();
  });
  EXPECT_FALSE(unregister.Join(kSettle)) << "returned while the callback was still running";
  plat::SetEvent(probe.release);
  ASSERT_TRUE(unregister.Join());
  EXPECT_TRUE(finishedWhenReturned.load());
}

// ---- critical sections -----------------------------------------------------------------
TEST(Win32CriticalSections, RecursiveOnTheOwnerExclusiveForOthers) {
  plat::CRITICAL_SECTION lock;
  plat::InitializeCriticalSection(&lock);
  plat::EnterCriticalSection(&lock);
  plat::EnterCriticalSection(&lock);  // the owner may enter again
  // Two entries and one leave: the section is still held once, so the other thread must keep
  // waiting.
  plat::LeaveCriticalSection(&lock);

  std::atomic<bool> inside{false};
  TestThread other([&] {
    plat::EnterCriticalSection(&lock);
    inside = true;
    plat::LeaveCriticalSection(&lock);
  });
  EXPECT_FALSE(other.Join(kSettle)) << "entered while the owner still held it once";
  EXPECT_FALSE(inside.load());
  plat::LeaveCriticalSection(&lock);
  ASSERT_TRUE(other.Join());
  EXPECT_TRUE(inside.load());
  // Deleted only after the join, when no thread can be inside the section or waiting for it.
  plat::DeleteCriticalSection(&lock);
}

// ---- thread-local storage --------------------------------------------------------------
TEST(Win32Tls, EachThreadSeesItsOwnValue) {
  // The index is valid in the whole process, while the slot behind it is separate for each thread.
  const plat::DWORD index = plat::TlsAlloc();
  ASSERT_NE(index, plat::TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  ASSERT_TRUE(plat::TlsSetValue(index, &mine));
  // Both start with the opposite of what is expected, so the checks fail if the thread does not
  // write them: seenBefore must become null and seenAfter non-null.
  void* seenBefore = &mine;
  void* seenAfter = nullptr;
  TestThread other([&] {
    seenBefore = plat::TlsGetValue(index);
    plat::TlsSetValue(index, &theirs);
    seenAfter = plat::TlsGetValue(index);
  });
  ASSERT_TRUE(other.Join());
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, &theirs);
  EXPECT_EQ(plat::TlsGetValue(index), &mine);
  EXPECT_TRUE(plat::TlsFree(index));
}

}  // namespace
