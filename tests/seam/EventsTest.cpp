// Events and waits, as the module relies on them.
#include "SeamTest.h"
#include "SeamThread.h"

#include <atomic>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them
using seam::kLong;
using seam::kSettle;
using seam::SeamThread;

// Checks how Win32 events behave through creation, signalling, waiting, naming, access rights and
// closing. The small owner type here creates an event and closes its handle at the end of the
// scope, so a failed assertion does not leak it. Its state query is a real wait with a zero
// time-out, which clears an auto-reset event, so the order and number of queries matter in the
// tests. Tests with blocked waiters run them on separate threads, let them settle, signal the
// event, join the threads and only then compare the counts.
struct Event {
  // Nothing runs after CreateEventA in here, so a test can read GetLastError right after
  // construction to learn whether the name already existed.
  explicit Event(BOOL manualReset, BOOL initialState = FALSE, const char* name = nullptr)
      : handle(CreateEventA(nullptr, manualReset, initialState, name)) {}
  ~Event() {
    if (handle != nullptr) CloseHandle(handle);
  }
  // A copy would close the same handle a second time.
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  bool Signalled() const { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }
  HANDLE handle;
};

class SeamEvents : public seam::SeamTest {};

TEST_F(SeamEvents, ManualResetStaysSignalledUntilReset) {
  Event event(TRUE);
  ASSERT_NE(event.handle, nullptr);
  EXPECT_FALSE(event.Signalled());
  ASSERT_TRUE(SetEvent(event.handle));
  EXPECT_TRUE(event.Signalled());
  // The second query matters: it shows that the first wait did not clear the event.
  EXPECT_TRUE(event.Signalled());
  ASSERT_TRUE(ResetEvent(event.handle));
  EXPECT_FALSE(event.Signalled());
}

TEST_F(SeamEvents, AutoResetReleasesOneWaitAndClears) {
  Event event(FALSE, TRUE);
  // The event starts set, and this query takes the signal, so the next one finds it clear without
  // any reset.
  EXPECT_TRUE(event.Signalled());
  EXPECT_FALSE(event.Signalled());
}

// A set releases every waiter of a manual-reset event and stays; one of an auto-reset event,
// and is taken by it.
TEST_F(SeamEvents, SetReleasesAllWaitersOfAManualResetEventButOneOfAnAutoResetEvent) {
  struct Case {
    BOOL manual;
    int released;
    bool staysSignalled;
  };
  for (Case c : {Case{TRUE, 3, true}, Case{FALSE, 1, false}}) {
    SCOPED_TRACE(c.manual);
    Event event(c.manual);
    std::atomic<int> released{0};
    std::vector<std::unique_ptr<SeamThread>> threads;
    for (int i = 0; i < 3; ++i) {
      threads.push_back(std::make_unique<SeamThread>([&] {
        // The time-out must outlast the settling pause below, or waiters would give up before the
        // set. It also ends the two waiters that an auto-reset event leaves blocked, so that they
        // can be joined.
        if (WaitForSingleObject(event.handle, 3 * kSettle) == WAIT_OBJECT_0) ++released;
      }));
    }
    SeamThread& first = *threads.front();
    // A join that times out means the thread is still blocked. The same call is the pause that
    // gives the waiters time to reach their wait.
    ASSERT_FALSE(first.Join(kSettle)) << "a waiter got through before the set";
    ASSERT_TRUE(SetEvent(event.handle));
    // The threads use the event and the counter by reference, so they have to be finished before
    // the scope ends, and before the count is compared.
    for (auto& t : threads) ASSERT_TRUE(t->Join(2 * kLong));
    EXPECT_EQ(released.load(), c.released);
    EXPECT_EQ(event.Signalled(), c.staysSignalled);
  }
}

