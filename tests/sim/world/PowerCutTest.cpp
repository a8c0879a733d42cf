// The end of the service process: an aimed cut keeps exactly the writes before it, and a
// cut stops every thread of the service where it is and takes its objects with it.
#include <atomic>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "platform/Registry.h"
#include "sim/world/NativeWlanService.h"
#include "sim/world/RegHandles.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"

using namespace plat;

namespace {

constexpr const char* kKey = "SOFTWARE\\PowerCut";
const std::string kPath = std::string("HKLM\\") + kKey;

// Seven writes on a thread of the service: the key (1), A (2), the subkey (3), Sub\B (4),
// C (5), a profile written to the suite store (6), D (7).
struct Writer {
  std::atomic<bool> finished{false};
  static void Set(HKEY key, const char* name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  void Run() {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    Set(key, "A", 1);
    HKEY sub = nullptr;
    RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    Set(sub, "B", 2);
    RegCloseKey(sub);
    Set(key, "C", 3);
    if (sim::W().Wifi().BeforeStoreWrite(sim::ProfileStoreId::Suite, "Home")) {
      sim::WifiProfile profile;
      profile.name = "Home";
      sim::W().Wifi().PutProfile(sim::ProfileStoreId::Suite, profile);
    }
    Set(key, "D", 4);
    RegCloseKey(key);
    finished = true;
  }
};

struct AimCase {
  const char* name;
  sim::World::PowerCutAim aim;
  std::vector<const char*> kept;  // of "key", "A", "Sub", "B", "C", "Home", "D"
};

class AimedPowerCut : public BareWorldTest, public ::testing::WithParamInterface<AimCase> {};

TEST_P(AimedPowerCut, KeepsExactlyTheWritesBeforeIt) {
  const AimCase& c = GetParam();
  int cuts = 0;
  w.SetPowerCutObserver([&cuts] { ++cuts; });
  w.AimPowerCut(c.aim);
  Writer writer;
  w.SpawnThread("writer", [&writer] { writer.Run(); });
  w.RunUntilIdle();

  EXPECT_FALSE(writer.finished) << "the writer ran on after the cut";
  EXPECT_EQ(cuts, 1);
  std::vector<std::string> kept;
  sim::Registry& reg = w.Reg();
  if (reg.KeyExists(kPath)) kept.emplace_back("key");
  for (const char* v : {"A"})
    if (reg.ValueExists(kPath, v)) kept.emplace_back(v);
  if (reg.KeyExists(kPath + "\\Sub")) kept.emplace_back("Sub");
  if (reg.ValueExists(kPath + "\\Sub", "B")) kept.emplace_back("B");
  if (reg.ValueExists(kPath, "C")) kept.emplace_back("C");
  if (w.Wifi().ProfileRecord(sim::ProfileStoreId::Suite, "Home")) kept.emplace_back("Home");
  if (reg.ValueExists(kPath, "D")) kept.emplace_back("D");
  EXPECT_EQ(kept, std::vector<std::string>(c.kept.begin(), c.kept.end()));
  // The writer's open keys went with its process.
  EXPECT_EQ(reg.Handles().OpenCount(), 0u);
  EXPECT_TRUE(w.VerifierReports().empty());
  EXPECT_EQ(w.CutWrite().empty(), false);
}

INSTANTIATE_TEST_SUITE_P(
    Aims, AimedPowerCut,
    ::testing::Values(AimCase{"First", {1, "", ""}, {}}, AimCase{"Fourth", {4, "", ""}, {"key", "A", "Sub"}},
                      AimCase{"Last", {7, "", ""}, {"key", "A", "Sub", "B", "C", "Home"}},
                      AimCase{
                          "FirstUnderTheSubkey", {1, "HKEY_LOCAL_MACHINE\\SOFTWARE\\PowerCut\\Sub", ""}, {"key", "A"}},
                      AimCase{"SecondUnderTheSubkey", {2, "HKLM\\software\\powercut\\sub\\", ""}, {"key", "A", "Sub"}},
                      AimCase{"FirstToTheSuiteStore", {1, "", "suite"}, {"key", "A", "Sub", "B", "C"}},
                      AimCase{"FifthToTheRegistry", {5, "", "registry"}, {"key", "A", "Sub", "B"}}),
    [](const ::testing::TestParamInfo<AimCase>& p) { return std::string(p.param.name); });

TEST_F(BareWorldTest, WritesAreCountedWithoutAnAimAndAHostWriteIsRefusedNotStopped) {
  Writer writer;
  w.SpawnThread("writer", [&writer] { writer.Run(); });
  w.RunUntilIdle();
  EXPECT_TRUE(writer.finished);
  EXPECT_EQ(w.Writes(), 7u);
  // Writing again changes no key and counts only the values.
  w.AimPowerCut(sim::World::PowerCutAim{1, "", ""});
  EXPECT_FALSE(w.BeforeWrite("registry", kPath));
  EXPECT_TRUE(w.BeforeWrite("registry", kPath));  // the aim was spent
}

// HKCU\ in an aim stands for the same path in any user's hive.
TEST(PowerCutAim, CurrentUserPrefixMatchesEveryUsersHive) {
  const sim::World::PowerCutAim aim{1, "HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory", ""};
  using W = sim::World;
  EXPECT_TRUE(W::AimMatches(aim, "registry", "HKU\\S-1-5-21-1\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory\\NDP0"));
  EXPECT_TRUE(W::AimMatches(aim, "registry", "HKU\\S-1-5-21-1\\software\\varnel\\wireless\\connectionhistory"));
  EXPECT_FALSE(W::AimMatches(aim, "registry", "HKU\\S-1-5-21-1\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistoryOld"));
  EXPECT_FALSE(W::AimMatches(aim, "registry", "HKLM\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory"));
  EXPECT_FALSE(W::AimMatches(aim, "suite", "ConnectionHistory"));
}

struct Waiter {
  CRITICAL_SECTION cs;
  std::atomic<bool> woke{false};
  HANDLE event = nullptr;
};

DWORD HoldAndWait(void* p) {
  auto* s = static_cast<Waiter*>(p);
  EnterCriticalSection(&s->cs);
  s->event = CreateEventA(nullptr, TRUE, FALSE, "Local\\PowerCutTest");
  WaitForSingleObject(s->event, INFINITE);
  s->woke = true;
  LeaveCriticalSection(&s->cs);
  return 0;
}

TEST_F(BareWorldTest, ACutStopsTheServicesThreadsAndTakesItsObjects) {
  Waiter s;
  InitializeCriticalSection(&s.cs);
  HANDLE thread = CreateThread(nullptr, 0, HoldAndWait, &s, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  w.RunFor(1000);
  ASSERT_TRUE(w.NamedObjectExists("Local\\PowerCutTest"));
  const std::uint64_t ended = sim::World::EndedProcesses();
  // What other services keep for the process: a vendor callback, a profile manager
  // bracket, a native WLAN client handle.
  ASSERT_EQ(w.Wifi().RegisterEventCallback([](const vendor::VendorEvent*, std::uint64_t) {}, 7), 0u);
  w.Wifi().OpenProfMgr(w.CurrentThreadId());
  sim::NativeWlan().OpenHandle();

  w.PowerCut();
  w.RunFor(1000);
  EXPECT_EQ(sim::World::EndedProcesses(), ended + 1);
  EXPECT_EQ(w.Wifi().EventCallbackCount(), 0u);
  EXPECT_EQ(w.Wifi().OpenProfMgrSessions(), 0u);
  EXPECT_EQ(sim::NativeWlan().OpenHandles(), 0u);
  EXPECT_FALSE(w.NamedObjectExists("Local\\PowerCutTest"));
  EXPECT_FALSE(w.SetNamedEvent("Local\\PowerCutTest"));
  EXPECT_FALSE(s.woke);
  // A thread that held a section when its process ended is no misuse.
  EXPECT_TRUE(w.VerifierReports().empty());
  // The new process starts with none of the old one's handles or names.
  HANDLE again = CreateEventA(nullptr, TRUE, FALSE, "Local\\PowerCutTest");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(CloseHandle(again), TRUE);
}

}  // namespace

namespace {

// A recursive delete is no single write: its keys go one by one, deepest first.
TEST_F(BareWorldTest, ACutInsideATreeDeleteLeavesTheKeysNotYetDeleted) {
  sim::Registry& reg = w.Reg();
  reg.SetDword(kPath + "\\One\\Leaf", "v", 1);
  reg.SetDword(kPath + "\\Two", "v", 2);
  w.AimPowerCut(sim::World::PowerCutAim{2, "", ""});
  std::atomic<bool> returned{false};
  w.SpawnThread("deleter", [&returned] {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKey);
    returned = true;
  });
  w.RunUntilIdle();
  EXPECT_FALSE(returned);
  EXPECT_FALSE(reg.KeyExists(kPath + "\\One\\Leaf"));
  EXPECT_TRUE(reg.KeyExists(kPath + "\\One"));
  EXPECT_TRUE(reg.ValueExists(kPath + "\\Two", "v"));
}

}  // namespace

namespace {

// A world worker planned in the same turn as the cut, before its thread ever ran, is the
// world's, not the service's: its actions still run.
TEST_F(BareWorldTest, AWorkerStartedJustBeforeTheCutGoesOn) {
  std::atomic<bool> ran{false};
  w.Schedule(
      500, [&ran] { ran = true; }, "fresh-worker");
  w.PowerCut();
  w.RunFor(1000);
  EXPECT_TRUE(ran);
}

}  // namespace

namespace {

// A party outside the service keeps its action even when the cut comes in the middle of it.
TEST_F(BareWorldTest, AWorkerOutsideTheServiceIsNotStoppedInTheMiddleOfAnAction) {
  std::atomic<int> steps{0};
  w.SetOutsideService("suite");
  w.Schedule(
      0,
      [&steps] {
        ++steps;
        sim::W().Sleep(100);  // the cut comes meanwhile
        ++steps;
      },
      "suite");
  w.Schedule(
      0,
      [&steps] {
        ++steps;
        sim::W().Sleep(100);
        ++steps;
      },
      "host-call");
  w.RunFor(50);
  w.PowerCut();
  w.RunFor(1000);
  EXPECT_EQ(steps, 3);  // both started, only the suite's finished
}

}  // namespace
