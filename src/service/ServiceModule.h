// The service module object: the main thread's start-up, message loop and shut-down.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acm/ZeroCfgAcmHandler.h"
#include "autoapply/AutoApplyThread.h"
#include "core/MessageIds.h"
#include "core/ServiceRequests.h"
#include "platform/Kernel.h"
#include "runtime/KestoThread.h"
#include "runtime/Owners.h"
#include "vendorapi/Records.h"

namespace zoro {

// The module's locks and a thread of the module that was terminated: each lock it held is
// lost (traced), never waited for again nor deleted. True when it held one.
bool NoteLocksOfTerminatedThread(plat::DWORD threadId);
// Whether that thread holds one of the module's locks now.
bool HoldsModuleLock(plat::DWORD threadId);
// Whether a lock of the module went with a terminated thread (only a reload makes it again).
bool ModuleLockLost();

// Trace events of the service frame.
constexpr std::uint32_t kStartupEventId = 0x46FE0;
constexpr std::uint32_t kEventTypeStartup = 64;

// The composition root: it owns the workers, the handlers and the handles of a run, answers
// the subsystems' requests (IServiceRequests) and runs the main thread.
class CServiceModule final : public IServiceRequests {
 public:
  CServiceModule();
  ~CServiceModule();
  CServiceModule(const CServiceModule&) = delete;
  CServiceModule& operator=(const CServiceModule&) = delete;

  // IServiceRequests.
  void PostToMainThread(plat::UINT message) override;
  plat::HANDLE AutoApplyTimer() override;
  plat::BOOL ArmAutoApplyTimer(plat::LONG dueMs, plat::DWORD periodMs) override;
  void AbortApply() override;
  void KeepUntilEnded(std::unique_ptr<CKestoThread> worker) override;
  bool StopRequested() override { return m_bStopRequested.load(); }
  // Signals the auto-apply profile-database event of the run, if there is one.
  void SignalProfileDbEvent();

