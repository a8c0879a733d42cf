// The scoped owner template: what it holds is given back once, and the shared forms hand a
// value to one taker only.
#include <gtest/gtest.h>

#include <vector>

#include "base/ScopedHandle.h"

namespace {

// Records every value it is asked to give back; 0 is "none", and so is 99.
std::vector<int> g_closed;
struct CountingTraits {
  using Type = int;
  static Type Invalid() noexcept { return 0; }
  static bool IsValid(Type value) noexcept { return value != 0 && value != 99; }
  static void Close(Type value) noexcept { g_closed.push_back(value); }
};
using Owner = zoro::ScopedHandle<CountingTraits>;

TEST(ScopedHandleTest, GivesBackWhatItHoldsExactlyOnce) {
  g_closed.clear();
  {
    Owner a(1);
    Owner b(std::move(a));  // moved: only b gives 1 back
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), 1);
    Owner c(2);
    c = std::move(b);  // c gives 2 back at once and now holds 1
    EXPECT_EQ(g_closed, (std::vector<int>{2}));
    *c.Put() = 3;  // Put gives back what was held first
    EXPECT_EQ(g_closed, (std::vector<int>{2, 1}));
    Owner d(4);
    const int handedOver = d.Release();  // the caller's now: never given back here
    EXPECT_EQ(handedOver, 4);
    Owner none(99);  // a value that means none is never given back
    c.Reset(5);
    EXPECT_EQ(g_closed, (std::vector<int>{2, 1, 3}));
  }
  EXPECT_EQ(g_closed, (std::vector<int>{2, 1, 3, 5}));
}

TEST(ScopedHandleTest, ASharedTakeGivesTheValueToOneTakerOnly) {
  g_closed.clear();
  Owner shared(7);
  EXPECT_EQ(shared.GetShared(), 7);
  const int first = shared.ReleaseShared();
  const int second = shared.ReleaseShared();
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 0) << "a second taker finds none";
  shared.Reset(8);
  shared.ResetShared(9);  // 8 is given back, 9 held
  EXPECT_EQ(shared.GetShared(), 9);
  shared.ResetShared();
  shared.ResetShared();
  EXPECT_EQ(g_closed, (std::vector<int>{8, 9}));
}

TEST(ScopedHandleTest, OnlyAnEmptyOwnerTakesOverAValueMadeElsewhere) {
  g_closed.clear();
  {
    Owner kept;
    Owner first(3);
    Owner second(4);
    EXPECT_TRUE(kept.SetSharedIfNone(first));
    EXPECT_FALSE(first) << "taken over";
    EXPECT_FALSE(kept.SetSharedIfNone(second)) << "the owner already holds one";
    EXPECT_EQ(second.Get(), 4) << "the loser keeps its own, to give it back";
    EXPECT_EQ(kept.GetShared(), 3);
  }
  EXPECT_EQ(g_closed, (std::vector<int>{4, 3}));
}

}  // namespace
