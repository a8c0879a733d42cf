// The world as strict as Windows: the application verifier's reports, handle values and
// thread ids that come back, termination that takes the stack with it.
#include <atomic>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "sim/world/Sessions.h"
#include "sim/world/WorldImpl.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, GCC by defining __SANITIZE_ADDRESS__. The query sits in an
// #if of its own because a preprocessor without __has_feature could not parse it on the same line.
#define TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#endif
#ifdef TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

using namespace plat;

namespace {

// Copies only the texts, in report order, so that a test can compare the whole list at once and an
// extra report fails it too.
std::vector<std::string> Reports() {
  std::vector<std::string> texts;
  for (const sim::JournalEntry& e : sim::W().VerifierReports()) texts.push_back(e.text);
  return texts;
}

std::string Tid(DWORD tid) { return std::to_string(tid); }

}  // namespace

TEST_F(BareWorldTest, VerifierReportsTheMisuseOfCriticalSections) {
  CRITICAL_SECTION never{};
  CRITICAL_SECTION deleted;
  InitializeCriticalSection(&deleted);
  DeleteCriticalSection(&deleted);
  // Static so that the thread routine below can name it: a lambda converted to a plain function
  // pointer cannot capture.
  static CRITICAL_SECTION held;
  InitializeCriticalSection(&held);
  // Reports name a section by this text, so it is taken from the addresses before the misuse
  // begins.
  const std::string n = sim::HandleText(&never), d = sim::HandleText(&deleted), h = sim::HandleText(&held);

  EnterCriticalSection(&never);
  EnterCriticalSection(&deleted);
  LeaveCriticalSection(&held);  // nobody owns it
  DWORD holder = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        EnterCriticalSection(&held);
        return 0;
      },
      nullptr, 0, &holder);
  // The wait also fixes the order of reports: the one about the thread's end comes before the one
  // about the deletion below.
  WaitForSingleObject(thread, INFINITE);  // it ended holding the section
  DeleteCriticalSection(&held);
  CloseHandle(thread);
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{
                "EnterCriticalSection on critical section " + n + ", which is not initialised",
                "EnterCriticalSection on critical section " + d + ", which was deleted",
                "LeaveCriticalSection of critical section " + h + " by thread 1000, which does not own it",
                "thread " + Tid(holder) + " ended holding critical section " + h,
                "DeleteCriticalSection of critical section " + h + ", which thread " + Tid(holder) + " holds",
            }));
}

TEST_F(BareWorldTest, AClosedHandleValueComesBackAndAStaleHandleReachesTheNewObject) {
  HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The order of these two closes decides which value each later creation receives.
  ASSERT_TRUE(CloseHandle(first));
  ASSERT_TRUE(CloseHandle(second));
  // Before reuse: a use of either value is a report.
  EXPECT_FALSE(SetEvent(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(second));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
  EXPECT_EQ(Reports(), (std::vector<std::string>{
                           "SetEvent on handle " + sim::HandleText(first) + ", which was closed",
                           "CloseHandle of handle " + sim::HandleText(second) + ", which is closed already",
                           "WaitForSingleObject on handle " + sim::HandleText(first) + ", which was closed",
                       }));
  // The value freed last is the next one handed out, then the one before.
  HANDLE timer = CreateWaitableTimerA(nullptr, TRUE, nullptr);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Values return last in, first out: first was closed before second, so the timer takes second's
  // value and the event takes first's. Kinds of object do not matter, since an event's old value
  // now names a timer.
  EXPECT_EQ(timer, second);
  EXPECT_EQ(event, first);
  // The stale handle now signals the new event, as on Windows: no report, no error.
  EXPECT_TRUE(SetEvent(first));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // Still the three reports from before the reuse.
  EXPECT_EQ(Reports().size(), 3u);
  CloseHandle(timer);
  CloseHandle(event);
}

TEST_F(BareWorldTest, AThreadIdComesBackOnceTheThreadHasEndedAndItsLastHandleIsClosed) {
  auto quick = [](void*) -> DWORD { return 0; };
  DWORD firstId = 0, secondId = 0, thirdId = 0;
  HANDLE first = CreateThread(nullptr, 0, quick, nullptr, 0, &firstId);
  WaitForSingleObject(first, INFINITE);
  HANDLE second = CreateThread(nullptr, 0, quick, nullptr, 0, &secondId);
  // Ending alone does not free an id; the open handle keeps it taken until CloseHandle(first)
  // below.
  EXPECT_NE(secondId, firstId);  // the ended thread's handle still holds its id
  WaitForSingleObject(second, INFINITE);
  // Frees firstId only. The handle of the second thread stays open until the end, so secondId
  // cannot be the one handed to the third thread.
  CloseHandle(first);
  // The next thread gets the freed id; a message posted to the stale id reaches it.
  struct Shared {
    // Atomic because the third thread writes it and the test thread reads it.
    std::atomic<UINT> got{0};
  } shared;
  HANDLE third = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        MSG msg;
        GetMessageA(&msg, nullptr, 0, 0);
        static_cast<Shared*>(p)->got = msg.message;
        return 0;
      },
      &shared, 0, &thirdId);
  EXPECT_EQ(thirdId, firstId);
  // Lets the third thread reach GetMessageA before the post. On Windows a thread has no message
  // queue until it makes such a call, and a post to it fails before that.
  w.RunUntilIdle();
  EXPECT_TRUE(PostThreadMessageA(firstId, 0x4321, 0, 0));
  WaitForSingleObject(third, INFINITE);
  EXPECT_EQ(shared.got.load(), 0x4321u);
  CloseHandle(second);
  CloseHandle(third);
}

