/*
 * Pins two edges of waiting: handles that a wait must refuse, and waits on kernel objects defined
 * outside the world's own kinds. Small KernelObject subclasses are put in the handle table with
 * NewHandle and then used through ordinary Win32 calls.
 */
#include <atomic>

#include "WorldFixture.h"
#include "sim/world/WorldImpl.h"

using namespace plat;

namespace {

// Leaves Waitable at the base class's answer, which the test expects to be a refusal.
struct NotWaitable : sim::KernelObject {
  const char* Type() const override { return "token"; }
};

// Waits consult Signalled, so changing set is what releases a waiter.
struct Flag : sim::KernelObject {
  const char* Type() const override { return "process"; }
  bool Waitable() const override { return true; }
  bool Signalled() const override { return set; }
  bool set = false;
};

}  // namespace

TEST_F(BareWorldTest, WaitsTheWorldRefusesMoreStrictlyOrReports) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, "Local\\W");
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE token = w.NewHandle(std::make_shared<NotWaitable>());
  HANDLE duplicate = nullptr;
  DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS);
  HANDLE sameObject[2] = {event, duplicate};
  CloseHandle(closed);  // last: the next handle made would take its value again
  struct Case {
    const char* name;
    DWORD count;
    const HANDLE* handles;
    BOOL all;
    DWORD error;
  };
  // Win32 forbids one object twice in a wait-all without saying what happens; the world
  // fails the wait (Wine lets it through).
  const Case cases[] = {
      {"closed handle", 1, &closed, FALSE, ERROR_INVALID_HANDLE},
      {"not waitable", 1, &token, FALSE, ERROR_INVALID_HANDLE},
      {"one object twice in wait-all", 2, sameObject, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Only the closed handle is a report; the other two cases just fail with an error.
  ASSERT_EQ(w.VerifierReports().size(), 1u);
  EXPECT_EQ(w.VerifierReports()[0].text,
            "WaitForMultipleObjects on handle " + sim::HandleText(closed) + ", which was closed");
  for (HANDLE h : {event, token, duplicate}) CloseHandle(h);
}

TEST_F(BareWorldTest, ObjectsOfOtherPartsAreWaitableThroughTheSameTable) {
  auto flag = std::make_shared<Flag>();
  HANDLE h = w.NewHandle(flag);
  EXPECT_EQ(w.ObjectOf(h), flag);
  // A value no wait returns, so that an unfinished wait can be told from a result.
  std::atomic<DWORD> result{0xDEAD};
  w.SpawnThread("waiter", [&] { result = WaitForSingleObject(h, INFINITE); });
  w.RunUntilIdle();
  EXPECT_EQ(result, 0xDEADu);
  // The change is made inside ChangeObjects so that the blocked waiter is looked at again.
  w.ChangeObjects([&] { flag->set = true; });
  w.RunUntilIdle();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(w.ObjectOf(h), nullptr);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