  // The main thread procedure: start-up, message loop, shut-down. Result 0. startEvent (may
  // be null) is signalled at the end of start-up and then closed.
  plat::DWORD Run(plat::HANDLE startEvent);
  // One private message; 1 when recognised.
  plat::BOOL OnServiceMessage(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
  // Vendor event dispatch on the main thread.
  void HandleEvent(std::int32_t eventId, vendor::VendorEvent* record);
  // Takes messages 0 to 0x407 until WM_QUIT; those from 0x400 go to OnServiceMessage.
  void RunMessageLoop();
  // A toggle that found a pass holding the adapter lock: held back, and run by the message
  // loop once the lock is free, before the next message it waits for.
  void DeferBehindPass();
  // Runs the toggles held back while the adapter lock is free; false when a pass still holds it.
  bool RetryDeferredToggles();
  // After a main thread that was terminated before its shut-down (by VE7Stop, and again at
  // the next VE7Run): ends the threads it left, closes its objects and revokes its
  // registrations. Nothing to do after a complete shut-down. With a deadline (a tick count),
  // no wait of its own goes past it.
  void ReleaseLeftovers(plat::ULONGLONG deadline = 0);
  // The shut-down after the message loop: stops the workers and releases what the run made;
  // a deadline as for ReleaseLeftovers.
  void ReleaseRun(bool onMainThread, plat::ULONGLONG deadline = 0);
  // Unload: workers that shut-down left to end by themselves and that still run are
  // terminated without waiting; the others are freed.
  void AbandonDetachedWorkers();
  // A handle that shut-down took out of use while another thread might still have held it;
  // closed by CloseRetiredHandles once nobody can, at the latest when the module object goes.
  void RetireHandle(plat::HANDLE handle);
  // Closes the retired handles when no thread is inside a use of the shared apply handles and
  // no worker that waits on them may still run.
  void CloseRetiredHandles();
  // Workers that were still ending when their owner let go of them, kept until they have.
  void Detach(std::unique_ptr<CKestoThread> worker);
  void ReapDetachedWorkers();
  // After the main thread ended: whether a worker of the run may still run (one left to end
  // by itself, or one whose end could not be told).
  bool WorkersMayStillRun();
  // After VE7Stop: whether anything of the run may still call into the module (a thread not
  // known to have ended, a registration that could not be revoked). Such a module must stay
  // loaded: its code and what those callers use must not go at unload. threadsEnded: the
  // stop saw the main thread end, and no worker of the run may still run.
  bool MayStillBeCalled(bool threadsEnded) const;

  // The main thread of the current run and the stop request (VE7Run, VE7Stop). The stop
  // request is manual reset, set by VE7Stop and cleared by VE7Run: start-up's retry waits
  // end on it.
  CScopedHandle m_hMainThread;
  plat::DWORD m_dwMainThreadId = 0;
  CScopedHandle m_hStopRequest;
  // The same as a flag any thread reads without a call: set by VE7Stop, cleared by VE7Run.
  std::atomic<bool> m_bStopRequested{false};
  // "Global\VARNEL_XP_REG_MON_DONE_EVENT", pulsed after a mode change.
  CScopedHandle m_hXpRegMonDoneEvent;
  // Read by every thread that arms or cancels it: read and taken with the shared forms.
  CScopedHandle m_hAutoApplyTimer;

  // Written by the main thread at start-up, read by the service-control thread and the
  // exports at any time.
  std::atomic<plat::DWORD> m_dwThreadId{0};
  plat::DWORD m_dwDeferredToggles = 0;  // main thread only
  vendor::RequestHeader m_connStatusHeader{};
  std::unique_ptr<CAutoApplyThread> m_pAutoApplyThread;  // the long-lived auto-apply worker
  std::unique_ptr<CMonitorThread> m_pProfileMonitorThread;
  // The apply events. The profile-database and abort events are used by other threads (the
  // service-control thread, the exports) at any time: they are read and taken with the
  // shared forms (GetShared, ResetShared, ReleaseShared). The link events are the main
  // thread's.
  CScopedHandle m_hAutoApplyProfileDbEvent;
  CScopedHandle m_hLinkUpApplyEvent;
  CScopedHandle m_hProfileFailApplyEvent;
  CScopedHandle m_hAbortApplyEvent;
  std::unique_ptr<CMonitorThread> m_pRegistryMonitorThread;
  // What start-up registered and shut-down has not yet revoked.
  plat::BOOL m_bEventCallbackRegistered = 0;
  std::unique_ptr<CAcmNotificationHandler> m_pAcmHandler;  // destroyed after its registration is revoked
  // Set by a shut-down that could not revoke a registration of the run (vendor events, native
  // notifications, the settings wait): it may still call in, for good. Cleared at start-up.
  std::atomic<bool> m_bRegistrationLeft{false};
  // Set from the start of a revocation until it returned.
  std::atomic<bool> m_bUnregisteringVendor{false};
  std::atomic<bool> m_bRevokingNative{false};
  // Duplicates of the workers' thread handles, for shut-down.
  CScopedHandle m_hAutoApplyThreadCopy;
  CScopedHandle m_hProfileMonitorThreadCopy;
  CScopedHandle m_hRegistryMonitorThreadCopy;

 private:
  // Threads between taking one of the shared apply handles and their last call on it.
  std::atomic<int> m_sharedHandleUsers{0};
  class CSharedHandleUse;
  std::vector<std::unique_ptr<CKestoThread>> m_detachedWorkers;  // main thread and unload only
  std::vector<CScopedHandle> m_retiredHandles;
  // Notification handlers whose registration could not be revoked: the native service may
  // still call them, so they are never freed.
  std::vector<std::unique_ptr<CAcmNotificationHandler>> m_unrevokedHandlers;

  // The started events of the workers whose objects could be made.
  struct StartedWorkers {
    plat::HANDLE events[3] = {};
    plat::DWORD count = 0;
  };
  // Which workers' stop events could be signalled.
  struct WorkersAsked {
    bool profileMonitor = false;
    bool registryMonitor = false;
    bool autoApply = false;
  };

  // Start-up, in its order; each step goes on past its own failures.
  void StartUp(plat::HANDLE startEvent);
  void TakeMessagesOnThisThread();
  void RegisterForVendorEvents();
  // Opens the native WLAN client and registers for notifications, first attempts only;
  // true when the retries are still to come.
  bool BeginNativeWlan();
  void CreateApplyObjects();
  StartedWorkers StartWorkers();
  // Steps of the shut-down (ShutDown, then ReleaseRun).
  void ShutDown();
  WorkersAsked AskWorkersToStop();
  void SignalAbortApply();
  void CloseApplyObjects();
  void UnregisterFromVendorEvents(bool onMainThread);
  void EndNativeWlan();
  void KeepUnrevokedHandler();
};

// The module object, from the load hook to the unload hook: the one pointer the exports and
// the OS callbacks reach it through.
CServiceModule* ServiceModuleObject();

// Replaces the adapter record of the current adapter with the first usable adapter of the list.
void RefreshAdapter();

// The main thread procedure handed to CreateThread by VE7Run: CServiceModule::Run of the
// module's object. startEvent is the thread's own handle; Run signals and closes it.
plat::DWORD MainThreadProc(void* startEvent);

}  // namespace zoro
