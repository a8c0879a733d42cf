/*
 * Pins the registered waits of the simulated world: when callbacks run, on which thread, and how
 * unregistering ends them. Most tests hand a Pool to Callback as context, signal an event, let
 * virtual time pass and then compare the recorded calls. Blocking unregistration that could never
 * finish is expected to return ERROR_IO_PENDING and leave one verifier report. Callbacks use
 * objects on the test's stack, so registrations have to be over before a test returns.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "WorldFixture.h"

using namespace plat;

namespace {

// Both the settings and the results of Callback. The settings sleepMs and self are plain fields,
// so they have to be written before the callback can run; the results are atomic or guarded by mu.
struct Pool {
  std::mutex mu;
  std::vector<std::pair<sim::Ms, bool>> calls;  // time, timed out
  std::atomic<std::uint32_t> tid{0};
  sim::Ms sleepMs = 0;
  HANDLE self = nullptr;  // unregistered from inside the callback when set
  std::atomic<BOOL> selfResult{TRUE};
  std::atomic<DWORD> selfError{0};
};

// Sleeps first and records afterwards, so a recorded time is the end of the sleep: a callback
// started at 100 with sleepMs 700 records 800. The lock is not held during the sleep or the
// unregister call.
void Callback(void* context, BOOLEAN timedOut) {
  auto* p = static_cast<Pool*>(context);
  p->tid = GetCurrentThreadId();
  if (p->sleepMs) Sleep(static_cast<DWORD>(p->sleepMs));
  {
    std::lock_guard<std::mutex> lk(p->mu);
    p->calls.emplace_back(sim::W().Now(), timedOut != 0);
  }
  if (p->self) {
    // INVALID_HANDLE_VALUE asks to wait for running callbacks, here from within one. The error is
    // read straight after, before another call can change it.
    p->selfResult = UnregisterWaitEx(p->self, INVALID_HANDLE_VALUE);
    p->selfError = GetLastError();
  }
}

}  // namespace

TEST_F(BareWorldTest, RegisteredWaitCallsBackOnEachSignalAndEachTimeOut) {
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
  // Two signals at 10 ms give two calls. The 1000 ms time-out counts anew from the last call, so
  // it falls at 10 + 1000 = 1010; the next would be at 2010, beyond the end of the run at 1510.
  EXPECT_EQ(pool.calls, (std::vector<C>{{10, false}, {10, false}, {1010, true}}));
  EXPECT_EQ(w.ThreadName(pool.tid), "wait-pool");
  EXPECT_NE(pool.tid, GetCurrentThreadId());
  ASSERT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  SetEvent(event);
  w.RunFor(5000);
  EXPECT_EQ(pool.calls.size(), 3u);
  EXPECT_FALSE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

TEST_F(BareWorldTest, NonBlockingUnregistrationReturnsAtOnce) {
  Pool pool;
  pool.sleepMs = 500;
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE wait = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, Callback, &pool, INFINITE, WT_EXECUTEDEFAULT));
  // The event was created signalled, so the callback starts at 0 ms and is now asleep until 500.
  w.RunUntilIdle();
  EXPECT_FALSE(UnregisterWaitEx(wait, nullptr));  // a callback is still running
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(w.Now(), 0u);
  // No registration is left to consume this signal, so the auto-reset event stays set and starts
  // the second registration's callback later.
  SetEvent(event);
  w.RunFor(2000);
  EXPECT_EQ(pool.calls.size(), 1u);  // ended after that callback

  HANDLE second = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&second, event, Callback, &pool, INFINITE, WT_EXECUTEDEFAULT));
  w.RunFor(10);  // inside its callback again
  // With an event given, the call succeeds at once although the callback still runs; the event is
  // set when the callback has ended.
  EXPECT_TRUE(UnregisterWaitEx(second, done));
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  // The clock stood at 2000 after the first run, the second callback started there, and its 500 ms
  // sleep ends at 2500.
  EXPECT_EQ(w.Now(), 2500u);
  CloseHandle(event);
  CloseHandle(done);
}

// A deadlock on Windows: the verifier reports it, and the world lets the test go on.
TEST_F(BareWorldTest, ABlockingUnregisterFromInsideItsOwnCallbackIsReportedAndDoesNotHang) {
  Pool pool;
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE wait = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, Callback, &pool, INFINITE, WT_EXECUTEDEFAULT));
  // The handle is known only after registration, so the test relies on the callback not starting
  // before RunFor.
  pool.self = wait;
  w.RunFor(1000);
  // The event is manual-reset and stays signalled, so a registration still alive would have called
  // again.
  EXPECT_EQ(pool.calls.size(), 1u);
  EXPECT_FALSE(pool.selfResult);
  EXPECT_EQ(pool.selfError, ERROR_IO_PENDING);
  ASSERT_EQ(w.VerifierReports().size(), 1u);
  EXPECT_NE(w.VerifierReports()[0].text.find("UnregisterWaitEx(INVALID_HANDLE_VALUE) on wait thread"),
            std::string::npos);
  CloseHandle(event);
}

TEST_F(BareWorldTest, TransferOfImpersonationIsOfferedBeforeTheFirstCallback) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> transfers;
  Pool pool;
  sim::World::ImpersonationTransfer before = w.SetImpersonationTransfer([&](std::uint32_t from, std::uint32_t to) {
    // Both registrations share this pool, so the transfer has to come before the plain
    // registration's callback as well.
    EXPECT_TRUE(pool.calls.empty());
    transfers.emplace_back(from, to);
  });
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE plain = nullptr, transferred = nullptr;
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
  // The hook captures locals of this test by reference, so it must not outlive them.
  w.SetImpersonationTransfer(before);
  CloseHandle(event);
}

// WT_EXECUTEINWAITTHREAD: one wait thread calls every such callback itself, so a long one
// delays the others; a registration of its own is not held up.
TEST_F(BareWorldTest, CallbacksInTheWaitThreadShareItAndALongOneDelaysTheOthers) {
  Pool slow, quick, apart;
  slow.sleepMs = 700;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE a = nullptr, b = nullptr, c = nullptr;
  ASSERT_TRUE(
      RegisterWaitForSingleObject(&a, event, Callback, &slow, INFINITE, WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE));
  // The 300 ms time-out would expire while the slow callback holds the thread, yet the signal at
  // 100 ms came first, so the call is reported as signalled.
  ASSERT_TRUE(
      RegisterWaitForSingleObject(&b, event, Callback, &quick, 300, WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE));
  ASSERT_TRUE(RegisterWaitForSingleObject(&c, event, Callback, &apart, INFINITE, WT_EXECUTEONLYONCE));
  w.RunFor(100);
  SetEvent(event);
  w.RunFor(2000);
  using C = std::pair<sim::Ms, bool>;
  EXPECT_EQ(slow.calls, (std::vector<C>{{800, false}}));
  EXPECT_EQ(quick.calls, (std::vector<C>{{800, false}}))
      << "signalled at 100 ms, called once the slow callback returned";
  EXPECT_EQ(apart.calls, (std::vector<C>{{100, false}}));
  EXPECT_EQ(slow.tid, quick.tid);
  EXPECT_EQ(w.ThreadName(slow.tid), "wait-thread");
  EXPECT_NE(apart.tid, slow.tid);
  for (HANDLE h : {a, b, c}) EXPECT_TRUE(UnregisterWaitEx(h, INVALID_HANDLE_VALUE));

  // Time-outs are kept for each registration on the shared thread.
  Pool early, late;
  HANDLE d = nullptr, e = nullptr;
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(
      RegisterWaitForSingleObject(&d, never, Callback, &late, 900, WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE));
  // Registered second but due first: the shared thread has to wake at 200 ms, not sleep through to
  // the 900 ms it was already waiting for.
  ASSERT_TRUE(
      RegisterWaitForSingleObject(&e, never, Callback, &early, 200, WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE));
  const sim::Ms t0 = w.Now();
  w.RunFor(1000);
  EXPECT_EQ(early.calls, (std::vector<C>{{t0 + 200, true}}));
  EXPECT_EQ(late.calls, (std::vector<C>{{t0 + 900, true}}));
  for (HANDLE h : {d, e}) EXPECT_TRUE(UnregisterWaitEx(h, INVALID_HANDLE_VALUE));
  CloseHandle(event);
  CloseHandle(never);
}

// A blocking unregister of another registration from a callback on the shared wait thread
// waits for that very thread.
TEST_F(BareWorldTest, ABlockingUnregisterFromTheSharedWaitThreadIsReported) {
  Pool first, second;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE other = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE a = nullptr, b = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&b, other, Callback, &second, INFINITE, WT_EXECUTEINWAITTHREAD));
  ASSERT_TRUE(
      RegisterWaitForSingleObject(&a, event, Callback, &first, INFINITE, WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE));
  // The callback for event will try to unregister b, whose callbacks belong to the same thread.
  first.self = b;
  SetEvent(event);
  w.RunFor(100);
  EXPECT_FALSE(first.selfResult);
  EXPECT_EQ(first.selfError, ERROR_IO_PENDING);
  ASSERT_EQ(w.VerifierReports().size(), 1u);
  EXPECT_NE(w.VerifierReports()[0].text.find("it waits for its own wait thread"), std::string::npos);
  // The refused wait still ended registration b, so this signal calls nobody, and b needs no
  // further unregistering.
  SetEvent(other);
  w.RunFor(100);
  EXPECT_TRUE(second.calls.empty()) << "the registration ended";
  EXPECT_TRUE(UnregisterWaitEx(a, INVALID_HANDLE_VALUE));
  CloseHandle(event);
  CloseHandle(other);
}

namespace {
struct Guarded {
  CRITICAL_SECTION section;
  std::atomic<int> entered{0};
};
void EnterCallback(void* context, BOOLEAN) {
  auto* g = static_cast<Guarded*>(context);
  EnterCriticalSection(&g->section);
  ++g->entered;
  LeaveCriticalSection(&g->section);
}
}  // namespace

// The caller holds what the running callback waits for, and waits for the callback: a
// deadlock, reported; the unregister returns without waiting so that the test goes on.
TEST_F(BareWorldTest, ABlockingUnregisterWhileTheCallbackWaitsForTheCallerIsAReportedDeadlock) {
  // Both flag values take the same path, so the deadlock must be noticed on a pool thread and on
  // the shared wait thread alike.
  for (ULONG flags : {WT_EXECUTEDEFAULT, WT_EXECUTEINWAITTHREAD}) {
    SCOPED_TRACE(flags);
    Guarded g;
    InitializeCriticalSection(&g.section);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE wait = nullptr;
    ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, EnterCallback, &g, INFINITE, flags | WT_EXECUTEONLYONCE));
    EnterCriticalSection(&g.section);
    SetEvent(event);
    w.RunFor(10);  // the callback waits to enter
    EXPECT_FALSE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    const std::vector<sim::JournalEntry> reports = w.VerifierReports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string& text = reports[0].text;
    EXPECT_NE(text.find("deadlock: thread " + std::to_string(GetCurrentThreadId()) + " waits in UnregisterWaitEx"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("waits in EnterCriticalSection"), std::string::npos) << text;
    // Lets the blocked callback finish. It has to be out of the section before the section is
    // deleted and g goes out of scope.
    LeaveCriticalSection(&g.section);
    w.RunFor(10);
    EXPECT_EQ(g.entered, 1);
    DeleteCriticalSection(&g.section);
    CloseHandle(event);
    // Clears the reports, so that the second pass again finds exactly one.
    w.Reset();
    w.AttachDriver("test");
  }
}
