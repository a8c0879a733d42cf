/*
 * Checks how long named objects live, which security descriptor they keep, and how changes to
 * named events are recorded. Handles are opened and closed through the platform calls, while the
 * world is asked by name what exists and in what state. The history test also needs a second
 * thread that is already waiting when the event is pulsed.
 */
#include <atomic>

#include "WorldFixture.h"

using namespace plat;

TEST_F(BareWorldTest, ANamedObjectLivesWhileAHandleToItIsOpen) {
  HANDLE first = CreateEventA(nullptr, TRUE, TRUE, "Global\\LIFE");
  HANDLE second = OpenEventA(SYNCHRONIZE, FALSE, "Global\\LIFE");
  ASSERT_NE(second, nullptr);
  CloseHandle(first);
  EXPECT_TRUE(w.NamedObjectExists("Global\\LIFE"));
  // The open handle keeps the state too: the event is still signalled from its creation through
  // the other handle.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  CloseHandle(second);
  EXPECT_FALSE(w.NamedObjectExists("Global\\LIFE"));
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Global\\LIFE"), nullptr);
  HANDLE again = CreateEventA(nullptr, TRUE, FALSE, "Global\\LIFE");  // a new, clear object
  // Creating a name that is still in use would give ERROR_ALREADY_EXISTS instead.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(w.NamedEventSignalled("Global\\LIFE"), false);
  CloseHandle(again);
}

TEST_F(BareWorldTest, NamedObjectsKeepTheirSecurityDescriptor) {
  HANDLE shared = CreateEventA(SDDL_SHARED_SIGNAL, TRUE, FALSE, "Global\\SECURED");
  HANDLE plain = CreateEventA(nullptr, TRUE, FALSE, "Local\\PLAIN");
  // This opens the existing object, whose first descriptor stays; the one passed here is not taken
  // over.
  HANDLE reopened = CreateEventA(SDDL_SHARED_WAIT_ONLY, TRUE, FALSE, "Global\\SECURED");
  EXPECT_EQ(w.NamedObjectSddl("Global\\SECURED"), std::string(SDDL_SHARED_SIGNAL));
  // An object made without a descriptor gives an empty string, a name with no object gives
  // nullopt.
  EXPECT_EQ(w.NamedObjectSddl("Local\\PLAIN"), std::string());
  EXPECT_EQ(w.NamedObjectSddl("Local\\NONE"), std::nullopt);
  SetLastError(0);
  EXPECT_EQ(CreateEventA("not a descriptor", TRUE, FALSE, "Local\\BAD"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (HANDLE h : {shared, plain, reopened}) CloseHandle(h);
}

TEST_F(BareWorldTest, EveryChangeOfANamedEventIsInItsHistoryAndTheJournal) {
  HANDLE named = CreateEventA(nullptr, TRUE, FALSE, "Global\\HIST");
  HANDLE unnamed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> released{false};
  w.SpawnThread("other process", [&] {
    HANDLE h = OpenEventA(SYNCHRONIZE, FALSE, "Global\\HIST");
    released = WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(h);
  });
  // The other thread must be waiting before the pulse, which releases only present waiters and
  // leaves the event clear.
  w.RunFor(10);
  SetEvent(unnamed);
  PulseEvent(named);
  w.RunFor(10);
  EXPECT_TRUE(released);
  ResetEvent(named);
  EXPECT_TRUE(w.SetNamedEvent("Global\\HIST"));
  EXPECT_FALSE(w.SetNamedEvent("Global\\NOPE"));

  std::vector<sim::World::EventOp> history = w.EventHistory();
  // Only pulse, reset and set of HIST count: the unnamed event's SetEvent and the failed set of
  // NOPE leave no entry.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].op, "pulse");
  EXPECT_EQ(history[0].t, 10u);
  EXPECT_EQ(history[0].tid, GetCurrentThreadId());
  EXPECT_EQ(history[1].op, "reset");
  EXPECT_EQ(history[2].op, "set");
  EXPECT_EQ(history[2].name, "Global\\HIST");
  std::vector<std::string> journal;
  for (const sim::JournalEntry& e : w.Journal())
    if (e.kind == "event") journal.push_back(e.text);
  EXPECT_EQ(journal, (std::vector<std::string>{"pulse Global\\HIST", "reset Global\\HIST", "set Global\\HIST"}));
  CloseHandle(named);
  CloseHandle(unnamed);
}
