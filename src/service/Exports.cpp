// The host's start and stop, and its connect and disconnect requests. The other four
// exports live with their work (ServiceControl.cpp, OperatingModes.cpp).
#include "Sv7ZOroS.h"
#include "autoapply/AutoApplyThread.h"
#include "core/AdapterLock.h"
#include "platform/Kernel.h"
#include "runtime/Owners.h"
#include "runtime/SystemLibrary.h"
#include "runtime/Trace.h"
#include "service/ServiceModule.h"

namespace {

constexpr plat::DWORD kStartWaitMs = 10000;
constexpr plat::DWORD kStopWaitMs = 5000;
// What VE7Stop may take past its wait for the main thread, for its clean-up after a termination.
constexpr plat::DWORD kStopCleanUpMs = 100;

// The host may unload the module as soon as its stop returns. Whatever of the run may still
// call in (a thread that did not end, a registration that could not be revoked) would then
// run code that is gone: the module stays loaded instead, for the rest of the process.
void KeepLoadedWhileCallable(const zoro::CServiceModule& module, bool threadsEnded) {
  if (!module.MayStillBeCalled(threadsEnded)) return;
  if (zoro::PinThisModule()) {
    ZTRACE(zoro::TRACE_FAILURE, "VE7Stop: the run may still call into the module; it stays loaded");
  } else {
    ZTRACE(zoro::TRACE_FAILURE, "VE7Stop: the run may still call into the module, which could not be kept loaded");
  }
}

}  // namespace

extern "C" {

SV7_API int32_t VE7Run(void) {
  zoro::CServiceModule* module = zoro::ServiceModuleObject();
  if (module == nullptr) return 0;
  zoro::CServiceModule& state = *module;
  if (state.m_hMainThread) {
    // One main thread at a time: a second start while it runs (or while it cannot be told
    // whether it runs) changes nothing.
    if (plat::WaitForSingleObject(state.m_hMainThread.Get(), 0) != plat::WAIT_OBJECT_0) return 0;
    // Whatever a main thread that had to be terminated left behind, and what it held.
    zoro::NoteLocksOfTerminatedThread(state.m_dwMainThreadId);
    module->ReleaseLeftovers();
    state.m_hMainThread.Reset();
    state.m_dwMainThreadId = 0;
  }
  module->m_dwThreadId = 0;
  module->m_bStopRequested = false;
  if (zoro::AdapterLockLost()) {
    // Every pass and every apply would wait for it forever.
    ZTRACE(zoro::TRACE_FAILURE, "VE7Run: the adapter lock was lost with a terminated thread; reload the module");
    return 0;
  }
  if (zoro::ModuleLockLost()) {
    // What it guards may be half-changed, and nothing serialises it any more.
    ZTRACE(zoro::TRACE_FAILURE, "VE7Run: a lock of the module was lost with a terminated thread; reload the module");
    return 0;
  }
  if (!state.m_hStopRequest) {
    state.m_hStopRequest.Reset(plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, nullptr));
  } else {
    plat::ResetEvent(state.m_hStopRequest.Get());
  }

  const zoro::CScopedHandle startEvent(plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, nullptr));
  // The main thread gets a handle of its own, so it can signal it however long start-up takes.
  zoro::CScopedHandle threadStartEvent;
  if (plat::HANDLE duplicate = nullptr;
      startEvent && plat::DuplicateHandle(plat::GetCurrentProcess(), startEvent.Get(), plat::GetCurrentProcess(),
                                          &duplicate, 0, plat::FALSE, plat::DUPLICATE_SAME_ACCESS)) {
    threadStartEvent.Reset(duplicate);
  }

  plat::DWORD threadId = 0;
  plat::HANDLE thread = plat::CreateThread(nullptr, 0, &zoro::MainThreadProc, threadStartEvent.Get(), 0, &threadId);
  if (thread == nullptr) return 0;
  (void)threadStartEvent.Release();  // the main thread's now: it signals and closes it
  state.m_hMainThread.Reset(thread);
  state.m_dwMainThreadId = threadId;

  if (!startEvent) return 0;
  const plat::DWORD waitResult = plat::WaitForSingleObject(startEvent.Get(), kStartWaitMs);
  return waitResult == plat::WAIT_OBJECT_0 ? 1 : 0;
}

