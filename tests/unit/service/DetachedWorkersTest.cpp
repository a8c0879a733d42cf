// Workers the service keeps until their threads have ended: a clean-up whose thread is
// terminated while it destroys one (a handle close that answers late) leaves no half-destroyed
// worker behind for the next clean-up to destroy again.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Kernel.h"
#include "platform/ModuleHooks.h"
#include "runtime/KestoThread.h"
#include "service/Module.h"
#include "service/ServiceModule.h"
#include "support/ModuleFixture.h"

namespace zoro {
namespace {

class DetachedWorkers : public testsupport::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    plat::OnModuleLoad();
  }
  void TearDown() override {
    World().ClearFaults();
    LoadModuleParts();
    WorldTest::TearDown();
  }
};

// A worker with state of its own beyond the base, as the immediate connection's is.
class CWorkerWithState : public CKestoThread {
 public:
  char m_state[40] = {};
};

plat::DWORD EndAtOnce(void* context) {
  static_cast<CKestoThread*>(context)->SignalFinished();
  return 0;
}

plat::DWORD Reap(void*) {
  if (CServiceModule* module = ServiceModuleObject()) module->ReapDetachedWorkers();
  return 0;
}

TEST_F(DetachedWorkers, ACleanUpTerminatedWhileItDestroysOneLeavesItOutOfTheList) {
  CServiceModule* module = ServiceModuleObject();
  ASSERT_NE(module, nullptr);
  auto worker = std::make_unique<CWorkerWithState>();
  ASSERT_NE(worker->Start(&EndAtOnce, worker.get(), 0, plat::FALSE), nullptr);
  World().RunFor(100);
  ASSERT_EQ(plat::WaitForSingleObject(worker->Thread(), 0), plat::WAIT_OBJECT_0);
  module->Detach(std::move(worker));

  sim::FaultSpec late;
  late.when = sim::FaultSpec::When::Always;
  late.fail = false;
  late.delayMs = 6000;
  World().InjectFault("CloseHandle", late);
  const plat::HANDLE reaper = plat::CreateThread(nullptr, 0, &Reap, nullptr, 0, nullptr);
  ASSERT_NE(reaper, nullptr);
  World().RunFor(1000);  // inside the worker's destructor, closing its first handle
  ASSERT_NE(plat::TerminateThread(reaper, 1), 0);
  World().RunFor(100);
  World().ClearFaults();
  EXPECT_EQ(plat::WaitForSingleObject(reaper, 0), plat::WAIT_OBJECT_0);
  plat::CloseHandle(reaper);

  // The next clean-up finds nothing to destroy.
  module->ReapDetachedWorkers();
  EXPECT_FALSE(module->WorkersMayStillRun());
}

}  // namespace
}  // namespace zoro
