// Sv7ZOroS.dll under Wine in real time: loaded as its host loads it, started, stopped,
// started again, unloaded and loaded again; the named objects it offers to the rest of the
// suite carry an explicit access list.
#include "include/Sv7ZOroS.h"
#include "platform/Kernel.h"

#include "ModuleLibrary.h"
#include "NativeProbe.h"

#include <gtest/gtest.h>

#include <vector>

using win32test::AccessEntry;
using win32test::ModuleLibrary;

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

constexpr const char* kXpRegMonDoneEvent = "Global\\VARNEL_XP_REG_MON_DONE_EVENT";
constexpr DWORD kEventAllAccess = 0x001F0003;

TEST(Win32Module, RunStopAndRunAgainInOneProcess) {
  ModuleLibrary module;
  ASSERT_TRUE(module.Loaded());
  for (int round = 1; round <= 2; ++round) {
    EXPECT_EQ(module.Run(), 1) << "start-up did not end in time, round " << round;
    EXPECT_EQ(module.Stop(), 1) << "the main thread did not end in time, round " << round;
  }
}

TEST(Win32Module, UnloadAndLoadAgainStartsFresh) {
  {
    ModuleLibrary first;
    ASSERT_TRUE(first.Loaded());
    EXPECT_EQ(first.Run(), 1);
    EXPECT_EQ(first.Stop(), 1);
  }
  ModuleLibrary second;
  ASSERT_TRUE(second.Loaded());
  EXPECT_EQ(second.Run(), 1);
  EXPECT_EQ(second.Stop(), 1);
}

// Other processes of every session wait on this event: it carries an explicit access list
// (SYSTEM and Administrators everything, interactive users only waiting), never a null one.
TEST(Win32Module, XpMonitorDoneEventHasAnExplicitAccessList) {
  ModuleLibrary module;
  ASSERT_TRUE(module.Loaded());
  ASSERT_EQ(module.Run(), 1);
  const auto list = win32test::EventAccessList(kXpRegMonDoneEvent);
  ASSERT_TRUE(list.has_value()) << "the event does not exist or its security cannot be read";
  EXPECT_TRUE(list->present);
  EXPECT_FALSE(list->null);
  EXPECT_EQ(list->entries, (std::vector<AccessEntry>{
                               {"A", "SY", kEventAllAccess}, {"A", "BA", kEventAllAccess}, {"A", "AU", SYNCHRONIZE}}));
  EXPECT_TRUE(win32test::CanOpenEvent(kXpRegMonDoneEvent, SYNCHRONIZE));
  EXPECT_EQ(module.Stop(), 1);
}

}  // namespace
