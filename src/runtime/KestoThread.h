// The worker thread object: one thread and its started / finished / stop-request events.
//
// The thread procedure's contract: it is handed the context given to Start and finds its
// object through it (or through the module). It calls SignalStarted once it is ready to
// serve, and SignalFinished as its very last step, after it has closed what it opened; a
// procedure that cannot start calls SignalFinished without SignalStarted. It ends as soon as
// it can once StopRequestEvent() is signalled (it waits on it beside its own events).
//
// Typical use:
//   DWORD Proc(void* context) {
//     auto* self = static_cast<CKestoThread*>(context);
//     ... open what it needs ...
//     self->SignalStarted();
//     while (WaitForSingleObject(self->StopRequestEvent(), ...) != WAIT_OBJECT_0) { ... }
//     ... close what it opened ...
//     self->SignalFinished();
//     return 0;
//   }
//   CKestoThread worker;
//   if (worker.Start(&Proc, &worker, 0, TRUE) == nullptr) { ... it did not start ... }
//   ...
//   worker.Stop(5000);  // the request, then up to 5 s for the finished event
//
// The object owns its thread handle and its three events. A procedure reaches its object
// until its SignalFinished, so an object deleted while its procedure still runs is not freed
// under it: after the destructor's wait it is handed to its own thread, which frees it in
// that last SignalFinished (a procedure that never signals its end keeps it for good). An
// object that is not on the heap cannot be kept: its owner must not let it go out of scope
// while its procedure runs (the destructor then leaves the events open, nothing more).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <new>

#include "platform/Kernel.h"
#include "runtime/Owners.h"

namespace zoro {

class CKestoThread {
 public:
  CKestoThread();
  virtual ~CKestoThread();
  CKestoThread(const CKestoThread&) = delete;
  CKestoThread& operator=(const CKestoThread&) = delete;
  // Deleting a worker (of any derived class) whose procedure still runs keeps it for that
  // procedure; see above.
  static void operator delete(CKestoThread* self, std::destroying_delete_t);

  // Starts threadProc(context); priority 0 leaves it normal; waitForStart waits up to
  // 1000 ms for the started event. Result: the thread handle (the object's own, not a
  // copy), or null.
  plat::HANDLE Start(plat::LPTHREAD_START_ROUTINE threadProc, void* context, int priority, plat::BOOL waitForStart);
  // Signals the stop request and waits up to timeout ms for the finished event.
  void Stop(plat::DWORD timeout);

  // Called by the thread procedure.
  void SignalStarted();
  void SignalFinished();

  // Borrowed views of what the object owns: valid while it lives, never closed by the caller.
  plat::HANDLE Thread() const { return m_hThread.Get(); }
  plat::HANDLE StartedEvent() const { return m_hStarted.Get(); }
  plat::HANDLE FinishedEvent() const { return m_hFinished.Get(); }
  plat::HANDLE StopRequestEvent() const { return m_hStopRequest.Get(); }

  // Whether the current procedure is past its SignalFinished: its thread then only ends.
  bool HasSignalledFinished() const { return m_runState.load(std::memory_order_acquire) == kFinished; }

  plat::DWORD m_dwThreadId = 0;

 private:
  // Where the current procedure is with its object; the one state both sides change.
  enum RunState : int {
    kIdle,       // no procedure was started, or it could not be
    kRunning,    // started and may still reach the object
    kFinished,   // past its SignalFinished: it no longer touches the object
    kHandedOver  // deleted while running: its SignalFinished frees it
  };
  // Whether the procedure may still reach the object: started, not past SignalFinished,
  // and its thread has not ended (a terminated one never signals).
  bool ProcedureMayStillRun() const;
  static void Free(CKestoThread* self);

  std::atomic<int> m_runState{kIdle};
  CScopedHandle m_hThread;
  CScopedHandle m_hStarted;
  CScopedHandle m_hFinished;
  CScopedHandle m_hStopRequest;
};

// A long-lived monitor worker. What its procedure opens for itself is kept in the object,
// not on the thread's stack, which a termination takes with it: the owner can then close
// what a terminated procedure left open.
class CMonitorThread : public CKestoThread {
 public:
  static constexpr std::size_t kMaxProcedureHandles = 8;
  // Run just before the procedure's handles are closed (for example to withdraw one that
  // was handed to other threads).
  using BeforeClose = void (*)(CMonitorThread& worker);

  CMonitorThread() = default;
  ~CMonitorThread() override = default;
  CMonitorThread(const CMonitorThread&) = delete;
  CMonitorThread& operator=(const CMonitorThread&) = delete;

  // The procedure's handles, one contiguous array so that it can wait on them at once. The
  // object owns what the procedure puts there: CloseProcedureHandles gives each back once.
  plat::HANDLE* ProcedureHandles() { return m_procedureHandles.data(); }
  plat::HANDLE ProcedureHandle(std::size_t index) const { return m_procedureHandles.at(index); }
  // Closes the procedure's handles, each once: by the procedure at its end, or by the owner
  // after the thread was terminated and is gone.
  void CloseProcedureHandles();

  BeforeClose m_pfnBeforeClose = nullptr;

 private:
  std::array<plat::HANDLE, kMaxProcedureHandles> m_procedureHandles{};
};

}  // namespace zoro
