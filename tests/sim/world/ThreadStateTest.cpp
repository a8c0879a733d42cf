/*
 * Exercises the state a world thread owns (last error, errno, TLS slots) and what the world
 * records and forgets: journal entries, calls, faults, scheduled work, handles. Each test makes
 * its Win32 calls from the attached driver thread and lets other world threads run through
 * RunUntilIdle or RunFor, then reads the outcome back from the fixture's w. Times in the expected
 * texts are the world's clock, which stands at 0 until a test runs it on.
 */
#include <atomic>
#include <cerrno>
#include <set>
#include <thread>
#include <vector>

#include "WorldFixture.h"

using namespace plat;

// A freed slot is an error to read, as an application verifier would have it.
TEST_F(BareWorldTest, ReadingAFreedTlsSlotFails) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 1;
  ASSERT_TRUE(TlsSetValue(slot, &mine));
  EXPECT_EQ(TlsGetValue(slot), &mine);
  // A slot may hold null quite properly, so the last error is what tells a stored null from a
  // failed read. A good TlsGetValue therefore has to reset it to ERROR_SUCCESS.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  ASSERT_TRUE(TlsFree(slot));
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// World threads run on OS threads the world reuses: one started after another ended finds
// its last error, errno and thread-local storage as a new thread does, and has its own id.
TEST_F(BareWorldTest, AThreadOnAReusedOsThreadStartsFresh) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  std::set<std::thread::id> osThreads;
  int leftOver = 0;
  constexpr int kThreads = 50;
  for (int i = 0; i < kThreads; ++i) {
    std::thread::id osThread;
    DWORD id = 0;
    // RunUntilIdle below lets this thread end before the next is spawned. That frees its OS thread
    // for reuse, and the captured osThread and id outlive the lambda.
    std::uint32_t spawned = w.SpawnThread("one after another", [&] {
      osThread = std::this_thread::get_id();
      id = GetCurrentThreadId();
      if (GetLastError() != ERROR_SUCCESS || errno != 0 || TlsGetValue(slot) != nullptr) ++leftOver;
      // Dirties all three kinds of state: a later thread that inherits one of them raises
      // leftOver. The stored address only has to be non-null.
      TlsSetValue(slot, &leftOver);
      SetLastError(ERROR_ACCESS_DENIED);
      errno = EINTR;
    });
    w.RunUntilIdle();
    EXPECT_EQ(id, spawned);
    osThreads.insert(osThread);
  }
  TlsFree(slot);
  EXPECT_EQ(leftOver, 0);
  // Without reuse the leftOver check would prove little, as 50 separate OS threads would start
  // clean anyway.
  EXPECT_LT(osThreads.size(), static_cast<std::size_t>(kThreads));  // some OS thread ran more than one
}

TEST_F(BareWorldTest, ComInitialisationAndDebugOutputAreRecorded) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // S_FALSE is a success code too, so this call also needs its own CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  OutputDebugStringA("Unknown message");
  std::vector<std::pair<std::string, std::string>> entries;
  for (const sim::JournalEntry& e : w.Journal()) entries.emplace_back(e.kind, e.text);
  using E = std::pair<std::string, std::string>;
  // COINIT_MULTITHREADED is 0, hence the 0 in the text. The second initialisation is journalled
  // although it changed nothing.
  EXPECT_EQ(entries, (std::vector<E>{{"com", "CoInitializeEx(0)"},
                                     {"com", "CoInitializeEx(0)"},
                                     {"com", "CoUninitialize"},
                                     {"com", "CoUninitialize"},
                                     {"debug", "Unknown message"}}));
  EXPECT_EQ(w.Journal().back().tid, GetCurrentThreadId());
}

TEST_F(BareWorldTest, TheJournalObserverSeesEveryEntryInOrderOutsideTheWorldLock) {
  std::vector<std::string> seen;
  w.Note("note", "before");
  w.SetJournalObserver([&](const sim::JournalEntry& e) {
    seen.push_back(e.kind + ":" + e.text + "@" + std::to_string(w.Now()));  // Now() would block under the lock
    // The nested entry reaches the observer as well; testing for "first" is what ends the
    // recursion.
    if (e.text == "first") w.Note("note", "from the observer");
  });
  w.Note("note", "first");
  w.RunFor(5);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "Local\\OBS");
  SetEvent(event);
  // The record goes in with two leading zeros but reads back with time 5 and the caller's thread
  // id, so RecordCall stamps them.
  w.RecordCall({0, 0, "KestoApi", "WifiOpenAdapter", {{"adapterId", "7"}}, "0", "service"});
  EXPECT_EQ(seen,
            (std::vector<std::string>{"note:first@0", "note:from the observer@0", "object:create event Local\\OBS@5",
                                      "event:set Local\\OBS@5", "call:KestoApi!WifiOpenAdapter(adapterId=7) = 0@5"}));
  std::vector<sim::Call> calls = w.CallsTo("WifiOpenAdapter");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].t, 5u);
  EXPECT_EQ(calls[0].tid, GetCurrentThreadId());
  EXPECT_EQ(calls[0].Arg("adapterId"), "7");
  EXPECT_EQ(calls[0].Arg("missing"), "");
  CloseHandle(event);
}

TEST_F(BareWorldTest, ResetGivesAFreshWorld) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "Global\\OLD");
  // If this fault survived the reset, the SetEvent at the end of the test would fail.
  w.InjectFault("SetEvent", {sim::FaultSpec::When::Always, 1, true, 5, 0});
  std::atomic<bool> ran{false};
  w.Schedule(500, [&] { ran = true; });
  HANDLE wait = nullptr;
  RegisterWaitForSingleObject(
      &wait, event, [](void* r, BOOLEAN) { static_cast<std::atomic<bool>*>(r)->store(true); }, &ran, INFINITE,
      WT_EXECUTEDEFAULT);
  w.RunFor(100);
  w.Note("note", "old");
  w.Reset();  // the scheduler's and the wait pool's threads end with the old world
  w.AttachDriver("test");
  // Runs past the 500 at which the old world's action was due, so a surviving one would show in
  // ran.
  w.RunFor(1000);
  EXPECT_FALSE(ran);
  ASSERT_EQ(w.Threads().size(), 1u);
  EXPECT_EQ(w.Threads()[0].name, "test");
  w.Reset();
  w.AttachDriver("test");
  EXPECT_EQ(w.Now(), 0u);
  EXPECT_FALSE(w.NamedObjectExists("Global\\OLD"));
  // Has to come before the next CreateEventA, which hands out the same handle value again.
  EXPECT_EQ(w.ObjectOf(event), nullptr);
  EXPECT_TRUE(w.Journal().empty());
  HANDLE fresh = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(fresh, event);  // handle values start over too
  EXPECT_TRUE(SetEvent(fresh));
  CloseHandle(fresh);
}
