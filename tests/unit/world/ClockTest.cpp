/*
 * A wait that times out after 5000 ms moves the world's clock by exactly that much, while under
 * two seconds of real time pass.
 */
#include <chrono>

#include "WorldFixture.h"

using namespace plat;

TEST_F(WorldTest, AWaitTimeOutTakesVirtualTimeOnly) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_TIMEOUT);
  EXPECT_EQ(w.Now(), 5000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  CloseHandle(event);
}
