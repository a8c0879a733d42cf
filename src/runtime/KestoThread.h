// The worker thread object: one thread and its started / finished / stop-request events.
#pragma once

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

}  // namespace zoro
