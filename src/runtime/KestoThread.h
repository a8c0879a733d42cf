// The worker thread object: one thread and its started / finished / stop-request events.
#pragma once

#include <array>
#include <cstddef>

#include "platform/Kernel.h"

namespace zoro {

class CKestoThread {
 public:
  CKestoThread();
  virtual ~CKestoThread();
  CKestoThread(const CKestoThread&) = delete;
  CKestoThread& operator=(const CKestoThread&) = delete;

  // Starts threadProc(context); priority 0 leaves it normal; waitForStart waits up to
  // 1000 ms for the started event. Result: the thread handle, or null.
  plat::HANDLE Start(plat::LPTHREAD_START_ROUTINE threadProc, void* context, int priority, plat::BOOL waitForStart);
  // Signals the stop request and waits up to timeout ms for the finished event.
  void Stop(plat::DWORD timeout);

  // Called by the thread procedure.
  void SignalStarted();
  void SignalFinished();

  plat::HANDLE m_hThread = nullptr;
  plat::HANDLE m_hStarted = nullptr;
  plat::HANDLE m_hFinished = nullptr;
  plat::HANDLE m_hStopRequest = nullptr;
  plat::DWORD m_dwThreadId = 0;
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

  // Closes the procedure's handles, each once: by the procedure at its end, or by the owner
  // after the thread was terminated and is gone.
  void CloseProcedureHandles();

  std::array<plat::HANDLE, kMaxProcedureHandles> m_procedureHandles{};
  BeforeClose m_pfnBeforeClose = nullptr;
};

}  // namespace zoro
