// Events and waits of the Win32 platform layer, as the module relies on them.
#include "platform/Kernel.h"

#include "TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using win32test::kLong;
using win32test::kSettle;
using win32test::TestThread;

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

// Owns one event handle for a scope. Creation may fail and leave the handle null, so tests check
// it where it matters. Copying is deleted because two owners would close the same handle twice.
struct Event {
  // Does nothing after the create call, so a test can still read from GetLastError whether a named
  // event was new.
  explicit Event(plat::BOOL manualReset, plat::BOOL initialState = FALSE, const char* name = nullptr)
      : handle(plat::CreateEventA(nullptr, manualReset, initialState, name)) {}
  ~Event() {
    if (handle != nullptr) plat::CloseHandle(handle);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  // Polls without blocking. On an auto-reset event a true answer also takes the signal, so a
  // second call gives false.
  bool Signalled() const { return plat::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }
  plat::HANDLE handle;
};

TEST(Win32Events, ManualResetStaysSignalledUntilReset) {
  Event event(TRUE);
  ASSERT_NE(event.handle, nullptr);
  EXPECT_FALSE(event.Signalled());
  ASSERT_TRUE(plat::SetEvent(event.handle));
  EXPECT_TRUE(event.Signalled());
  EXPECT_TRUE(event.Signalled());
  ASSERT_TRUE(plat::ResetEvent(event.handle));
  EXPECT_FALSE(event.Signalled());
}

TEST(Win32Events, AutoResetReleasesOneWaitAndClears) {
  Event event(FALSE, TRUE);
  EXPECT_TRUE(event.Signalled());
  EXPECT_FALSE(event.Signalled());
}

TEST(Win32Events, CreatingAnExistingNameOpensTheSameEvent) {
  // The process id keeps test processes that run at the same time from sharing the event.
  const std::string name = "Local\\SV7_TEST_SAME_NAME_" + std::to_string(plat::GetCurrentProcessId());
  Event first(TRUE, FALSE, name.c_str());
  ASSERT_NE(first.handle, nullptr);
  EXPECT_NE(plat::GetLastError(), ERROR_ALREADY_EXISTS);
  // Creating a name that exists still succeeds and gives a valid handle; only the last error tells
  // it from a new event.
  Event second(TRUE, FALSE, name.c_str());
  ASSERT_NE(second.handle, nullptr);
  EXPECT_EQ(plat::GetLastError(), ERROR_ALREADY_EXISTS);

  // Opened with just the right that SetEvent needs. The signal is then looked for through another
  // handle, which shows that all three refer to one event.
  plat::HANDLE opened = plat::OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(plat::SetEvent(opened));
  EXPECT_TRUE(second.Signalled());
  plat::CloseHandle(opened);

  EXPECT_EQ(plat::OpenEventA(SYNCHRONIZE, FALSE, "Local\\SV7_TEST_NO_SUCH_EVENT"), nullptr);
  EXPECT_EQ(plat::GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A pulse acts on the threads that wait at that moment: all of them for a manual-reset
// event, one for an auto-reset event; it leaves the event clear for those that come later.
struct PulseCase {
  plat::BOOL manualReset;
  int waiters;
  // How many waiters the pulse should let through; the others must run into their time-out.
  int released;
};

// Must outlast both kSettle waits of the test: waiters that gave up earlier would end their
// threads and break the checks that they still block.
constexpr plat::DWORD kWaiterTimeout = 1500;

class Win32Pulse : public ::testing::TestWithParam<PulseCase> {};

TEST_P(Win32Pulse, ReleasesOnlyTheThreadsWaitingNow) {
  const PulseCase c = GetParam();
  Event event(c.manualReset);
  std::atomic<int> released{0};
  std::vector<std::unique_ptr<TestThread>> threads;
  for (int i = 0; i < c.waiters; ++i) {
    threads.push_back(std::make_unique<TestThread>([&] {
      if (plat::WaitForSingleObject(event.handle, kWaiterTimeout) == WAIT_OBJECT_0) ++released;
    }));
  }
  std::vector<plat::HANDLE> handles;
  for (auto& t : threads) handles.push_back(t->Handle());
  // Give the waiters time to block; none may get through before the pulse.
  if (!handles.empty()) {
    // Waits for any one of the threads to end, so a time-out means that all are still running. The
    // case without waiters skips this because a count of zero is refused.
    ASSERT_EQ(plat::WaitForMultipleObjects(static_cast<plat::DWORD>(handles.size()), handles.data(), FALSE, kSettle),
              WAIT_TIMEOUT);
  }

  ASSERT_TRUE(plat::PulseEvent(event.handle));
  // Also holds when nobody waited: a pulse is not stored for a later wait.
  EXPECT_FALSE(event.Signalled());
  if (c.released < c.waiters) {
    // The others stay blocked until they time out.
    EXPECT_EQ(plat::WaitForMultipleObjects(static_cast<plat::DWORD>(handles.size()), handles.data(), TRUE, kSettle),
              WAIT_TIMEOUT);
  }
  // Joining first makes sure that every increment of the counter is done before it is read.
  for (auto& t : threads) ASSERT_TRUE(t->Join(2 * kLong));
  EXPECT_EQ(released.load(), c.released);
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32Pulse,
                         ::testing::Values(PulseCase{TRUE, 3, 3}, PulseCase{FALSE, 3, 1}, PulseCase{TRUE, 0, 0}),
                         [](const ::testing::TestParamInfo<PulseCase>& info) {
                           // Gives names such as ManualReset3Waiters and AutoReset3Waiters. They
                           // must be unique, and gtest takes only letters, digits and underscores.
                           return std::string(info.param.manualReset ? "ManualReset" : "AutoReset") +
                                  std::to_string(info.param.waiters) + "Waiters";
                         });

TEST(Win32Waits, WaitAnyGivesTheLowestSignalledIndexAndConsumesOnlyThatOne) {
  Event a(FALSE), b(FALSE), c(FALSE);
  plat::HANDLE handles[] = {a.handle, b.handle, c.handle};
  EXPECT_EQ(plat::WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
  // Set in the reverse of their array order, so that the index and not the time of signalling
  // decides. The first wait gives 1 and clears only b, the second gives 2 and clears c, the third
  // finds nothing.
  plat::SetEvent(c.handle);
  plat::SetEvent(b.handle);
  // A wait that must succeed may take time to return: under load Wine's server can be slow
  // to answer, and a zero time-out then reads as a time-out.
  EXPECT_EQ(plat::WaitForMultipleObjects(3, handles, FALSE, kLong), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(plat::WaitForMultipleObjects(3, handles, FALSE, kLong), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(plat::WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Win32Waits, WaitAllNeedsEveryObjectAndTakesNothingUntilThen) {
  Event a(FALSE), b(FALSE);
  plat::HANDLE handles[] = {a.handle, b.handle};
  plat::SetEvent(a.handle);
  EXPECT_EQ(plat::WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(a.Signalled()) << "a wait-all that timed out must not consume a";

  // The check above took the signal from this auto-reset event, so it has to be set again.
  plat::SetEvent(a.handle);
  TestThread setter([&] { plat::SetEvent(b.handle); });
  // The setter may run before or during this wait; both ways end it. Success clears both events in
  // one step, as the next two checks show.
  EXPECT_EQ(plat::WaitForMultipleObjects(2, handles, TRUE, kLong), WAIT_OBJECT_0);
  EXPECT_FALSE(a.Signalled());
  EXPECT_FALSE(b.Signalled());
}

TEST(Win32Waits, BadHandlesFail) {
  EXPECT_EQ(plat::WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(plat::GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32Timers, OneShotRelativeTimerExpiresOnce) {
  plat::HANDLE timer = plat::CreateWaitableTimerA(nullptr, FALSE, nullptr);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(plat::WaitForSingleObject(timer, 0), WAIT_TIMEOUT) << "a new timer is not signalled";
  // A negative due time is relative and counts in units of 100 ns, so 10000 units make one
  // millisecond.
  const plat::LONGLONG due = -20 * 10000LL;  // 20 ms from now
  ASSERT_TRUE(plat::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(plat::WaitForSingleObject(timer, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(plat::WaitForSingleObject(timer, kSettle), WAIT_TIMEOUT) << "one shot, auto reset";
  plat::CloseHandle(timer);
}

TEST(Win32Timers, PeriodicTimerKeepsExpiringUntilCancelled) {
  plat::HANDLE timer = plat::CreateWaitableTimerA(nullptr, FALSE, nullptr);
  ASSERT_NE(timer, nullptr);
  const plat::LONGLONG due = -10 * 10000LL;
  // The period is in milliseconds, unlike the due time: the first expiry comes after 10 ms and the
  // next ones every 10 ms.
  ASSERT_TRUE(plat::SetWaitableTimer(timer, &due, 10, nullptr, nullptr, FALSE));
  // Each successful wait resets the timer, so three of them need three separate expiries.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(plat::WaitForSingleObject(timer, kLong), WAIT_OBJECT_0) << "expiry " << i;
  ASSERT_TRUE(plat::CancelWaitableTimer(timer));
  // An expiry that happened just before the cancel may still be pending once.
  plat::WaitForSingleObject(timer, 0);
  EXPECT_EQ(plat::WaitForSingleObject(timer, kSettle), WAIT_TIMEOUT);
  plat::CloseHandle(timer);
}

TEST(Win32Timers, CancelBeforeTheDueTimeMeansNoExpiry) {
  // Manual reset, so that an expiry would stay visible to any later wait.
  plat::HANDLE timer = plat::CreateWaitableTimerA(nullptr, TRUE, nullptr);
  ASSERT_NE(timer, nullptr);
  const plat::LONGLONG due = -50 * 10000LL;
  ASSERT_TRUE(plat::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
  ASSERT_TRUE(plat::CancelWaitableTimer(timer));
  // Proves something only while kSettle is longer than the 50 ms due time.
  EXPECT_EQ(plat::WaitForSingleObject(timer, kSettle), WAIT_TIMEOUT);

  // Re-armed, a manual-reset timer stays signalled after its expiry.
  ASSERT_TRUE(plat::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(plat::WaitForSingleObject(timer, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(plat::WaitForSingleObject(timer, 0), WAIT_OBJECT_0);
  plat::CloseHandle(timer);
}

TEST(Win32Timers, MissingDueTimeIsRefused) {
  plat::HANDLE timer = plat::CreateWaitableTimerA(nullptr, FALSE, nullptr);
  EXPECT_FALSE(plat::SetWaitableTimer(timer, nullptr, 0, nullptr, nullptr, FALSE));
  // Read before the handle is closed, since another call may change the last error.
  EXPECT_EQ(plat::GetLastError(), ERROR_INVALID_PARAMETER);
  plat::CloseHandle(timer);
}

}  // namespace
