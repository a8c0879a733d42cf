/*
 * Plans failures and delays for platform calls and checks what the caller then sees. A plan is
 * keyed by a function, or by a function and one object name, and tells which calls it hits,
 * whether they fail and with what code, and how much virtual time they take. The tests make the
 * calls on their own thread, then read the return value, the last error, the world's clock and its
 * journal.
 */
#include <vector>

#include "WorldFixture.h"

using namespace plat;

TEST_F(BareWorldTest, PlannedFailuresHitTheCallsTheirPlanNames) {
  using When = sim::FaultSpec::When;
  struct Case {
    const char* name;
    sim::FaultSpec spec;
    std::vector<bool> fails;  // for calls 1, 2, 3, 4
  };
  const Case cases[] = {
      {"once", {When::Once, 1, true, 5, 0}, {true, false, false, false}},
      {"always", {When::Always, 1, true, 5, 0}, {true, true, true, true}},
      {"third", {When::Nth, 3, true, 5, 0}, {false, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's plan, so that for example "always" cannot also fail calls of
    // "third".
    w.ClearFaults();
    w.InjectFault("CreateEventA", c.spec);
    for (std::size_t i = 0; i < c.fails.size(); ++i) {
      SetLastError(0);
      HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      EXPECT_EQ(h == nullptr, c.fails[i]) << "call " << i + 1;
      if (c.fails[i]) {
        EXPECT_EQ(GetLastError(), 5u);
      }
      if (h) CloseHandle(h);
    }
  }
  w.ClearFaults();
  EXPECT_NE(CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr);
}

TEST_F(BareWorldTest, EachFunctionFailsWithItsOwnFailureValue) {
  w.InjectFault("WaitForSingleObject", {sim::FaultSpec::When::Always, 1, true, 6, 0});
  w.InjectFault("GetMessageA", {sim::FaultSpec::When::Always, 1, true, 6, 0});
  w.InjectFault("SetEvent", {sim::FaultSpec::When::Always, 1, true, 6, 0});
  w.InjectFault("LoadLibraryA", {sim::FaultSpec::When::Always, 1, true, 126, 0});
  w.InjectFault("CoInitializeEx", {sim::FaultSpec::When::Always, 1, true, 8, 0});
  w.InjectFault("TlsAlloc", {sim::FaultSpec::When::Always, 1, true, 8, 0});
  // Created signalled, so a wait of 0 ms would succeed; WAIT_FAILED below can only come from the
  // plan.
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  MSG msg{};
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), 6u);
  // The failure value is -1, because 0 from GetMessageA means WM_QUIT.
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), -1);
  EXPECT_EQ(SetEvent(event), FALSE);
  EXPECT_EQ(LoadLibraryA("kernel32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), 126u);
  // An HRESULT carries the planned code in its low 16 bits: Win32 error 8 becomes 0x80070008.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), static_cast<HRESULT>(0x80070008u));
  EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES);
  CloseHandle(event);
}

TEST_F(BareWorldTest, PlannedDelayAnswersAfterVirtualTime) {
  w.InjectFault("SetEvent", {sim::FaultSpec::When::Once, 1, false, 0, 300});
  // A delay and a failure can go together: the clock moves from 300 to 500 before this call
  // answers with error 31.
  w.InjectFault("ResetEvent", {sim::FaultSpec::When::Once, 1, true, 31, 200});
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(w.Now(), 300u);
  EXPECT_FALSE(ResetEvent(event));
  EXPECT_EQ(GetLastError(), 31u);
  EXPECT_EQ(w.Now(), 500u);
  // The Once plan is used up, so this call succeeds and the clock stays at 500.
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(w.Now(), 500u);
  std::vector<std::string> faults;
  for (const sim::JournalEntry& e : w.Journal())
    if (e.kind == "fault") faults.push_back(e.text);
  EXPECT_EQ(faults, (std::vector<std::string>{"SetEvent answers after 300 ms",
                                              "ResetEvent answers after 200 ms and fails with 31"}));
  CloseHandle(event);
}

TEST_F(BareWorldTest, APlanForOneNameLeavesTheOthersAloneButBothPlansCountTheCall) {
  w.InjectFault("CreateEventA:Global\\ONLY", {sim::FaultSpec::When::Always, 1, true, 5, 0});
  // OTHER is this plan's call 1, ONLY its call 2 and THIRD its call 3. Had the call for ONLY not
  // been counted here, THIRD would be the second call and fail with 8.
  w.InjectFault("CreateEventA", {sim::FaultSpec::When::Nth, 2, true, 8, 0});
  HANDLE other = CreateEventA(nullptr, TRUE, FALSE, "Local\\OTHER");
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\ONLY"), nullptr);  // the 2nd call: the named plan wins
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_NE(CreateEventA(nullptr, TRUE, FALSE, "Local\\THIRD"), nullptr);
  // Stand-ins use the same plans.
  w.InjectFault("WifiGetAdapterList", {sim::FaultSpec::When::Once, 1, true, 0x80045202u, 0});
  // Asking counts as a call, so the first question uses up the Once plan and the second finds
  // none.
  EXPECT_EQ(w.CheckFault("WifiGetAdapterList"), 0x80045202u);
  EXPECT_EQ(w.CheckFault("WifiGetAdapterList"), std::nullopt);
  CloseHandle(other);
}
