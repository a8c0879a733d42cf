/*
 * Registers waits whose callbacks run on a pool thread and note the virtual time and whether the
 * wait timed out. The tests share one callback, steered by the fields of the Pool passed as its
 * context: it can sleep first, and it can unregister its own wait. Besides the calls themselves,
 * they check what unregistering returns while a callback is running, and when a transfer of
 * impersonation is offered. The Pool lives on the test's stack, so its registration has to be over
 * before the test returns.
 */
#include <atomic>
#include <mutex>
#include <vector>

#include "WorldFixture.h"

using namespace plat;

namespace {

struct Pool {
  std::mutex mu;
  std::vector<std::pair<sim::Ms, bool>> calls;  // time, timed out
  std::atomic<std::uint32_t> tid{0};
  sim::Ms sleepMs = 0;
  HANDLE self = nullptr;  // unregistered from inside the callback when set
  // Starts as TRUE so that the test expecting FALSE fails if the callback never got as far as
  // unregistering.
  std::atomic<BOOL> selfResult{TRUE};
  std::atomic<DWORD> selfError{0};
};

void Callback(void* context, BOOLEAN timedOut) {
  auto* p = static_cast<Pool*>(context);
  p->tid = GetCurrentThreadId();
  // The sleep comes before the record, so a call is noted with the time at which it ends, and
  // calls stays empty while the callback sleeps.
  if (p->sleepMs) Sleep(static_cast<DWORD>(p->sleepMs));
  {
    // Held for the record only, and released before the unregistration below, which may block.
    std::lock_guard<std::mutex> lk(p->mu);
    p->calls.emplace_back(sim::W().Now(), timedOut != 0);
  }
  if (p->self) {
    p->selfResult = UnregisterWaitEx(p->self, INVALID_HANDLE_VALUE);
    p->selfError = GetLastError();
  }
}

}  // namespace

TEST_F(WorldTest, RegisteredWaitCallsBackOnEachSignalAndEachTimeOut) {
  Pool pool;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE wait = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, Callback, &pool, 1000, WT_EXECUTEDEFAULT));
  w.RunFor(10);
  SetEvent(event);
  w.RunUntilIdle();
  SetEvent(event);
  w.RunFor(1500);
  using C = std::pair<sim::Ms, bool>;
  // Two signals at 10 ms give two calls at 10. The time-out counts from the last of them, 10 +
  // 1000 = 1010; the next would be due at 2010, after the run has ended at 1510.
  EXPECT_EQ(pool.calls, (std::vector<C>{{10, false}, {10, false}, {1010, true}}));
  EXPECT_EQ(w.ThreadName(pool.tid), "wait-pool");
  EXPECT_NE(pool.tid, GetCurrentThreadId());
  ASSERT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  SetEvent(event);
  w.RunFor(5000);
  EXPECT_EQ(pool.calls.size(), 3u);
  // The first unregistration used up the wait handle, so a second one fails.
  EXPECT_FALSE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

TEST_F(WorldTest, NonBlockingUnregistrationReturnsAtOnce) {
  Pool pool;
  pool.sleepMs = 500;
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE wait = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, Callback, &pool, INFINITE, WT_EXECUTEDEFAULT));
  w.RunUntilIdle();
  EXPECT_FALSE(UnregisterWaitEx(wait, nullptr));  // a callback is still running
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(w.Now(), 0u);
  // Nobody takes this signal, as the registration has ended. The auto-reset event therefore stays
  // set and starts the second registration's callback at once.
  SetEvent(event);
  w.RunFor(2000);
  EXPECT_EQ(pool.calls.size(), 1u);  // ended after that callback

  HANDLE second = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&second, event, Callback, &pool, INFINITE, WT_EXECUTEDEFAULT));
  w.RunFor(10);  // inside its callback again
  EXPECT_TRUE(UnregisterWaitEx(second, done));
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  // The second callback starts at 2000 and sleeps for 500 ms. The done event is set only when it
  // has returned, at 2500, though unregistering itself came back at 2010.
  EXPECT_EQ(w.Now(), 2500u);
  CloseHandle(event);
  CloseHandle(done);
}

// A deadlock on Windows: the verifier reports it, and the world lets the test go on.
TEST_F(WorldTest, ABlockingUnregisterFromInsideItsOwnCallbackIsReportedAndDoesNotHang) {
  Pool pool;
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE wait = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, Callback, &pool, INFINITE, WT_EXECUTEDEFAULT));
  // Must be set before the world runs on, since the callback reads it to decide whether to
  // unregister.
  pool.self = wait;
  w.RunFor(1000);
  // The event is manual-reset and stays set, so a single call shows that the registration ended
  // even though unregistering returned FALSE.
  EXPECT_EQ(pool.calls.size(), 1u);
  EXPECT_FALSE(pool.selfResult);
  EXPECT_EQ(pool.selfError, ERROR_IO_PENDING);
  ASSERT_EQ(w.VerifierReports().size(), 1u);
  EXPECT_NE(w.VerifierReports()[0].text.find("UnregisterWaitEx(INVALID_HANDLE_VALUE) on wait thread"), std::string::npos);
  CloseHandle(event);
}

TEST_F(WorldTest, TransferOfImpersonationIsOfferedBeforeTheFirstCallback) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> transfers;
  Pool pool;
  // The lambda refers to locals of this test, so the previous hook is kept and put back before
  // they go.
  sim::World::ImpersonationTransfer before = w.SetImpersonationTransfer([&](std::uint32_t from, std::uint32_t to) {
    EXPECT_TRUE(pool.calls.empty());
    transfers.emplace_back(from, to);
  });
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE plain = nullptr, transferred = nullptr;
  // The event stays set, so it is the once-only flag that holds each registration to one call: two
  // calls in all, but one transfer, for the registration that asks for it.
  RegisterWaitForSingleObject(&plain, event, Callback, &pool, INFINITE, WT_EXECUTEONLYONCE);
  RegisterWaitForSingleObject(&transferred, event, Callback, &pool, INFINITE,
                              WT_EXECUTEONLYONCE | WT_TRANSFER_IMPERSONATION);
  w.RunUntilIdle();
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].first, GetCurrentThreadId());
  EXPECT_EQ(w.ThreadName(transfers[0].second), "wait-pool");
  EXPECT_EQ(pool.calls.size(), 2u);
  UnregisterWaitEx(plain, INVALID_HANDLE_VALUE);
  UnregisterWaitEx(transferred, INVALID_HANDLE_VALUE);
  w.SetImpersonationTransfer(before);
  CloseHandle(event);
}