TEST_F(SeamEvents, CreatingAnExistingNameOpensTheSameEvent) {
  const std::string name = seam::UniqueName("Local\\", "SAME_NAME");
  Event first(TRUE, FALSE, name.c_str());
  ASSERT_NE(first.handle, nullptr);
  // Creating an existing name still yields a valid handle; only the last error tells a new object
  // from an opened one.
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  Event second(TRUE, FALSE, name.c_str());
  ASSERT_NE(second.handle, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  // EVENT_MODIFY_STATE is enough to set the event. Seeing the signal through the second handle
  // proves that the handles share one object.
  HANDLE opened = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(SetEvent(opened));
  EXPECT_TRUE(second.Signalled());
  CloseHandle(opened);

  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Local\\SV7_SEAM_NO_SUCH_EVENT"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// "Global\" and "Local\" are separate namespaces; a name without a prefix is a local one;
// names are case-sensitive; an existing object keeps its kind.
TEST_F(SeamEvents, GlobalAndLocalAreSeparateNamespacesAndNamesAreCaseSensitive) {
  const std::string base = seam::UniqueName("", "NAMESPACES");
  std::string lower = base;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Event global(TRUE, FALSE, ("Global\\" + base).c_str());
  ASSERT_NE(global.handle, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  Event local(TRUE, FALSE, ("Local\\" + base).c_str());
  ASSERT_NE(local.handle, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  // Both the auto-reset kind and the initial set state asked for here are ignored, since the
  // object already exists.
  Event plain(FALSE, TRUE, base.c_str());  // opens the local one
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  Event other(TRUE, FALSE, ("Local\\" + lower).c_str());
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);

  // The set goes through the handle opened without a prefix, so it must show up on the local event
  // and on neither the global nor the lower-case one.
  SetEvent(plain.handle);
  EXPECT_FALSE(global.Signalled());
  EXPECT_FALSE(other.Signalled());
  // The existing object keeps its kind: manual reset, so the waits leave it set.
  EXPECT_TRUE(local.Signalled());
  EXPECT_TRUE(local.Signalled());
}

TEST_F(SeamEvents, OpeningFailsForAMissingNameOrAnotherKindOfObject) {
  const std::string timerName = seam::UniqueName("Local\\", "TIMER");
  const std::string globalTimerName = seam::UniqueName("Global\\", "TIMER");
  HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, timerName.c_str());
  ASSERT_NE(timer, nullptr);
  struct Case {
    std::string name;
    DWORD error;
  };
  for (const Case& c :
       {Case{"Local\\SV7_SEAM_MISSING", ERROR_FILE_NOT_FOUND}, Case{globalTimerName, ERROR_FILE_NOT_FOUND},
        Case{timerName, ERROR_INVALID_HANDLE}, Case{"", ERROR_INVALID_HANDLE}}) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Created with an empty name, an event is an unnamed one.
  Event unnamed(TRUE, FALSE, "");
  EXPECT_NE(unnamed.handle, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  SetLastError(0);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, timerName.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(timer);
}

TEST_F(SeamEvents, ANamedObjectLivesWhileAHandleToItIsOpen) {
  const std::string name = seam::UniqueName("Global\\", "LIFE");
  HANDLE first = CreateEventA(nullptr, TRUE, TRUE, name.c_str());
  HANDLE second = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(second, nullptr);
  // Closing the creator's handle does not destroy the event while the second is open. It was
  // created set, so the wait that follows succeeds at once.
  CloseHandle(first);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  CloseHandle(second);
  SetLastError(0);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The old event was set when its last handle closed, so finding this one clear confirms that no
  // state survived.
  Event again(TRUE, FALSE, name.c_str());  // a new, clear object
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(again.Signalled());
}

TEST_F(SeamEvents, HandleRightsLimitWhatAHandleMayDo) {
  const std::string name = seam::UniqueName("Global\\", "RIGHTS");
  Event owner(TRUE, FALSE, name.c_str());
  HANDLE signalOnly = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  HANDLE waitOnly = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(signalOnly, nullptr);
  ASSERT_NE(waitOnly, nullptr);
  EXPECT_TRUE(SetEvent(signalOnly));
  EXPECT_EQ(WaitForSingleObject(signalOnly, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ResetEvent(waitOnly));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WaitForSingleObject(waitOnly, 0), WAIT_OBJECT_0);
  HANDLE copy = nullptr;
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), waitOnly, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_NE(copy, waitOnly);
  EXPECT_FALSE(SetEvent(copy)) << "a duplicate has the rights of its source";
  for (HANDLE h : {signalOnly, waitOnly, copy}) CloseHandle(h);
}

// A pulse acts on the threads that wait at that moment: all of them for a manual-reset
// event, one for an auto-reset event; it leaves the event clear for those that come later.
struct PulseCase {
  BOOL manualReset;
  int waiters;
  int released;
};

// Must exceed the settling pauses before and after the pulse together, because the waiters that
// are not released have to be still blocked at the second check.
constexpr DWORD kWaiterTimeout = 1500;

class SeamPulse : public seam::SeamTest, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(SeamPulse, ReleasesOnlyTheThreadsWaitingNow) {
  const PulseCase c = GetParam();
  Event event(c.manualReset);
  std::atomic<int> released{0};
  std::vector<std::unique_ptr<SeamThread>> threads;
  for (int i = 0; i < c.waiters; ++i) {
    threads.push_back(std::make_unique<SeamThread>([&] {
      if (WaitForSingleObject(event.handle, kWaiterTimeout) == WAIT_OBJECT_0) ++released;
    }));
  }
  std::vector<HANDLE> handles;
  for (auto& t : threads) handles.push_back(t->Handle());
  // Give the waiters time to block; none may get through before the pulse.
  if (!handles.empty()) {
    // A thread's handle becomes signalled when the thread ends, so a time-out on this wait-any
    // means that no waiter has returned yet. The guard above is needed for the case without
    // waiters, as a wait on zero handles fails.
    ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, kSettle), WAIT_TIMEOUT);
  }

  ASSERT_TRUE(PulseEvent(event.handle));
  // Also holds with no waiters: the pulse is not remembered for a later wait.
  EXPECT_FALSE(event.Signalled());
  // This wait must be for all threads: with three waiters on an auto-reset event one has ended, so
  // a wait-any would return at once. Where everyone is released there is nobody left to stay
  // blocked, and the check is skipped.
  if (c.released < c.waiters) {
    // The others stay blocked until they time out.
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, kSettle), WAIT_TIMEOUT);
  }
  for (auto& t : threads) ASSERT_TRUE(t->Join(2 * kLong));
  EXPECT_EQ(released.load(), c.released);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeamPulse,
                         ::testing::Values(PulseCase{TRUE, 3, 3}, PulseCase{FALSE, 3, 1}, PulseCase{TRUE, 0, 0}),
                         [](const ::testing::TestParamInfo<PulseCase>& testInfo) {
                           // Test names must be unique within the suite; kind and waiter count
                           // give ManualReset3Waiters, AutoReset3Waiters and ManualReset0Waiters.
                           return std::string(testInfo.param.manualReset ? "ManualReset" : "AutoReset") +
                                  std::to_string(testInfo.param.waiters) + "Waiters";
                         });

