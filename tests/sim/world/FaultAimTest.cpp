// Faults aimed by a call's argument (a key path, a waited-for object), several plans for one
// call, and names that are no outside call.
#include <stdexcept>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "platform/Registry.h"
#include "sim/world/RegHandles.h"
#include "sim/world/Registry.h"

using namespace plat;

namespace {

// The call number n matters for plans with When::Nth. The final 0 means no delay.
sim::FaultSpec Failing(sim::FaultSpec::When when, std::uint32_t error, std::uint32_t n = 1) {
  return sim::FaultSpec{when, n, true, error, 0};
}

class FaultAim : public BareWorldTest {
 protected:
  // The keys are made through the same registry calls that the plans aim at, so this has to happen
  // before a plan is injected.
  void SetUp() override {
    BareWorldTest::SetUp();
    for (const char* path : {"SOFTWARE\\VARNEL\\A", "SOFTWARE\\VARNEL\\B"}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
      DWORD one = 1;
      ASSERT_EQ(RegSetValueExA(key, "V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one), 0);
      ASSERT_EQ(RegSetValueExA(key, "W", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one), 0);
      RegCloseKey(key);
    }
  }
  void TearDown() override {
    // Handles are counted while the world is still up, before the base class takes it down.
    EXPECT_EQ(sim::W().Reg().Handles().OpenCount(), 0u) << "a key handle was not closed";
    BareWorldTest::TearDown();
  }

  // The result of opening the key, and of reading value V and W through it.
  static std::vector<LONG> OpenAndRead(const char* path) {
    HKEY key = nullptr;
    LONG open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
    // A failed open gives one element and a successful one three: {5} means the key did not open,
    // and {0, 5, 5} that it opened but both reads failed.
    if (open != 0) return {open};
    std::vector<LONG> out{open};
    for (const char* value : {"V", "W"}) {
      DWORD data = 0, size = sizeof data;
      out.push_back(RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size));
    }
    RegCloseKey(key);
    return out;
  }
};

TEST_F(FaultAim, ARegistryPlanHitsOnlyTheKeyOrTheValueItNames) {
  struct Case {
    const char* plan;
    std::vector<LONG> a, b;
  };
  for (const Case& c : {
           Case{"RegOpenKeyExA:HKLM\\SOFTWARE\\VARNEL\\B", {0, 0, 0}, {5}},
           Case{"RegOpenKeyExA:hklm\\software\\varnel\\a", {5}, {0, 0, 0}},  // the key is not case sensitive
           Case{"RegQueryValueExA:HKLM\\SOFTWARE\\VARNEL\\A", {0, 5, 5}, {0, 0, 0}},
           Case{"RegQueryValueExA:HKLM\\SOFTWARE\\VARNEL\\B\\W", {0, 0, 0}, {0, 0, 5}},
           Case{"RegQueryValueExA:HKLM\\SOFTWARE\\VARNEL", {0, 0, 0}, {0, 0, 0}},  // not a prefix
       }) {
    // Plans stay in force until cleared, so the previous row would otherwise affect this one. A
    // query plan that names a key hits both its values, while one ending in "\\W" hits only that
    // value.
    w.ClearFaults();
    w.InjectFault(c.plan, Failing(sim::FaultSpec::When::Always, 5));
    EXPECT_EQ(OpenAndRead("SOFTWARE\\VARNEL\\A"), c.a) << c.plan;
    EXPECT_EQ(OpenAndRead("SOFTWARE\\VARNEL\\B"), c.b) << c.plan;
  }
}

TEST_F(FaultAim, AWaitOrACloseIsAimedAtTheObjectByItsName) {
  // Both events start signalled, so a wait with no time-out succeeds unless a plan makes it fail.
  HANDLE quiet = CreateEventA(nullptr, TRUE, TRUE, "Global\\QUIET");
  HANDLE aimed = CreateEventA(nullptr, TRUE, TRUE, "Global\\AIMED");
  w.InjectFault("WaitForSingleObject:Global\\AIMED", Failing(sim::FaultSpec::When::Always, 6));
  w.InjectFault("WaitForMultipleObjects:Global\\AIMED", Failing(sim::FaultSpec::When::Always, 6));
  // This plan fails one close only; the handle must survive that, so that the second close can
  // release it.
  w.InjectFault("CloseHandle:Global\\AIMED", Failing(sim::FaultSpec::When::Once, 6));

  EXPECT_EQ(WaitForSingleObject(quiet, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(aimed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), 6u);
  HANDLE one[] = {quiet, quiet};
  HANDLE both[] = {quiet, aimed};
  EXPECT_EQ(WaitForMultipleObjects(1, one, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_FAILED) << "any object of the wait";

  EXPECT_TRUE(CloseHandle(quiet));
  EXPECT_FALSE(CloseHandle(aimed));
  EXPECT_EQ(GetLastError(), 6u);
  EXPECT_TRUE(CloseHandle(aimed)) << "once: the handle is still open and closes now";
}

TEST_F(FaultAim, AThreadIsAimedAtByItsWorldName) {
  // A lambda passed as a thread function cannot capture, so the event it waits for has to be
  // static.
  static HANDLE gate;
  gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  HANDLE worker = CreateThread(
      nullptr, 0, [](void*) -> DWORD { return WaitForSingleObject(gate, INFINITE); }, nullptr, 0, &tid);
  ASSERT_NE(worker, nullptr);
  const std::string name = w.ThreadName(tid);
  ASSERT_FALSE(name.empty());
  w.InjectFault("WaitForSingleObject:" + name, Failing(sim::FaultSpec::When::Once, 6));
  // The plan is used up by the first wait. The second one reaches the thread, which is still
  // blocked on the gate, and times out.
  EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_TIMEOUT);
  SetEvent(gate);
  EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0) << "the worker's own wait is not aimed at";
  CloseHandle(worker);
  CloseHandle(gate);
}

TEST_F(FaultAim, SeveralPlansForOneCallEachCountItAndTheFirstFailureWins) {
  auto creates = [] {
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD error = h == nullptr ? GetLastError() : 0;
    if (h != nullptr) CloseHandle(h);
    return error;
  };
  // Of six creates, the second fails with 2 and the fourth with 8. Each plan counts all creates,
  // including those that another plan made fail; otherwise the fourth call would not be the fourth
  // for the later plans.
  w.InjectFault("CreateEventA", Failing(sim::FaultSpec::When::Nth, 2, 2));
  w.InjectFault("CreateEventA", Failing(sim::FaultSpec::When::Nth, 8, 4));
  w.InjectFault("CreateEventA", Failing(sim::FaultSpec::When::Nth, 9, 4));  // same call: the earlier plan wins
  // With the failure flag off, the fifth create succeeds but takes 300 ms of virtual time.
  w.InjectFault("CreateEventA", sim::FaultSpec{sim::FaultSpec::When::Nth, 5, false, 0, 300});  // late, not failed
  std::vector<DWORD> errors;
  std::vector<sim::Ms> took;
  for (int i = 0; i < 6; ++i) {
    sim::Ms before = w.Now();
    errors.push_back(creates());
    took.push_back(w.Now() - before);
  }
  EXPECT_EQ(errors, (std::vector<DWORD>{0, 2, 0, 8, 0, 0}));
  EXPECT_EQ(took, (std::vector<sim::Ms>{0, 0, 0, 0, 300, 0}));
}

TEST_F(FaultAim, ADelayAndAFailureOfTheSameCallBothApply) {
  // The first plan has no aim and covers all creates, while the second is aimed at one name. The
  // call matches both, so it takes 200 ms and then fails.
  w.InjectFault("CreateEventA", sim::FaultSpec{sim::FaultSpec::When::Always, 1, false, 0, 200});
  w.InjectFault("CreateEventA:Global\\X", Failing(sim::FaultSpec::When::Once, 1450));
  sim::Ms before = w.Now();
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\X"), nullptr);
  EXPECT_EQ(GetLastError(), 1450u);
  EXPECT_EQ(w.Now() - before, 200u);
}

TEST_F(FaultAim, ANameThatIsNoOutsideCallIsRefused) {
  // The part before the colon must be the exact name of a call: "CreateEvent" is refused where
  // "CreateEventA" would be accepted, so a misspelt plan cannot pass unnoticed.
  for (const char* name : {"RegOpenKeyA", "CreateEvent:Global\\X", "", "WifiGetScanlist2"})
    EXPECT_THROW(w.InjectFault(name, Failing(sim::FaultSpec::When::Once, 5)), std::invalid_argument) << name;
  // Known calls are accepted with or without an aim after the colon.
  for (const char* name : {"RegOpenKeyExA", "WaitForSingleObject:Global\\X", "WifiGetScanList:1", "WlanOpenHandle"})
    EXPECT_TRUE(sim::IsKnownFaultCall(name)) << name;
}

}  // namespace
