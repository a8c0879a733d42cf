#include "runtime/KestoThread.h"

namespace zoro {

namespace {

constexpr plat::DWORD kStartWaitMs = 1000;
constexpr plat::DWORD kDestroyStopMs = 2000;

plat::HANDLE CreateClearEvent() {
  plat::HANDLE event = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, nullptr);
  if (event != nullptr) plat::ResetEvent(event);
  return event;
}

void CloseOwned(plat::HANDLE& handle) {
  if (handle == nullptr) return;
  plat::CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

CKestoThread::CKestoThread()
    : m_hStarted(CreateClearEvent()), m_hFinished(CreateClearEvent()), m_hStopRequest(CreateClearEvent()) {}

CKestoThread::~CKestoThread() {
  // An object whose thread never started has nothing to wait for: the short-lived apply and
  // disconnect carriers are destroyed at once. Nor has one whose thread has ended, even
  // without signalling its end (it was terminated).
  if (m_hThread != nullptr && plat::WaitForSingleObject(m_hThread, 0) != plat::WAIT_OBJECT_0) {
    Stop(kDestroyStopMs);
    const bool finished = m_hFinished != nullptr && plat::WaitForSingleObject(m_hFinished, 0) == plat::WAIT_OBJECT_0;
    if (!finished && plat::WaitForSingleObject(m_hThread, 0) != plat::WAIT_OBJECT_0) {
      // Still at work: it may yet wait on or signal its events, so they stay open for it
      // rather than be closed under it (their values could then name other objects).
      return;
    }
  }
  CloseOwned(m_hStarted);
  CloseOwned(m_hFinished);
  CloseOwned(m_hThread);
  CloseOwned(m_hStopRequest);
}

plat::HANDLE CKestoThread::Start(plat::LPTHREAD_START_ROUTINE threadProc, void* context, int priority,
                                 plat::BOOL waitForStart) {
  if (m_hStarted != nullptr) plat::ResetEvent(m_hStarted);
  if (m_hFinished != nullptr) plat::ResetEvent(m_hFinished);
  if (m_hStopRequest != nullptr) plat::ResetEvent(m_hStopRequest);

  // A restart after the previous thread ended: its handle is ours to close.
  CloseOwned(m_hThread);
  m_dwThreadId = 0;
  plat::DWORD threadId = 0;
  m_hThread = plat::CreateThread(nullptr, 0, threadProc, context, 0, &threadId);
  if (m_hThread != nullptr) m_dwThreadId = threadId;

  if (m_hThread != nullptr && priority != 0) plat::SetThreadPriority(m_hThread, priority);
  if (waitForStart && m_hStarted != nullptr) plat::WaitForSingleObject(m_hStarted, kStartWaitMs);
  return m_hThread;
}

void CKestoThread::Stop(plat::DWORD timeout) {
  if (m_hStopRequest != nullptr) plat::SetEvent(m_hStopRequest);
  if (m_hFinished != nullptr) plat::WaitForSingleObject(m_hFinished, timeout);
}

void CKestoThread::SignalStarted() {
  if (m_hStarted != nullptr) plat::SetEvent(m_hStarted);
}

void CKestoThread::SignalFinished() {
  if (m_hFinished != nullptr) plat::SetEvent(m_hFinished);
}

void CMonitorThread::CloseProcedureHandles() {
  if (m_pfnBeforeClose != nullptr) m_pfnBeforeClose(*this);
  for (plat::HANDLE& handle : m_procedureHandles) CloseOwned(handle);
}

}  // namespace zoro
