#include "runtime/KestoThread.h"

#include <utility>

namespace zoro {

namespace {

constexpr plat::DWORD kStartWaitMs = 1000;
constexpr plat::DWORD kDestroyStopMs = 2000;

plat::HANDLE CreateClearEvent() {
  plat::HANDLE event = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, nullptr);
  if (event != nullptr) plat::ResetEvent(event);
  return event;
}

}  // namespace

CKestoThread::CKestoThread()
    : m_hStarted(CreateClearEvent()), m_hFinished(CreateClearEvent()), m_hStopRequest(CreateClearEvent()) {}

CKestoThread::~CKestoThread() {
  // An object whose thread never started has nothing to wait for: the short-lived apply and
  // disconnect carriers are destroyed at once. Nor has one whose procedure is past its end,
  // or whose thread has ended even without signalling its end (it was terminated).
  if (ProcedureMayStillRun()) {
    Stop(kDestroyStopMs);
    if (ProcedureMayStillRun()) {
      // Still at work, and this object is going away under it (a deleted one is kept for its
      // procedure before this runs): it may yet wait on or signal its events, so they stay
      // open for it rather than be closed under it (their values could then name other
      // objects).
      (void)m_hStarted.Release();
      (void)m_hFinished.Release();
      (void)m_hThread.Release();
      (void)m_hStopRequest.Release();
      return;
    }
  }
  // The order the handles were always given back in.
  m_hStarted.Reset();
  m_hFinished.Reset();
  m_hThread.Reset();
  m_hStopRequest.Reset();
}

void CKestoThread::operator delete(CKestoThread* self, std::destroying_delete_t) {
  if (self == nullptr) return;
  if (self->ProcedureMayStillRun()) {
    self->Stop(kDestroyStopMs);
    int running = kRunning;
    // Still at work: its own SignalFinished frees it. One that has just signalled frees
    // nothing any more: it is freed here.
    if (self->ProcedureMayStillRun() &&
        self->m_runState.compare_exchange_strong(running, kHandedOver, std::memory_order_acq_rel)) {
      return;
    }
  }
  Free(self);
}

void CKestoThread::Free(CKestoThread* self) {
  void* storage = dynamic_cast<void*>(self);  // the whole object, whatever its class
  self->~CKestoThread();
  ::operator delete(storage);
}

bool CKestoThread::ProcedureMayStillRun() const {
  if (!m_hThread) return false;
  const int state = m_runState.load(std::memory_order_acquire);
  if (state != kRunning && state != kHandedOver) return false;
  return plat::WaitForSingleObject(m_hThread.Get(), 0) != plat::WAIT_OBJECT_0;
}

plat::HANDLE CKestoThread::Start(plat::LPTHREAD_START_ROUTINE threadProc, void* context, int priority,
                                 plat::BOOL waitForStart) {
  for (const CScopedHandle* event : {&m_hStarted, &m_hFinished, &m_hStopRequest}) {
    if (*event) plat::ResetEvent(event->Get());
  }

  // A restart after the previous thread ended: its handle is ours to close.
  m_hThread.Reset();
  m_dwThreadId = 0;
  plat::DWORD threadId = 0;
  // Set before the thread exists: its procedure may signal its end at once.
  m_runState.store(kRunning, std::memory_order_release);
  m_hThread.Reset(plat::CreateThread(nullptr, 0, threadProc, context, 0, &threadId));
  if (m_hThread) {
    m_dwThreadId = threadId;
  } else {
    m_runState.store(kIdle, std::memory_order_release);
  }

  if (m_hThread && priority != 0) plat::SetThreadPriority(m_hThread.Get(), priority);
  if (waitForStart && m_hStarted) plat::WaitForSingleObject(m_hStarted.Get(), kStartWaitMs);
  return m_hThread.Get();
}

void CKestoThread::Stop(plat::DWORD timeout) {
  if (m_hStopRequest) plat::SetEvent(m_hStopRequest.Get());
  if (m_hFinished) plat::WaitForSingleObject(m_hFinished.Get(), timeout);
}

void CKestoThread::SignalStarted() {
  if (m_hStarted) plat::SetEvent(m_hStarted.Get());
}

void CKestoThread::SignalFinished() {
  if (m_hFinished) plat::SetEvent(m_hFinished.Get());
  // The procedure's last touch of its object. One deleted meanwhile was left to it to free.
  if (m_runState.exchange(kFinished, std::memory_order_acq_rel) == kHandedOver) Free(this);
}

void CMonitorThread::CloseProcedureHandles() {
  if (m_pfnBeforeClose != nullptr) m_pfnBeforeClose(*this);
  for (plat::HANDLE& handle : m_procedureHandles) {
    if (plat::HANDLE owned = std::exchange(handle, nullptr); owned != nullptr) plat::CloseHandle(owned);
  }
}

}  // namespace zoro
