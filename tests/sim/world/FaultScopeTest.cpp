// Faults aimed at one thread or a window of virtual time.
#include <string>
#include <vector>

#include "WorldFixture.h"

using namespace plat;

namespace {

bool CreateFails() {
  HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (h == nullptr) return true;
  CloseHandle(h);
  return false;
}

}  // namespace

TEST_F(BareWorldTest, AFaultScopedToAThreadHitsOnlyThatThreadsCalls) {
  w.InjectFault("CreateEventA", sim::FaultSpec{sim::FaultSpec::When::Nth, 2, true, 5, 0},
                sim::FaultScope{"worker", 0, std::nullopt});
  std::vector<bool> worker;
  EXPECT_FALSE(CreateFails());
  EXPECT_FALSE(CreateFails()) << "the test's calls are not counted";
  w.SpawnThread("worker", [&] {
    for (int i = 0; i < 3; ++i) worker.push_back(CreateFails());
  });
  w.RunUntilIdle();
  EXPECT_EQ(worker, (std::vector<bool>{false, true, false})) << "the worker's second call";
  EXPECT_FALSE(CreateFails());
}

TEST_F(BareWorldTest, AFaultScopedToATimeWindowHitsOnlyCallsInsideIt) {
  w.InjectFault("CreateEventA", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 5, 0},
                sim::FaultScope{"", 1000, 2000});
  std::vector<bool> seen;
  for (sim::Ms at : {0u, 999u, 1000u, 1500u, 2000u, 2001u}) {
    w.RunFor(at - w.Now());
    seen.push_back(CreateFails());
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true, true, false}));
}
