// Two faults of the world itself, found by a sweep of faults over the scenario suite.
#include <atomic>
#include <thread>

#include "WorldFixture.h"
#include "sim/world/Wireless.h"

using namespace plat;

namespace {
std::atomic<int> s_callbacksDone{0};
void SlowCallback(const vendor::VendorEvent*, std::uint64_t) {
  Sleep(500);  // waits for virtual time inside the delivery
  ++s_callbacksDone;
}
}  // namespace

// Unregistering waits for a delivery in progress as a wait the world knows of, so that the
// callback's own wait for virtual time can end (it used to wait on a lock the world could
// not see: every known thread stuck for good).
TEST_F(BareWorldTest, UnregisteringAVendorCallbackWaitsForASlowDeliveryWhileTimeMoves) {
  s_callbacksDone = 0;
  sim::Wireless& wifi = w.Wifi();
  ASSERT_EQ(wifi.RegisterEventCallback(SlowCallback, 0), 0u);
  wifi.RaiseEvent(0x452);
  w.RunUntilIdle();  // the vendor thread is inside the callback, asleep
  ASSERT_EQ(s_callbacksDone, 0);
  EXPECT_EQ(wifi.UnregisterEventCallback(SlowCallback), 0u);
  EXPECT_EQ(s_callbacksDone, 1);
  EXPECT_EQ(w.Now(), 500u);
  EXPECT_NE(wifi.UnregisterEventCallback(SlowCallback), 0u);  // gone
}

// A world call made after the calling thread's own world record was let go of at thread
// exit (the module's unload hook at process exit, a thread-local's destructor) runs as a
// driver of its own instead of reading the freed record.
TEST_F(BareWorldTest, AWorldCallAfterTheThreadsWorldRecordIsGoneStillWorks) {
  struct CallsAtExit {
    std::atomic<std::uint64_t>* seen;
    ~CallsAtExit() { *seen = GetTickCount64(); }
  };
  std::atomic<std::uint64_t> seen{0};
  w.DetachDriver();
  std::thread host([&seen] {
    thread_local CallsAtExit atExit{&seen};  // made before the thread's first world call: destroyed after its record
    (void)atExit.seen;
    GetTickCount64();
  });
  host.join();  // outside the world: the other thread's calls have the turn
  w.AttachDriver("test");
  EXPECT_EQ(seen.load(), sim::World::kDefaultTickBase + w.Now());
}
