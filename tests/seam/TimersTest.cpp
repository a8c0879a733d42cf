// Waitable timers, as the module relies on them.
#include "SeamTest.h"
#include "SeamThread.h"

namespace {

using namespace plat;  // the Win32 constants, as the module sees them
using seam::kLong;
using seam::kSettle;

// A negative due time is relative to now, in 100-nanosecond units: 20 ms becomes -200000.
constexpr LONGLONG RelativeMs(LONGLONG ms) { return -ms * 10000; }

// Owns the handle for one test. Copying is deleted because two owners would close the same handle
// twice, and creation can fail, so tests check for null before use.
struct Timer {
  explicit Timer(BOOL manualReset) : handle(CreateWaitableTimerA(nullptr, manualReset, nullptr)) {}
  ~Timer() {
    if (handle != nullptr) CloseHandle(handle);
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  HANDLE handle;
};

class SeamTimers : public seam::SeamTest {};

TEST_F(SeamTimers, OneShotRelativeTimerExpiresOnce) {
  Timer timer(FALSE);
  ASSERT_NE(timer.handle, nullptr);
  EXPECT_EQ(WaitForSingleObject(timer.handle, 0), WAIT_TIMEOUT) << "a new timer is not signalled";
  const LONGLONG due = RelativeMs(20);
  ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer.handle, kLong), WAIT_OBJECT_0);
  // The wait above consumed the signal, so a second success here could only come from a second
  // expiry.
  EXPECT_EQ(WaitForSingleObject(timer.handle, kSettle), WAIT_TIMEOUT) << "one shot, auto reset";
}

TEST_F(SeamTimers, PeriodicTimerKeepsExpiringUntilCancelled) {
  Timer timer(FALSE);
  ASSERT_NE(timer.handle, nullptr);
  const LONGLONG due = RelativeMs(10);
  ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 10, nullptr, nullptr, FALSE));
  // Auto reset clears the signal on each successful wait, so three successes need three separate
  // expiries, not one signal seen three times.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(timer.handle, kLong), WAIT_OBJECT_0) << "expiry " << i;
  ASSERT_TRUE(CancelWaitableTimer(timer.handle));
  // An expiry that happened just before the cancel may still be pending once.
  WaitForSingleObject(timer.handle, 0);
  EXPECT_EQ(WaitForSingleObject(timer.handle, kSettle), WAIT_TIMEOUT);
}

TEST_F(SeamTimers, CancelBeforeTheDueTimeMeansNoExpiryAndSettingAgainClears) {
  // With manual reset, an expiry that slipped past the cancel would stay signalled and be caught
  // by the wait.
  Timer timer(TRUE);
  ASSERT_NE(timer.handle, nullptr);
  const LONGLONG due = RelativeMs(50);
  ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
  ASSERT_TRUE(CancelWaitableTimer(timer.handle));
  EXPECT_EQ(WaitForSingleObject(timer.handle, kSettle), WAIT_TIMEOUT);

  // Re-armed, a manual-reset timer stays signalled after its expiry, until it is set again.
  ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer.handle, kLong), WAIT_OBJECT_0);
  // Succeeds with no waiting time because the wait before it did not consume the signal.
  EXPECT_EQ(WaitForSingleObject(timer.handle, 0), WAIT_OBJECT_0);
  // Setting the timer clears the old signal at once, and the new expiry is 50 ms away, so an
  // immediate poll times out.
  ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer.handle, 0), WAIT_TIMEOUT);
}

// An absolute due time already past expires at once.
TEST_F(SeamTimers, AbsoluteDueTimeInThePastExpiresAtOnce) {
  Timer timer(TRUE);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto due =
      static_cast<LONGLONG>((static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime) - 1000 * 10000ULL);
  ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer.handle, kLong), WAIT_OBJECT_0);
}

TEST_F(SeamTimers, BadTimerCallsFail) {
  Timer timer(FALSE);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const LONGLONG due = RelativeMs(1);
  struct Case {
    const char* name;
    HANDLE handle;
    const LONGLONG* due;
    LONG period;
    DWORD error;
  };
  // Each row has a single bad argument beside good ones, so the expected error can be blamed on
  // that argument alone.
  const Case cases[] = {
      {"an event", event, &due, 0, ERROR_INVALID_HANDLE},
      {"no due time", timer.handle, nullptr, 0, ERROR_INVALID_PARAMETER},
      {"negative period", timer.handle, &due, -1, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_FALSE(SetWaitableTimer(c.handle, c.due, c.period, nullptr, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_FALSE(CancelWaitableTimer(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The due time is just 1 ms, so a timer armed by mistake would expire almost immediately. This
  // wait must come after the loop, when each bad call has been made.
  EXPECT_EQ(WaitForSingleObject(timer.handle, kSettle), WAIT_TIMEOUT) << "no failed call armed the timer";
  CloseHandle(event);
}

}  // namespace
