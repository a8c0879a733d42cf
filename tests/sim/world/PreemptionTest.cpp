// Seeded preemption: at every world call the turn may pass to another ready thread.
#include <algorithm>
#include <string>
#include <vector>

#include "WorldFixture.h"

using namespace plat;

namespace {

// Two threads released together, each making a few world calls; the order of their steps
// is the schedule the world chose.
std::string Schedule(std::optional<std::uint64_t> seed) {
  sim::W().SetScheduleSeed(seed);
  sim::W().Reset();
  sim::W().AttachDriver("test");
  struct Shared {
    HANDLE go = nullptr;
    std::string steps;  // only one known thread runs at a time
  } shared;
  shared.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto body = [](void* p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    WaitForSingleObject(s->go, INFINITE);
    const char mark = GetCurrentThreadId() == 1004 ? 'a' : 'b';
    for (int i = 0; i < 8; ++i) {
      s->steps += mark;
      GetTickCount64();
    }
    return 0;
  };
  HANDLE a = CreateThread(nullptr, 0, body, &shared, 0, nullptr);
  HANDLE b = CreateThread(nullptr, 0, body, &shared, 0, nullptr);
  sim::W().RunUntilIdle();
  SetEvent(shared.go);
  HANDLE both[] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(shared.go);
  sim::W().SetScheduleSeed(std::nullopt);
  return shared.steps;
}

}  // namespace

TEST_F(BareWorldTest, WithoutASeedEachThreadKeepsTheTurnUntilItBlocksOrEnds) {
  EXPECT_EQ(Schedule(std::nullopt), "aaaaaaaabbbbbbbb");
}

TEST_F(BareWorldTest, ASeedInterleavesAtWorldCallsAndTheSameSeedGivesTheSameRun) {
  std::vector<std::string> runs;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    const std::string steps = Schedule(seed);
    EXPECT_EQ(Schedule(seed), steps) << "seed " << seed;
    EXPECT_EQ(std::count(steps.begin(), steps.end(), 'a'), 8) << steps;
    runs.push_back(steps);
  }
  std::sort(runs.begin(), runs.end());
  runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
  EXPECT_GE(runs.size(), 4u) << "six seeds should give several schedules";
}
