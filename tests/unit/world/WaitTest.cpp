/*
 * Covers waits on one and on several objects: which index is returned, when auto-reset events are
 * taken, how many threads a set or a pulse releases, and which error a bad wait gives. Waiting
 * threads are spawned in the world and report through atomics; the test runs the world until they
 * are blocked, changes an object, then runs it again to see who was released. Two kernel objects
 * defined here show that the wait functions also handle types other than events and threads.
 */
#include <atomic>

#include "WorldFixture.h"
#include "sim/world/WorldImpl.h"

using namespace plat;

namespace {

// Leaves Waitable() as the base class has it, which makes a wait on its handle fail with
// ERROR_INVALID_HANDLE.
struct NotWaitable : sim::KernelObject {
  const char* Type() const override { return "token"; }
};

// Its state is a plain bool without a lock, so while a thread may be waiting it is changed inside
// ChangeObjects.
struct Flag : sim::KernelObject {
  const char* Type() const override { return "process"; }
  bool Waitable() const override { return true; }
  bool Signalled() const override { return set; }
  bool set = false;
};

}  // namespace

TEST_F(WorldTest, WaitAnyGivesTheLowestSignalledIndex) {
  HANDLE e[3];
  for (HANDLE& h : e) h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);
  // Set from the last to the first. The events are manual-reset and stay set, so the later waits
  // find two and then three signalled and must pick the lowest index.
  SetEvent(e[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(e[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 1000), WAIT_OBJECT_0);
  for (HANDLE h : e) CloseHandle(h);
}

TEST_F(WorldTest, WaitAllCompletesAtOnceAndTakesTheAutoResetObjects) {
  HANDLE h[2] = {CreateEventA(nullptr, FALSE, FALSE, "Local\\AUTO"), CreateEventA(nullptr, TRUE, FALSE, "Local\\MAN")};
  // A value that none of these waits returns; while it is still there, the thread has not come
  // back from its wait.
  std::atomic<DWORD> result{0xDEAD};
  w.SpawnThread("all", [&] { result = WaitForMultipleObjects(2, h, TRUE, 10000); });
  SetEvent(h[0]);
  w.RunFor(100);
  EXPECT_EQ(result, 0xDEADu);
  EXPECT_EQ(w.NamedEventSignalled("Local\\AUTO"), true);  // not taken while the other is clear
  SetEvent(h[1]);
  w.RunUntilIdle();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(w.NamedEventSignalled("Local\\AUTO"), false);
  EXPECT_EQ(w.NamedEventSignalled("Local\\MAN"), true);
  EXPECT_EQ(w.Now(), 100u);

  // The first wait took the auto-reset event and left the manual one set. With one of the two
  // clear, this wait runs its full 300 ms.
  w.SpawnThread("all-timeout", [&] { result = WaitForMultipleObjects(2, h, TRUE, 300); });
  w.RunFor(300);
  EXPECT_EQ(result, WAIT_TIMEOUT);
  for (HANDLE x : h) CloseHandle(x);
}

TEST_F(WorldTest, SetEventReleasesAllWaitersOfAManualResetEventButOneOfAnAutoResetEvent) {
  struct Case {
    BOOL manual;
    int released;
    bool staysSignalled;
  };
  for (Case c : {Case{TRUE, 3, true}, Case{FALSE, 1, false}}) {
    SCOPED_TRACE(c.manual);
    HANDLE event = CreateEventA(nullptr, c.manual, FALSE, "Local\\E");
    std::atomic<int> released{0};
    for (int i = 0; i < 3; ++i)
      w.SpawnThread("waiter", [&] {
        if (WaitForSingleObject(event, 1000) == WAIT_OBJECT_0) ++released;
      });
    // The waiters must be blocked before the event is set, otherwise the test would not show how
    // many one signal releases.
    w.RunUntilIdle();
    SetEvent(event);
    w.RunUntilIdle();
    EXPECT_EQ(released, c.released);
    EXPECT_EQ(w.NamedEventSignalled("Local\\E"), c.staysSignalled);
    w.RunFor(1000);  // the others time out
    // The name goes with the last handle. Were it still open, the next case would get this
    // manual-reset event back instead of an auto-reset one.
    CloseHandle(event);
  }
}

TEST_F(WorldTest, PulseReleasesOnlyTheThreadsWaitingAtThatMoment) {
  struct Case {
    BOOL manual;
    int released;
  };
  for (Case c : {Case{TRUE, 2}, Case{FALSE, 1}}) {
    SCOPED_TRACE(c.manual);
    HANDLE event = CreateEventA(nullptr, c.manual, FALSE, "Local\\P");
    std::atomic<int> released{0};
    for (int i = 0; i < 2; ++i)
      w.SpawnThread("waiter", [&] {
        if (WaitForSingleObject(event, 500) == WAIT_OBJECT_0) ++released;
      });
    // A pulse leaves nothing behind for a thread that starts waiting later, so both waiters have
    // to be in their wait by now.
    w.RunUntilIdle();
    ASSERT_TRUE(PulseEvent(event));
    w.RunUntilIdle();
    EXPECT_EQ(released, c.released);
    EXPECT_EQ(w.NamedEventSignalled("Local\\P"), false);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // a later waiter sees nothing
    // Lets the waiter that an auto-reset pulse did not release time out before its event is
    // closed.
    w.RunFor(500);
    CloseHandle(event);
  }
}

TEST_F(WorldTest, BadWaitsFailWithTheirError) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, "Local\\W");
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // Opened with the right to set the event but without SYNCHRONIZE, so a wait on it is denied
  // although the event is signalled.
  HANDLE signalOnly = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Local\\W");
  HANDLE token = w.NewHandle(std::make_shared<NotWaitable>());
  // One more than the 64 handles a single wait can take.
  HANDLE many[65];
  for (HANDLE& h : many) h = event;
  HANDLE twice[2] = {event, signalOnly};
  HANDLE duplicate = nullptr;
  DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS);
  // Two different handles to one event: wait-all rejects the pair because it compares the objects,
  // not the handle values.
  HANDLE sameObject[2] = {event, duplicate};
  CloseHandle(closed);  // last: the next handle made would take its value again
  struct Case {
    const char* name;
    DWORD count;
    const HANDLE* handles;
    BOOL all;
    DWORD error;
  };
  HANDLE null = nullptr;
  const Case cases[] = {
      {"null handle", 1, &null, FALSE, ERROR_INVALID_HANDLE},
      {"closed handle", 1, &closed, FALSE, ERROR_INVALID_HANDLE},
      {"not waitable", 1, &token, FALSE, ERROR_INVALID_HANDLE},
      {"no SYNCHRONIZE right", 2, twice, FALSE, ERROR_ACCESS_DENIED},
      {"no handles", 0, many, FALSE, ERROR_INVALID_PARAMETER},
      {"65 handles", 65, many, FALSE, ERROR_INVALID_PARAMETER},
      {"one object twice in wait-all", 2, sameObject, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that an error left by the one before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The limit itself is allowed, and so is naming an object more than once, as long as the wait is
  // for any of them.
  EXPECT_EQ(WaitForMultipleObjects(64, many, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, sameObject, FALSE, 0), WAIT_OBJECT_0);
  // Of the bad waits, only the one on a closed handle is reported by the verifier; the others just
  // return their error.
  ASSERT_EQ(w.VerifierReports().size(), 1u);
  EXPECT_EQ(w.VerifierReports()[0].text, "WaitForMultipleObjects on handle " + sim::HandleText(closed) + ", which was closed");
  for (HANDLE h : {event, signalOnly, token, duplicate}) CloseHandle(h);
}

TEST_F(WorldTest, ObjectsOfOtherPartsAreWaitableThroughTheSameTable) {
  auto flag = std::make_shared<Flag>();
  HANDLE h = w.NewHandle(flag);
  EXPECT_EQ(w.ObjectOf(h), flag);
  std::atomic<DWORD> result{0xDEAD};
  w.SpawnThread("waiter", [&] { result = WaitForSingleObject(h, INFINITE); });
  w.RunUntilIdle();
  EXPECT_EQ(result, 0xDEADu);
  // The change goes through the world so that the blocked thread's wait is looked at again.
  w.ChangeObjects([&] { flag->set = true; });
  w.RunUntilIdle();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(h));
  // The table forgets the object when its handle is closed, though flag still keeps the object
  // itself alive.
  EXPECT_EQ(w.ObjectOf(h), nullptr);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
