// Faults aimed at one thread or a window of virtual time.
#include <string>
#include <vector>

#include "WorldFixture.h"

using namespace plat;

TEST_F(BareWorldTest, AFaultScopedToAThreadHitsOnlyThatThreadsCalls) {
  // The count covers only calls inside the scope. The test makes two calls before the worker
  // starts, yet it is the worker's own second call that fails.
  w.InjectFault("CreateEventA", sim::FaultSpec{sim::FaultSpec::When::Nth, 2, true, 5, 0},
                sim::FaultScope{"worker", 0, std::nullopt});
  std::vector<bool> worker;
  EXPECT_FALSE(CreateEventFails());
  EXPECT_FALSE(CreateEventFails()) << "the test's calls are not counted";
  w.SpawnThread("worker", [&] {
    for (int i = 0; i < 3; ++i) worker.push_back(CreateEventFails());
  });
  w.RunUntilIdle();
  EXPECT_EQ(worker, (std::vector<bool>{false, true, false})) << "the worker's second call";
  EXPECT_FALSE(CreateEventFails());
}

TEST_F(BareWorldTest, AFaultScopedToATimeWindowHitsOnlyCallsInsideIt) {
  w.InjectFault("CreateEventA", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 5, 0},
                sim::FaultScope{"", 1000, 2000});
  std::vector<bool> seen;
  for (sim::Ms at : {0u, 999u, 1000u, 1500u, 2000u, 2001u}) {
    // Advances by the difference to the current time, so the times must stay in ascending order.
    w.RunFor(at - w.Now());
    seen.push_back(CreateEventFails());
  }
  // Both ends of the window belong to it: calls at 1000 and 2000 fail, those at 999 and 2001 do
  // not.
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true, true, false}));
}
