// Registered waits on the thread pool, as the module relies on them.
#include "SeamTest.h"
#include "SeamThread.h"

#include <atomic>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them
using seam::kLong;
using seam::kSettle;
using seam::SeamThread;

struct WaitProbe {
  HANDLE trigger = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE entered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  std::atomic<int> calls{0};
  std::atomic<int> timeouts{0};
  std::atomic<bool> finished{false};
  ~WaitProbe() {
    CloseHandle(trigger);
    CloseHandle(entered);
    CloseHandle(release);
  }
  // A registration of Callback on trigger; null when it failed.
  HANDLE Register(ULONG milliseconds, ULONG flags) {
    HANDLE wait = nullptr;
    return RegisterWaitForSingleObject(&wait, trigger, &WaitProbe::Callback, this, milliseconds, flags) ? wait
                                                                                                        : nullptr;
  }
  static void Callback(void* context, BOOLEAN timedOut) {
    auto* self = static_cast<WaitProbe*>(context);
    self->finished = false;
    ++self->calls;
    if (timedOut) ++self->timeouts;
    SetEvent(self->entered);
    WaitForSingleObject(self->release, kLong);
    self->finished = true;
  }
};

class SeamRegisteredWaits : public seam::SeamTest {};

TEST_F(SeamRegisteredWaits, CallbackRunsOnEachSignalAndOnTimeOut) {
  WaitProbe probe;
  HANDLE wait = probe.Register(INFINITE, WT_EXECUTEDEFAULT);
  ASSERT_NE(wait, nullptr);
  for (int i = 1; i <= 2; ++i) {
    SetEvent(probe.trigger);
    ASSERT_EQ(WaitForSingleObject(probe.entered, kLong), WAIT_OBJECT_0) << "signal " << i;
  }
  ASSERT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  EXPECT_EQ(probe.calls.load(), 2);
  EXPECT_EQ(probe.timeouts.load(), 0);

  // No callback after the unregistration.
  SetEvent(probe.trigger);
  EXPECT_EQ(WaitForSingleObject(probe.entered, kSettle), WAIT_TIMEOUT);

  ResetEvent(probe.trigger);
  wait = probe.Register(20, WT_EXECUTEONLYONCE);
  ASSERT_NE(wait, nullptr);
  ASSERT_EQ(WaitForSingleObject(probe.entered, kLong), WAIT_OBJECT_0);
  // Once only: no second time-out.
  EXPECT_EQ(WaitForSingleObject(probe.entered, kSettle), WAIT_TIMEOUT);
  ASSERT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  EXPECT_EQ(probe.timeouts.load(), 1);
  EXPECT_EQ(probe.calls.load(), 3);
}

// Unregistering with INVALID_HANDLE_VALUE returns only after a running callback finished.
TEST_F(SeamRegisteredWaits, BlockingUnregistrationWaitsForTheRunningCallback) {
  WaitProbe probe;
  ResetEvent(probe.release);
  HANDLE wait = probe.Register(INFINITE, WT_EXECUTEDEFAULT);
  ASSERT_NE(wait, nullptr);
  SetEvent(probe.trigger);
  ASSERT_EQ(WaitForSingleObject(probe.entered, kLong), WAIT_OBJECT_0);

  std::atomic<bool> finishedWhenReturned{false};
  SeamThread unregister([&] {
    UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
    finishedWhenReturned = probe.finished.load();
  });
  EXPECT_FALSE(unregister.Join(kSettle)) << "returned while the callback was still running";
  SetEvent(probe.release);
  ASSERT_TRUE(unregister.Join());
  EXPECT_TRUE(finishedWhenReturned.load());
}

// Without a completion event the unregistration returns at once; while a callback still
// runs it says so with ERROR_IO_PENDING, and the wait is gone all the same.
TEST_F(SeamRegisteredWaits, NonBlockingUnregistrationReportsARunningCallback) {
  WaitProbe probe;
  ResetEvent(probe.release);
  HANDLE wait = probe.Register(INFINITE, WT_EXECUTEDEFAULT);
  ASSERT_NE(wait, nullptr);
  SetEvent(probe.trigger);
  ASSERT_EQ(WaitForSingleObject(probe.entered, kLong), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_FALSE(UnregisterWaitEx(wait, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  SetEvent(probe.release);
  SetEvent(probe.trigger);
  EXPECT_EQ(WaitForSingleObject(probe.entered, kSettle), WAIT_TIMEOUT);
  EXPECT_EQ(probe.calls.load(), 1);

  // With an event: signalled once the callbacks are done.
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(probe.release);
  wait = probe.Register(INFINITE, WT_EXECUTEDEFAULT);
  ASSERT_NE(wait, nullptr);
  ASSERT_EQ(WaitForSingleObject(probe.entered, kLong), WAIT_OBJECT_0);
  UnregisterWaitEx(wait, done);
  EXPECT_EQ(WaitForSingleObject(done, kSettle), WAIT_TIMEOUT);
  SetEvent(probe.release);
  EXPECT_EQ(WaitForSingleObject(done, kLong), WAIT_OBJECT_0);
  EXPECT_TRUE(probe.finished.load());
  CloseHandle(done);
}

}  // namespace