TEST_F(BareWorldTest, VerifierReportsAThreadLeftImpersonating) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Leaves the pool thread impersonating on return, with no revert. It captures nothing, so it
  // converts to the callback pointer and serves both registrations.
  auto callback = [](void*, BOOLEAN) { sim::W().Sess().Impersonate(sim::W().CurrentThreadId(), "alice"); };
  HANDLE plain = nullptr, transferred = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&plain, event, callback, nullptr, INFINITE, WT_EXECUTEONLYONCE));
  ASSERT_TRUE(SetEvent(event));
  // The first registration runs to its end here, so its reports come before those of the thread
  // created later.
  w.RunUntilIdle();
  // A callback that runs with the registrar's identity by request may keep it.
  ASSERT_TRUE(RegisterWaitForSingleObject(&transferred, event, callback, nullptr, INFINITE,
                                          WT_EXECUTEONLYONCE | WT_TRANSFER_IMPERSONATION));
  ASSERT_TRUE(SetEvent(event));
  w.RunUntilIdle();
  DWORD tid = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD { return sim::W().Sess().Impersonate(sim::W().CurrentThreadId(), "alice") ? 0 : 1; }, nullptr,
      0, &tid);
  WaitForSingleObject(thread, INFINITE);
  const std::vector<std::string> reports = Reports();
  // Two reports come from the plain registration, one at the callback's return and one at its
  // thread's end, and one from the created thread. The registration with WT_TRANSFER_IMPERSONATION
  // adds none.
  ASSERT_EQ(reports.size(), 3u) << ::testing::PrintToString(reports);
  EXPECT_NE(reports[0].find("returned from its callback impersonating alice"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find("ended impersonating alice"), std::string::npos) << reports[1];  // the plain wait thread
  EXPECT_EQ(reports[2], "thread " + Tid(tid) + " ended impersonating alice");
  UnregisterWaitEx(plain, INVALID_HANDLE_VALUE);
  UnregisterWaitEx(transferred, INVALID_HANDLE_VALUE);
  CloseHandle(thread);
  CloseHandle(event);
}

TEST_F(BareWorldTest, ATerminatedThreadsStackIsGone) {
#ifndef TEST_ASAN
  GTEST_SKIP() << "the stack is poisoned under AddressSanitizer only";
#else
  struct Shared {
    // Nobody sets this event, so the thread stays parked with its stack frame alive until it is
    // terminated.
    HANDLE go = nullptr;
    std::atomic<const int*> onStack{nullptr};
  } shared;
  shared.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        volatile int local = 7;
        // Publishes the address of a live local, which the test thread uses only to ask about
        // poisoning and never reads through. Being volatile, and read again after the wait, the
        // local keeps its place on the stack.
        s->onStack = const_cast<const int*>(&local);
        WaitForSingleObject(s->go, INFINITE);
        return static_cast<DWORD>(local);
      },
      &shared, 0, nullptr);
  w.RunUntilIdle();
  ASSERT_NE(shared.onStack.load(), nullptr);
  // The check before termination gives the later one its meaning: the same address changes from
  // usable to poisoned.
  EXPECT_FALSE(__asan_address_is_poisoned(shared.onStack.load()));
  TerminateThread(thread, 1);
  // The stack is examined only after the thread object is signalled, when the termination is
  // complete.
  WaitForSingleObject(thread, INFINITE);
  EXPECT_TRUE(__asan_address_is_poisoned(shared.onStack.load()));
  CloseHandle(thread);
  CloseHandle(shared.go);
#endif
}