class SeamWaits : public seam::SeamTest {};

TEST_F(SeamWaits, WaitAnyGivesTheLowestSignalledIndexAndConsumesOnlyThatOne) {
  Event a(FALSE), b(FALSE), c(FALSE);
  HANDLE handles[] = {a.handle, b.handle, c.handle};
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
  // The third event is set before the second, so getting index 1 first shows that position
  // decides, not the order of the sets.
  SetEvent(c.handle);
  SetEvent(b.handle);
  // A wait that must succeed may take time to return: under load Wine's server can be slow
  // to answer, and a zero time-out then reads as a time-out.
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, kLong), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, kLong), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
}

TEST_F(SeamWaits, WaitAllNeedsEveryObjectAndTakesNothingUntilThen) {
  Event a(FALSE), b(FALSE), manual(TRUE);
  HANDLE handles[] = {a.handle, b.handle, manual.handle};
  SetEvent(a.handle);
  SetEvent(manual.handle);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(a.Signalled()) << "a wait-all that timed out must not consume a";

  // The query above took the signal of this auto-reset event, so it must be set again before the
  // wait-all can succeed.
  SetEvent(a.handle);
  // The last signal comes from another thread, so it may arrive before or during the wait; the
  // result is the same.
  SeamThread setter([&] { SetEvent(b.handle); });
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, kLong), WAIT_OBJECT_0);
  EXPECT_FALSE(a.Signalled());
  EXPECT_FALSE(b.Signalled());
  EXPECT_TRUE(manual.Signalled()) << "a manual-reset event stays set";
}

TEST_F(SeamWaits, BadWaitsFailWithTheirError) {
  const std::string name = seam::UniqueName("Local\\", "BAD_WAITS");
  Event event(TRUE, TRUE, name.c_str());
  HANDLE signalOnly = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  ASSERT_NE(signalOnly, nullptr);
  HANDLE many[65];
  // The event is set and manual-reset, so a wait on these handles would succeed at once if the
  // count were allowed.
  for (HANDLE& h : many) h = event.handle;
  HANDLE twice[2] = {event.handle, signalOnly};
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event.handle, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  // Two different handle values that refer to one object, unlike the pair above, whose second
  // handle also lacks the right to wait.
  HANDLE sameObject[2] = {event.handle, duplicate};
  HANDLE null = nullptr;
  struct Case {
    const char* name;
    DWORD count;
    const HANDLE* handles;
    BOOL all;
    DWORD error;
  };
  const Case cases[] = {
      {"null handle", 1, &null, FALSE, ERROR_INVALID_HANDLE},
      {"no SYNCHRONIZE right", 2, twice, FALSE, ERROR_ACCESS_DENIED},
      {"no handles", 0, many, FALSE, ERROR_INVALID_PARAMETER},
      {"65 handles", 65, many, FALSE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    // In the case without the SYNCHRONIZE right the first handle is already signalled, yet the
    // whole call fails: one unusable handle is enough.
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // 64 is the most that one wait accepts, so this and the case with 65 mark both sides of the
  // limit.
  EXPECT_EQ(WaitForMultipleObjects(64, many, FALSE, 0), WAIT_OBJECT_0);
  // One object twice is fine for wait-any. (Win32 forbids it for wait-all without saying
  // what happens; the world fails such a wait, Wine lets it through: not a seam behaviour.)
  EXPECT_EQ(WaitForMultipleObjects(2, sameObject, FALSE, 0), WAIT_OBJECT_0);
  CloseHandle(signalOnly);
  CloseHandle(duplicate);
}

}  // namespace
