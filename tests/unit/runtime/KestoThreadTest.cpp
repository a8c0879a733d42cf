// The worker thread object: start with and without the start signal, stop, destruction.
#include <atomic>
#include <memory>
#include <string>

#include "platform/Kernel.h"
#include "runtime/KestoThread.h"
#include "support/ModuleFixture.h"

namespace {

using zoro::CKestoThread;

// What a test thread procedure does; the procedure gets this as its context.
struct Script {
  // Must be set before Start, because the procedure dereferences it. It does not own the object,
  // which a test may destroy while the procedure still runs.
  CKestoThread* worker = nullptr;
  bool signalStarted = true;
  sim::Ms workMs = 0;  // after the start signal, before finishing
  bool waitForStopRequest = false;
  bool signalFinished = true;
  // Atomic because the worker thread increments it while the test thread reads it.
  std::atomic<int> runs{0};
};

// The steps run in a fixed order, so with waitForStopRequest set, workMs counts from the stop
// request and the finished signal comes that long after it. Steps that use the worker need the
// object alive: a script whose worker is destroyed early must have signalFinished off.
plat::DWORD ScriptedProc(void* context) {
  auto* script = static_cast<Script*>(context);
  script->runs++;
  if (script->signalStarted) script->worker->SignalStarted();
  if (script->waitForStopRequest) plat::WaitForSingleObject(script->worker->StopRequestEvent(), plat::INFINITE);
  if (script->workMs != 0) plat::Sleep(static_cast<plat::DWORD>(script->workMs));
  if (script->signalFinished) script->worker->SignalFinished();
  return 7;
}

class KestoThreadTest : public testsupport::WorldTest {};

TEST_F(KestoThreadTest, StartWaitsForTheStartSignalOnly) {
  Script script;
  auto worker = std::make_unique<CKestoThread>();
  script.worker = worker.get();
  script.workMs = 60000;  // then it signals its end through the object its owner deleted
  const sim::Ms t0 = sim::W().Now();
  plat::HANDLE thread = worker->Start(&ScriptedProc, &script, 0, plat::TRUE);
  EXPECT_NE(thread, nullptr);
  EXPECT_EQ(thread, worker->Thread());
  EXPECT_NE(worker->m_dwThreadId, 0u);
  EXPECT_EQ(sim::W().Now(), t0);
  EXPECT_EQ(plat::WaitForSingleObject(worker->StartedEvent(), 0), plat::WAIT_OBJECT_0);
  EXPECT_EQ(plat::WaitForSingleObject(worker->FinishedEvent(), 0), plat::WAIT_TIMEOUT);
  worker.reset();  // waits up to 2000 ms; the thread is still at work
  EXPECT_EQ(sim::W().Now(), t0 + 2000);
  sim::W().RunFor(60000);
  EXPECT_EQ(script.runs, 1);
}

// A procedure that keeps its finished event past its object's destruction, still at work; it
// then ends as every procedure does, through its object.
plat::HANDLE g_finishedCopy = nullptr;
// Starts as neither TRUE nor FALSE, so a procedure that never reached SetEvent can be told from
// one whose call failed.
plat::BOOL g_lateSignal = -1;

plat::DWORD LateFinisher(void* context) {
  auto* worker = static_cast<CKestoThread*>(context);
  g_finishedCopy = worker->FinishedEvent();
  worker->SignalStarted();
  plat::Sleep(60000);
  g_lateSignal = plat::SetEvent(g_finishedCopy);
  worker->SignalFinished();
  return 0;
}

TEST_F(KestoThreadTest, DestroyingAnObjectWhoseThreadStillRunsLeavesItsEventsOpen) {
  const std::size_t handlesBefore = World().OpenHandleCount();
  auto worker = std::make_unique<CKestoThread>();
  worker->Start(&LateFinisher, worker.get(), 0, plat::TRUE);
  worker.reset();  // the thread is still at work after the 2000 ms
  sim::W().RunFor(60000);
  // Its finished event was not closed under it: signalling it still works.
  EXPECT_EQ(g_lateSignal, plat::TRUE);
  // Once the procedure has ended, the object and all it owned are gone: nothing is left open.
  EXPECT_EQ(World().OpenHandleCount(), handlesBefore);
}

// A worker of a class of its own, held through its base as the immediate-connection worker
// is, whose procedure reads its own fields and signals its end through its object to the end.
struct NamedWorker final : CKestoThread {
  std::string m_strProfileName = std::string(64, 'p');  // on the heap, beyond the short-string buffer
};
std::string g_lateName;

plat::DWORD LateFinisherThroughItsObject(void* context) {
  auto* worker = static_cast<NamedWorker*>(context);
  worker->SignalStarted();
  plat::Sleep(60000);
  g_lateName = worker->m_strProfileName;
  worker->SignalFinished();
  return 0;
}

// Whoever deletes a worker whose procedure still runs must not free what the procedure reaches
// through its context: the object outlives its deletion until the procedure's last
// SignalFinished, and is freed then, its handles with it.
TEST_F(KestoThreadTest, DestroyingAnObjectWhoseThreadStillRunsLetsItSignalThroughTheObject) {
  const std::size_t handlesBefore = World().OpenHandleCount();
  auto named = std::make_unique<NamedWorker>();
  NamedWorker* context = named.get();
  std::unique_ptr<CKestoThread> worker = std::move(named);
  worker->Start(&LateFinisherThroughItsObject, context, 0, plat::TRUE);
  // A handle of the test's own to the finished event, to look at it afterwards.
  plat::HANDLE finished = nullptr;
  ASSERT_TRUE(plat::DuplicateHandle(plat::GetCurrentProcess(), worker->FinishedEvent(), plat::GetCurrentProcess(),
                                    &finished, 0, plat::FALSE, plat::DUPLICATE_SAME_ACCESS));
  const sim::Ms t0 = sim::W().Now();
  worker.reset();  // the thread is still at work after the 2000 ms
  EXPECT_EQ(sim::W().Now(), t0 + 2000);
  EXPECT_EQ(plat::WaitForSingleObject(finished, 0), plat::WAIT_TIMEOUT);
  sim::W().RunFor(60000);
  EXPECT_EQ(g_lateName, std::string(64, 'p'));
  EXPECT_EQ(plat::WaitForSingleObject(finished, 0), plat::WAIT_OBJECT_0) << "the late finished signal arrived";
  plat::CloseHandle(finished);
  EXPECT_EQ(World().OpenHandleCount(), handlesBefore) << "the object was freed with what it owned";
}

TEST_F(KestoThreadTest, StartReturnsAfter1000MsWhenTheProcedureNeverSignalsStarted) {
  Script script;
  CKestoThread worker;
  script.worker = &worker;
  script.signalStarted = false;
  // Keeps the thread alive until Stop, so that polling its handle below gives WAIT_TIMEOUT.
  script.waitForStopRequest = true;
  const sim::Ms t0 = sim::W().Now();
  plat::HANDLE thread = worker.Start(&ScriptedProc, &script, 0, plat::TRUE);
  EXPECT_EQ(sim::W().Now(), t0 + 1000);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(plat::WaitForSingleObject(thread, 0), plat::WAIT_TIMEOUT);  // still running
  worker.Stop(5000);
  EXPECT_EQ(sim::W().Now(), t0 + 1000);  // the stop request ended it at once
  // The finished signal comes before the procedure returns, while the thread handle is signalled
  // only once the thread has ended, so the thread needs this chance to run out.
  sim::W().RunUntilIdle();
  EXPECT_EQ(plat::WaitForSingleObject(thread, 0), plat::WAIT_OBJECT_0);
}

TEST_F(KestoThreadTest, StartWithoutWaitingReturnsAtOnce) {
  Script script;
  CKestoThread worker;
  script.worker = &worker;
  // Without a start signal a waiting Start would take 1000 ms, so an unchanged clock proves that
  // it did not wait.
  script.signalStarted = false;
  const sim::Ms t0 = sim::W().Now();
  EXPECT_NE(worker.Start(&ScriptedProc, &script, plat::THREAD_PRIORITY_HIGHEST, plat::FALSE), nullptr);
  EXPECT_EQ(sim::W().Now(), t0);
  sim::W().RunUntilIdle();
  EXPECT_EQ(script.runs, 1);
}

TEST_F(KestoThreadTest, StopWaitsForTheFinishedSignalUpToItsTimeOut) {
  Script script;
  CKestoThread worker;
  script.worker = &worker;
  script.waitForStopRequest = true;
  script.workMs = 300;
  worker.Start(&ScriptedProc, &script, 0, plat::TRUE);
  sim::Ms t0 = sim::W().Now();
  worker.Stop(5000);
  // The stop request releases the procedure, which works 300 ms and then signals, well within the
  // 5000 ms allowed.
  EXPECT_EQ(sim::W().Now(), t0 + 300);

  // A procedure that never finishes is waited for, not killed.
  Script stuck;
  CKestoThread other;
  stuck.worker = &other;
  stuck.signalFinished = false;
  stuck.waitForStopRequest = true;
  stuck.workMs = 100000;
  other.Start(&ScriptedProc, &stuck, 0, plat::TRUE);
  t0 = sim::W().Now();
  other.Stop(5000);
  EXPECT_EQ(sim::W().Now(), t0 + 5000);
  EXPECT_EQ(plat::WaitForSingleObject(other.Thread(), 0), plat::WAIT_TIMEOUT);
  // The work began at the stop request and ends at t0 + 100000. The clock is at t0 + 5000, so this
  // run goes past that end.
  sim::W().RunFor(100000);
  EXPECT_EQ(plat::WaitForSingleObject(other.Thread(), 0), plat::WAIT_OBJECT_0);
}

TEST_F(KestoThreadTest, DestroyingReturnsAsSoonAsTheWorkerFinishes) {
  Script script;
  auto worker = std::make_unique<CKestoThread>();
  script.worker = worker.get();
  script.waitForStopRequest = true;
  script.workMs = 700;
  worker->Start(&ScriptedProc, &script, 0, plat::TRUE);
  const sim::Ms t0 = sim::W().Now();
  // Nobody calls Stop here, so the destructor itself must request the stop that the script waits
  // for. Its wait ends at 700 ms, before the 2000 ms limit.
  worker.reset();
  EXPECT_EQ(sim::W().Now(), t0 + 700);
}

TEST_F(KestoThreadTest, DestroyingANeverStartedObjectReturnsAtOnce) {
  const sim::Ms t0 = sim::W().Now();
  { CKestoThread worker; }
  EXPECT_EQ(sim::W().Now(), t0);
}

TEST_F(KestoThreadTest, ARestartBeginsWithClearEvents) {
  Script script;
  CKestoThread worker;
  script.worker = &worker;
  worker.Start(&ScriptedProc, &script, 0, plat::TRUE);
  sim::W().RunUntilIdle();
  // The first run has to leave the finished event set, or the checks after the restart would prove
  // nothing.
  ASSERT_EQ(plat::WaitForSingleObject(worker.FinishedEvent(), 0), plat::WAIT_OBJECT_0);

  Script second;
  second.worker = &worker;
  // This script gives no start signal and blocks before its finished signal, so the events polled
  // below are as Start left them.
  second.signalStarted = false;
  second.waitForStopRequest = true;
  worker.Start(&ScriptedProc, &second, 0, plat::FALSE);
  EXPECT_EQ(plat::WaitForSingleObject(worker.StartedEvent(), 0), plat::WAIT_TIMEOUT);
  EXPECT_EQ(plat::WaitForSingleObject(worker.FinishedEvent(), 0), plat::WAIT_TIMEOUT);
  EXPECT_EQ(plat::WaitForSingleObject(worker.StopRequestEvent(), 0), plat::WAIT_TIMEOUT);
  worker.Stop(1000);
  EXPECT_EQ(second.runs, 1);
}

TEST_F(KestoThreadTest, AThreadThatCannotBeCreatedGivesNoHandleAfterTheStartWait) {
  sim::W().InjectFault("CreateThread", sim::FaultSpec{});
  Script script;
  CKestoThread worker;
  script.worker = &worker;
  const sim::Ms t0 = sim::W().Now();
  EXPECT_EQ(worker.Start(&ScriptedProc, &script, 0, plat::TRUE), nullptr);
  // No thread exists to give the start signal, yet Start still waits its full 1000 ms before
  // returning null.
  EXPECT_EQ(sim::W().Now(), t0 + 1000);
  EXPECT_EQ(worker.m_dwThreadId, 0u);
  EXPECT_EQ(script.runs, 0);
}

}  // namespace