SV7_API int32_t VE7Stop(void) {
  zoro::CServiceModule* module = zoro::ServiceModuleObject();
  // The request before the main thread's id: a main thread that takes its messages only after
  // this read still sees the request before its message loop (CServiceModule::Run).
  if (module != nullptr) module->m_bStopRequested = true;
  const plat::DWORD mainThreadId = module != nullptr ? module->m_dwThreadId.load() : 0;
  // A start-up still retrying gives up its retries and goes on to its shut-down.
  if (module != nullptr && module->m_hStopRequest) plat::SetEvent(module->m_hStopRequest.Get());
  plat::PostThreadMessageA(mainThreadId, plat::WM_QUIT, 0, 0);
  if (module == nullptr || !module->m_hMainThread) return 0;

  const plat::DWORD waitResult = plat::WaitForSingleObject(module->m_hMainThread.Get(), kStopWaitMs);
  // A stop that says it ended the module's threads has ended all of them: a worker still in
  // a call under the adapter lock is not.
  if (waitResult == plat::WAIT_OBJECT_0) {
    const bool threadsEnded = !module->WorkersMayStillRun();
    KeepLoadedWhileCallable(*module, threadsEnded);
    return threadsEnded ? 1 : 0;
  }
  if (waitResult == plat::WAIT_TIMEOUT && zoro::HoldsModuleLock(module->m_dwMainThreadId)) {
    // Terminating it inside a call under a lock of the module would take the lock with it,
    // and every later run would be refused. It was told to stop: once the call returns it
    // finishes its shut-down by itself. Until then the next VE7Run refuses, and the module
    // stays loaded.
    ZTRACE(zoro::TRACE_FAILURE,
           "VE7Stop: the main thread %u is still in a call under a lock of the module; it ends by itself",
           static_cast<unsigned>(module->m_dwMainThreadId));
    KeepLoadedWhileCallable(*module, false);
    return 0;
  }
  bool mainThreadEnded = false;
  if (waitResult == plat::WAIT_TIMEOUT) {
    // Everything from here on shares one short bound; what it leaves is released at the next
    // VE7Run.
    const plat::ULONGLONG deadline = plat::GetTickCount64() + kStopCleanUpMs;
    plat::TerminateThread(module->m_hMainThread.Get(), 1);
    // Termination is asynchronous: only once the thread is gone is its work released here,
    // on this thread, rather than later under the loader lock.
    if (plat::WaitForSingleObject(module->m_hMainThread.Get(), kStopCleanUpMs) == plat::WAIT_OBJECT_0) {
      mainThreadEnded = true;
      zoro::NoteLocksOfTerminatedThread(module->m_dwMainThreadId);
      module->m_dwThreadId = 0;
      module->ReleaseLeftovers(deadline);
    }
  }
  // The run's workers are looked at only once the main thread is gone: it may still start one.
  KeepLoadedWhileCallable(*module, mainThreadEnded && !module->WorkersMayStillRun());
  return 0;
}

// Without a module object (its allocation failed at load) there is nothing to serve.
SV7_API int32_t VE7ConnectToProfile(const char* profileName, uint32_t profileType, uint32_t* status) {
  if (zoro::ServiceModuleObject() == nullptr) return 0;
  zoro::ConnectToProfileForHost(profileName, profileType, status);
  return 0;
}

SV7_API int32_t VE7DisconnectFromWLAN(uint32_t* status) {
  if (zoro::ServiceModuleObject() == nullptr) return 0;
  zoro::DisconnectFromWLANForHost(status);
  return 0;
}

}  // extern "C"
