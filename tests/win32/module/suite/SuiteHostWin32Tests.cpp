// The stand-ins' Win32 host, which the Windows module tests stand on: the vendor thread's
// order and the fault plans.
#include "platform/Kernel.h"
#include "sim/suite/common/SuiteHost.h"
#include "sim/suite/win32/SuiteWorldWin32.h"
#include "sim/suite/win32/VendorThread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using sim::win32host::Fault;

TEST(Win32SuiteHost, VendorThreadRunsByDueTimeThenBySchedulingOrder) {
  std::mutex mutex;
  std::vector<std::string> ran;
  std::vector<std::uint32_t> threads;
  // Makes a task that records its name and the thread it runs on. The name is captured by value
  // because this lambda's parameter is gone when the task runs; the mutex and the lists are
  // captured by reference and must outlive every task.
  auto item = [&](const char* name) {
    return [&, name] {
      std::lock_guard<std::mutex> lock(mutex);
      ran.push_back(name);
      threads.push_back(plat::GetCurrentThreadId());
    };
  };
  plat::HANDLE done = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, nullptr);
  sim::suitehost::Schedule(60, item("late"));
  sim::suitehost::Schedule(0, item("first"));
  sim::suitehost::Schedule(0, item("second"));
  sim::suitehost::Schedule(20, item("middle"));
  // Has the same due time as "late" but is scheduled after it, so it has to run last and can
  // signal that the whole sequence is through.
  sim::suitehost::Schedule(60, [&, done] {
    item("late too")();
    plat::SetEvent(done);
  });
  ASSERT_EQ(plat::WaitForSingleObject(done, 5000), plat::WAIT_OBJECT_0);
  // The event is set from inside the last task, so that task may not have returned yet. The drain
  // comes before the lists are read without the lock.
  sim::win32host::DrainVendorThread();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "middle", "late", "late too"}));
  for (std::uint32_t tid : threads) EXPECT_EQ(tid, sim::win32host::VendorThreadId());
  EXPECT_NE(sim::win32host::VendorThreadId(), plat::GetCurrentThreadId());
  plat::CloseHandle(done);
}

struct FaultCase {
  const char* name;
  Fault fault;
  // An error code where the plan makes the call fail, nullopt where the call goes on normally.
  std::vector<std::optional<std::uint32_t>> answers;  // of four calls in a row
};

class Win32SuiteHostFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  // Cleared before and after each case, because plans live in the host and not in the fixture, and
  // an Always plan never runs out by itself.
  void SetUp() override { sim::win32host::ResetLogs(); }
  void TearDown() override { sim::win32host::ResetLogs(); }
};

TEST_P(Win32SuiteHostFaults, PlanDecidesWhichCallsFail) {
  const FaultCase& c = GetParam();
  sim::win32host::InjectFault("WifiGetAdapterList", c.fault);
  std::vector<std::optional<std::uint32_t>> answers;
  for (int i = 0; i < 4; ++i) answers.push_back(sim::suitehost::CheckFault("WifiGetAdapterList"));
  EXPECT_EQ(answers, c.answers);
  EXPECT_EQ(sim::suitehost::CheckFault("WifiOpenAdapter"), std::nullopt) << "another call is not planned";
}

const std::optional<std::uint32_t> ok;

// The second field of a Fault counts only for an Nth plan: with 3, calls one, two and four pass
// and call three gets 31. AnswerNormally matches every call, but its false flag keeps CheckFault
// from giving a code, so its 31 never shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Win32SuiteHostFaults,
    ::testing::Values(FaultCase{"Once", {Fault::When::Once, 1, true, 5, 0}, {5u, ok, ok, ok}},
                      FaultCase{"Always", {Fault::When::Always, 1, true, 87, 0}, {87u, 87u, 87u, 87u}},
                      FaultCase{"Third", {Fault::When::Nth, 3, true, 31, 0}, {ok, ok, 31u, ok}},
                      FaultCase{"AnswerNormally", {Fault::When::Always, 1, false, 31, 0}, {ok, ok, ok, ok}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Call one matches both plans: the specific one answers 1168 and is used up, while the general one
// counts it too. Call two is therefore the general plan's second and gets 31; call three, with
// another detail, is its third and gets nothing.
TEST(Win32SuiteHost, SpecificPlanWinsAndBothCountTheCall) {
  sim::win32host::ResetLogs();
  sim::win32host::InjectFault("WifiGetSettingDword:416", {Fault::When::Once, 1, true, 1168, 0});
  sim::win32host::InjectFault("WifiGetSettingDword", {Fault::When::Nth, 2, true, 31, 0});
  EXPECT_EQ(sim::suitehost::CheckFault("WifiGetSettingDword", "416"), 1168u);
  EXPECT_EQ(sim::suitehost::CheckFault("WifiGetSettingDword", "416"), 31u) << "the general plan counted call one";
  EXPECT_EQ(sim::suitehost::CheckFault("WifiGetSettingDword", "209"), std::nullopt);
  sim::win32host::ResetLogs();
}

}  // namespace
