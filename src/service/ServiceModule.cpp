#include "service/ServiceModule.h"
#include "service/SettingsUpdate.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "acm/ZeroCfgAcmHandler.h"
#include "autoapply/AutoApplyThread.h"
#include "certexpiry/CertExpiry.h"
#include "core/AdapterLock.h"
#include "core/MessageIds.h"
#include "core/NamedEvents.h"
#include "core/OperatingMode.h"
#include "core/ServiceRequests.h"
#include "core/WlanAdapter.h"
#include "netdetect/NetDetect.h"
#include "platform/Registry.h"
#include "platform/Sessions.h"
#include "profilesync/ProfileMonitor.h"
#include "profilesync/Win7ProfileSynch.h"
#include "runtime/ComScope.h"
#include "runtime/RegApi.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "service/OperatingModes.h"
#include "service/VendorEvents.h"
#include "service/ZoroSvc7Util.h"
#include "settings/ZoroITSettings.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/Lumbrix.h"

namespace zoro {

namespace {

constexpr plat::DWORD kWorkerStartWaitMs = 1000;
constexpr plat::DWORD kWorkerStopWaitMs = 5000;
constexpr plat::DWORD kWorkerExitWaitMs = 1000;
constexpr plat::DWORD kWorkersStopBudgetMs = 4000;
constexpr plat::DWORD kTerminatedExitWaitMs = 1000;
constexpr plat::DWORD kUnderLockStopWaitMs = 50;
constexpr plat::DWORD kSsoKindMask = 20;
constexpr std::size_t kProviderBlockSize = 768;
constexpr std::size_t kProviderNameSize = 256;
constexpr std::int64_t kMaxAdapterEntries = 20;
constexpr std::uint32_t kAdapterStateAbsent = 0;
constexpr std::uint32_t kAdapterStateUnusable = 11;
constexpr plat::UINT kLastServiceMessage = 0x407;
// How long a toggle deferred behind a pass waits for a message before it is tried again.
constexpr plat::DWORD kDeferRetryMs = 50;

plat::HANDLE CreateClearEvent(const char* name) {
  plat::HANDLE event = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, name);
  if (event != nullptr && plat::GetLastError() == plat::ERROR_ALREADY_EXISTS) plat::ResetEvent(event);
  return event;
}

// A step of the shut-down: whatever one step throws, the later ones still run.
template <typename Step>
void Guarded(Step&& step) {
  try {
    step();
  } catch (...) {
  }
}

plat::HANDLE DuplicateThreadHandle(plat::HANDLE thread) {
  if (thread == nullptr) return nullptr;
  plat::HANDLE duplicate = nullptr;
  if (!plat::DuplicateHandle(plat::GetCurrentProcess(), thread, plat::GetCurrentProcess(), &duplicate, 0, plat::FALSE,
                             plat::DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return duplicate;
}

// Asks a long-lived worker to end through its named stop event; true when it was signalled.
bool AskToStop(const char* stopEventName) {
  const CScopedHandle stopEvent(plat::OpenEventA(plat::EVENT_MODIFY_STATE, plat::FALSE, stopEventName));
  if (!stopEvent) return false;
  return plat::SetEvent(stopEvent.Get()) != 0;
}

// A stop event left set by a worker that did not see it (it was terminated) would end the
// next worker at once.
void ClearStopEvent(const char* stopEventName) {
  const CScopedHandle stopEvent(plat::OpenEventA(plat::EVENT_MODIFY_STATE, plat::FALSE, stopEventName));
  if (stopEvent) plat::ResetEvent(stopEvent.Get());
}

// Only a successful wait says that a thread has ended; a failed one says nothing.
plat::DWORD WaitForThread(plat::HANDLE thread, plat::DWORD ms) { return plat::WaitForSingleObject(thread, ms); }

// The workers are asked to stop together and share one budget, kept below VE7Stop's
// 5000 ms so that a main thread waiting for its workers is never terminated for it.
class CStopBudget {
 public:
  explicit CStopBudget(plat::DWORD ms) : m_end(plat::GetTickCount64() + ms) {}
  // A budget that ends by `deadline` at the latest, for every wait: VE7Stop's own bound.
  CStopBudget(plat::DWORD ms, plat::ULONGLONG deadline) : CStopBudget(ms) {
    m_end = std::min(m_end, deadline);
    m_bHard = true;
  }
  plat::DWORD Cap(plat::DWORD ms) const {
    const plat::ULONGLONG now = plat::GetTickCount64();
    if (now >= m_end) return 0;
    return static_cast<plat::DWORD>(std::min<plat::ULONGLONG>(ms, m_end - now));
  }
  // The wait for a terminated thread to be gone: its own time, unless VE7Stop's bound is
  // nearer (the thread is then looked at once more at the next clean-up).
  plat::DWORD CapTerminated(plat::DWORD ms) const { return m_bHard ? Cap(ms) : ms; }

 private:
  plat::ULONGLONG m_end;
  bool m_bHard = false;
};

// What a worker's procedure opened for itself; closed for it when it was terminated.
void ReleaseProcedureHandles(CKestoThread&) {}
void ReleaseProcedureHandles(CMonitorThread& worker) { worker.CloseProcedureHandles(); }
void ReleaseProcedureHandles(CAutoApplyThread& worker) { worker.CloseProcedureHandles(); }

// How a worker's thread was seen to end.
enum class WorkerEnd {
  Gone,       // it has ended
  UnderLock,  // still in an outside call under the adapter lock: left to end by itself
  Unknown,    // the wait could not tell
};

// Waits for a worker's thread: asked to stop (when `asked`), it gets its time; otherwise it
// is only looked at. One still running after that is terminated as the last resort, unless
// it holds the adapter lock or its procedure has already signalled its end.
WorkerEnd WaitForWorkerEnd(CKestoThread& worker, plat::HANDLE thread, bool asked, const CStopBudget& budget) {
  plat::DWORD wait = plat::WAIT_OBJECT_0;
  if (asked) {
    // Asked to stop, a worker in one of its own waits ends at once. One that holds the
    // adapter lock and does not is inside an outside call, which nothing here can end: it
    // is given only a moment, then left to end by itself.
    const bool underLock = HoldsModuleLock(worker.m_dwThreadId);
    worker.Stop(budget.Cap(underLock ? kUnderLockStopWaitMs : kWorkerStopWaitMs));
    // One that let go of the lock and signalled its end within that moment is in its
    // thread's exit: it gets the exit time of any other.
    const bool ending = worker.HasSignalledFinished();
    wait = WaitForThread(thread, budget.Cap(underLock && !ending ? 0 : kWorkerExitWaitMs));
  } else {
    wait = WaitForThread(thread, 0);
  }
  // Terminating it under a lock of the module would take the lock with it. It was asked to
  // stop, so it ends by itself once the call returns.
  if (wait == plat::WAIT_TIMEOUT && HoldsModuleLock(worker.m_dwThreadId)) return WorkerEnd::UnderLock;
  // Past its last step, its thread runs only the exit, which holds the loader lock while the
  // libraries' thread hooks run: terminated there, it would take that lock with it, and no
  // thread of the process could start or end again. It ends by itself.
  if (wait == plat::WAIT_TIMEOUT && worker.HasSignalledFinished()) return WorkerEnd::Unknown;
  if (wait == plat::WAIT_TIMEOUT) {
    // Termination is asynchronous: the thread is waited for.
    plat::TerminateThread(thread, 1);
    wait = WaitForThread(thread, budget.CapTerminated(kTerminatedExitWaitMs));
    NoteLocksOfTerminatedThread(worker.m_dwThreadId);
  }
  return wait == plat::WAIT_OBJECT_0 ? WorkerEnd::Gone : WorkerEnd::Unknown;
}

// Ends one worker and deletes its object only once its thread is known to be gone. A
// worker whose end cannot be told stays for a later clean-up. Its thread copy is closed in
// every case.
template <typename Worker>
void EndWorker(CServiceModule& module, std::unique_ptr<Worker>& worker, CScopedHandle& threadCopy, bool asked,
               const CStopBudget& budget) {
  if (worker == nullptr) {
    threadCopy.Reset();
    return;
  }
  const plat::HANDLE thread = threadCopy ? threadCopy.Get() : worker->Thread();
  // No thread: nothing runs.
  const WorkerEnd end = thread != nullptr ? WaitForWorkerEnd(*worker, thread, asked, budget) : WorkerEnd::Gone;
  if (end == WorkerEnd::UnderLock) {
    ZTRACE(TRACE_FAILURE, "Worker thread %u is still in a call under the adapter lock; it ends by itself",
           static_cast<unsigned>(worker->m_dwThreadId));
    module.Detach(std::move(worker));
    threadCopy.Reset();
    return;
  }
  if (end == WorkerEnd::Unknown) {
    ZTRACE(TRACE_FAILURE, "Worker thread %u: its end cannot be told; its object is kept",
           static_cast<unsigned>(worker->m_dwThreadId));
    threadCopy.Reset();
    return;
  }
  std::unique_ptr<Worker> doomed = std::move(worker);
  // Its thread is gone. A procedure that ended by itself closed its own handles; one that
  // was terminated, now or at an earlier shut-down whose wait could not tell its end, left
  // them open.
  ReleaseProcedureHandles(*doomed);
  doomed.reset();
  threadCopy.Reset();
}

// A handle another thread may still be using (the service-control thread, a worker that
// is still ending) is not closed at once but retired: closed as soon as nobody can use it.
void RetireShared(CServiceModule& module, CScopedHandle& handle) {
  if (plat::HANDLE old = handle.ReleaseShared(); old != nullptr) module.RetireHandle(old);
}

// ---- start-up steps on the module-wide state ------------------------------------------------

// The event other suite processes wait on after a mode change. Authenticated users may only
// wait on it; a null access list would let any user take it over. A handle kept from an
// earlier run is closed before the new one is made.
void CreateModeChangeDoneEvent(CScopedHandle& done) {
  done.Reset();
  done.Reset(plat::CreateEventA(plat::SDDL_SHARED_WAIT_ONLY, plat::TRUE, plat::FALSE, named::kXpRegMonDone));
}

void ReadOperatingMode() {
  CRegistryEx registry;
  registry.OpenOnly(plat::HKEY_LOCAL_MACHINE, kGUIConfigurationKey, plat::KEY_READ);
  const plat::DWORD featureSet = registry.GetDWord(kFeatureSet1, 0);
  registry.Close();
  SetSolvane7Mode((featureSet & kSolvane7ModeBit) != 0 ? 1 : 0);
}

void RegisterTraceProvider() {
  char registration[kProviderBlockSize] = {};
  std::strncpy(registration, "ZOroSvc", kProviderNameSize - 1);
  vendor::u32 provider = 0;
  const vendor::u32 registered = vendor::RegisterEvTrace(&provider, registration);
  SetTraceProvider(provider);
  if (registered != 0) {
    vendor::EvTraceString(TraceProvider(), kEventTypeStartup, kStartupEventId,
                          "Failed to register successfully with Lumbrix as a provider", nullptr, nullptr, 0);
    ZTRACE(TRACE_PROGRESS, "Failed to register successfully with Lumbrix as a provider");
  }
}

// An object left by an earlier run in this process starts empty again rather than being
// replaced: a worker of that run still ending may be using it.
void ChooseAdapter() {
  if (CWlanAdapter* adapter = CurrentAdapter(); adapter != nullptr) {
    adapter->SetRecord(nullptr);
  } else {
    (void)MakeCurrentAdapter();
  }
  if (CurrentAdapter() != nullptr) RefreshAdapter();
}

// Makes the settings object and decides whether Zozozuv Erivoru may run. Result: the
// single-sign-on policy at start-up (0 without a settings object).
plat::DWORD ReadSettingsAtStartUp() {
  AllowITSettings(&OnSettingsUpdated);
  CITSettings* settings = GetITSettings();
  if (settings == nullptr) return 0;
  const plat::DWORD ssoAtStartup = settings->dwSSOPolicy;
  ND().s_bICEnabled = ComputeICEnabled(*settings);
  return ssoAtStartup;
}

void AddSsoProfilesAtStartUp() {
  ZTRACE(TRACE_PROGRESS, "Adding SSO profiles in ACM datbase at start-up");
  AddSSOProfilesInACMDatabase(kSsoKindMask, 0);
}

// No worker at all is a failed wait, not a successful one.
void WaitForWorkersToStart(const plat::HANDLE* startedEvents, plat::DWORD workers) {
  const plat::DWORD waitResult =
      workers == 0 ? plat::WAIT_FAILED
                   : plat::WaitForMultipleObjects(workers, startedEvents, plat::TRUE, workers * kWorkerStartWaitMs);
  if (waitResult >= plat::WAIT_OBJECT_0 + workers) {
    vendor::EvTraceString(TraceProvider(), kEventTypeStartup, kStartupEventId,
                          waitResult == plat::WAIT_TIMEOUT ? "Thread start wait timed out" : "Thread start wait failed",
                          nullptr, nullptr, 0);
  }
}

// The start event is the main thread's own duplicate.
void ReportStartUpDone(plat::HANDLE startEvent) {
  if (startEvent == nullptr) return;
  plat::SetEvent(startEvent);
  plat::CloseHandle(startEvent);
}

// One worker, when its object can be made. The procedure is handed its worker.
template <typename Worker>
void StartWorker(std::unique_ptr<Worker>& worker, plat::LPTHREAD_START_ROUTINE procedure, CScopedHandle& threadCopy,
                 plat::HANDLE* startedEvents, plat::DWORD& started) {
  worker.reset(new (std::nothrow) Worker());
  if (worker == nullptr) return;
  threadCopy.Reset(DuplicateThreadHandle(worker->Start(procedure, worker.get(), 0, plat::TRUE)));
  startedEvents[started++] = worker->StartedEvent();
}

}  // namespace

bool NoteLocksOfTerminatedThread(plat::DWORD threadId) {
  bool held = NoteTerminatedThread(threadId);
  if (NoteNetDetectLockOfTerminatedThread(threadId)) {
    ZTRACE(TRACE_FAILURE,
           "NetDetect lock held by terminated thread %u: it cannot be taken again until the module is reloaded",
           static_cast<unsigned>(threadId));
    held = true;
  }
  if (NoteImpersonationLockOfTerminatedThread(threadId)) {
    ZTRACE(TRACE_FAILURE,
           "Impersonation lock held by terminated thread %u: it cannot be taken again until the module is reloaded",
           static_cast<unsigned>(threadId));
    held = true;
  }
  return held;
}

bool HoldsModuleLock(plat::DWORD threadId) {
  if (threadId == 0) return false;
  if (AdapterLockHeldBy(threadId)) return true;
  const CNetDetectPart* netDetect = ModuleNetDetect();
  if (netDetect != nullptr && netDetect->lock.HeldBy(threadId)) return true;
  const CImpersonationState* impersonation = ModuleImpersonationState();
  return impersonation != nullptr && impersonation->lock.HeldBy(threadId);
}

bool ModuleLockLost() { return AdapterLockLost() || NetDetectLockLost() || ImpersonationLockLost(); }

CServiceModule::CServiceModule() { SetServiceRequests(this); }

// A worker whose end could not be told is left behind, never freed under its thread, and so
// is a notification handler whose registration a cut-short shut-down did not revoke.
CServiceModule::~CServiceModule() {
  SetServiceRequests(nullptr);
  (void)m_pAcmHandler.release();
  for (std::unique_ptr<CAcmNotificationHandler>& handler : m_unrevokedHandlers) (void)handler.release();
  (void)m_pAutoApplyThread.release();
  (void)m_pProfileMonitorThread.release();
  (void)m_pRegistryMonitorThread.release();
}

void CServiceModule::PostToMainThread(plat::UINT message) { plat::PostThreadMessageA(m_dwThreadId, message, 0, 0); }

// A reader counts itself in before it takes a shared handle and out after its last call
// on it; shut-down takes the handle out of the owner first and closes it only once nobody
// is counted in, so that a handle is never used after it was closed (nor under a new owner
// that the number went to).
class CServiceModule::CSharedHandleUse {
 public:
  explicit CSharedHandleUse(CServiceModule& module) : m_users(module.m_sharedHandleUsers) { m_users.fetch_add(1); }
  ~CSharedHandleUse() { m_users.fetch_sub(1); }
  CSharedHandleUse(const CSharedHandleUse&) = delete;
  CSharedHandleUse& operator=(const CSharedHandleUse&) = delete;

 private:
  std::atomic<int>& m_users;
};

plat::HANDLE CServiceModule::AutoApplyTimer() { return m_hAutoApplyTimer.GetShared(); }

plat::BOOL CServiceModule::ArmAutoApplyTimer(plat::LONG dueMs, plat::DWORD periodMs) {
  const CSharedHandleUse use(*this);
  plat::HANDLE timer = m_hAutoApplyTimer.GetShared();
  if (timer == nullptr) return 0;
  if (dueMs < 0) return plat::CancelWaitableTimer(timer);
  // Relative due time in 100 ns units. In 64 bits: a 32-bit product would turn a due time
  // above 214748 ms into a positive, absolute time in 1601, which fires at once.
  const plat::LONGLONG dueTime = -10000LL * static_cast<plat::LONGLONG>(dueMs);
  return plat::SetWaitableTimer(timer, &dueTime, static_cast<plat::LONG>(periodMs), nullptr, nullptr, 0);
}

void CServiceModule::AbortApply() { SignalAbortApply(); }

void CServiceModule::SignalProfileDbEvent() {
  const CSharedHandleUse use(*this);
  if (plat::HANDLE event = m_hAutoApplyProfileDbEvent.GetShared(); event != nullptr) plat::SetEvent(event);
}

void CServiceModule::CloseRetiredHandles() {
  // The auto-apply worker waits on the timer and the events with its own copy of their
  // numbers; a worker left to end by itself may be that worker.
  if (m_pAutoApplyThread != nullptr || !m_detachedWorkers.empty()) return;
  if (m_sharedHandleUsers.load() != 0) return;
  m_retiredHandles.clear();
}

void CServiceModule::RetireHandle(plat::HANDLE handle) {
  try {
    m_retiredHandles.emplace_back(handle);
  } catch (...) {
    // Without room to keep it, it stays open for good: still never closed under a user.
  }
}

void CServiceModule::Detach(std::unique_ptr<CKestoThread> worker) {
  try {
    m_detachedWorkers.push_back(std::move(worker));
  } catch (...) {
    // Without room to keep it, it is never freed: never freed under its thread either.
    (void)worker.release();
  }
}

void CServiceModule::KeepUntilEnded(std::unique_ptr<CKestoThread> worker) {
  if (worker == nullptr) return;
  ReapDetachedWorkers();
  Detach(std::move(worker));
}

// Frees the detached workers whose threads have ended. Each is taken out of the list before
// it is destroyed: a thread terminated inside a destructor (closing its handles) must not
// leave a half-destroyed worker in the list for the next clean-up to destroy again.
void CServiceModule::ReapDetachedWorkers() {
  for (auto it = m_detachedWorkers.begin(); it != m_detachedWorkers.end();) {
    const plat::HANDLE thread = (*it)->Thread();
    if (thread != nullptr && plat::WaitForSingleObject(thread, 0) != plat::WAIT_OBJECT_0) {
      ++it;
      continue;
    }
    std::unique_ptr<CKestoThread> doomed = std::move(*it);
    it = m_detachedWorkers.erase(it);
    doomed.reset();
  }
}

bool CServiceModule::WorkersMayStillRun() {
  ReapDetachedWorkers();
  return !m_detachedWorkers.empty() || m_pAutoApplyThread != nullptr || m_pProfileMonitorThread != nullptr ||
         m_pRegistryMonitorThread != nullptr || ND().m_pICThread != nullptr;
}

bool CServiceModule::MayStillBeCalled(bool threadsEnded) const { return !threadsEnded || m_bRegistrationLeft.load(); }

plat::DWORD MainThreadProc(void* startEvent) {
  CServiceModule* module = ServiceModuleObject();
  if (module == nullptr) {
    ReportStartUpDone(startEvent);
    return 0;
  }
  return module->Run(startEvent);
}

plat::DWORD CServiceModule::Run(plat::HANDLE startEvent) {
  CreateModeChangeDoneEvent(m_hXpRegMonDoneEvent);
  // COM for the multithreaded apartment; given back after the shut-down, and only when
  // this succeeded.
  const CComScope com(plat::COINIT_MULTITHREADED);
  StartUp(startEvent);
  // A stop that came before this thread took its messages posted its WM_QUIT to nobody; a
  // main thread left to finish its start-up by itself would otherwise wait in the loop for good.
  if (!m_bStopRequested.load()) RunMessageLoop();
  ShutDown();
  return 0;
}

void CServiceModule::StartUp(plat::HANDLE startEvent) {
  m_bRegistrationLeft = false;
  m_bUnregisteringVendor = false;
  // What an earlier run's immediate connection left is not this run's.
  (void)ND().m_pICThread.release();
  ND().m_pICIndication.Reset();
  ReadOperatingMode();
  TakeMessagesOnThisThread();
  m_connStatusHeader = vendor::MakeHeader(vendor::ConnectionStatus::kSize);
  RegisterTraceProvider();
  RegisterForVendorEvents();
  // A stop during start-up (a main thread left to end by itself) skips what is left of it:
  // nothing more is registered or started only for the shut-down to undo, and the start is
  // not reported as done.
  const auto stopped = [this, startEvent] {
    if (!m_bStopRequested.load()) return false;
    if (startEvent != nullptr) plat::CloseHandle(startEvent);
    return true;
  };
  ChooseAdapter();
  if (stopped()) return;
  const plat::DWORD ssoAtStartup = ReadSettingsAtStartUp();
  if (stopped()) return;
  const bool nativeWlanRetries = BeginNativeWlan();
  if (ssoAtStartup != 0) AddSsoProfilesAtStartUp();
  if (stopped()) return;
  CreateApplyObjects();
  const StartedWorkers started = StartWorkers();
  WaitForWorkersToStart(started.events, started.count);
  ReportStartUpDone(startEvent);
  // The rest of native WLAN's start. Messages posted meanwhile wait in the queue; a stop
  // request ends the retries at once, and its WM_QUIT is then the first message the loop
  // takes.
  if (nativeWlanRetries) m_pAcmHandler->FinishStartUp();
}

// Every private message goes to this thread from here on.
void CServiceModule::TakeMessagesOnThisThread() {
  m_dwThreadId = plat::GetCurrentThreadId();
  m_dwDeferredToggles = 0;
  LogEvent("Service started");
}

// Vendor events reach this thread through the callback.
void CServiceModule::RegisterForVendorEvents() {
  if (vendor::WifiRegisterEventCallback(&DorvexEventCallback, static_cast<std::uint64_t>(plat::GetCurrentThreadId())) ==
      0) {
    m_bEventCallbackRegistered = 1;
    return;
  }
  ZTRACE(TRACE_PROGRESS, "Failed to register Dorvex event callback!");
  vendor::EvTraceString(TraceProvider(), kEventTypeStartup, kStartupEventId,
                        "Failed to register Dorvex event callback.", nullptr, nullptr, 0);
}

// The handler is the module's, not this thread's: the native service calls it on its own
// thread for as long as it is registered, which may outlast this thread when it is
// terminated.
bool CServiceModule::BeginNativeWlan() {
  // One an earlier run could not let go of is never freed under its registration.
  if (m_pAcmHandler != nullptr) KeepUnrevokedHandler();
  m_bRevokingNative = false;
  m_pAcmHandler.reset(new (std::nothrow) CAcmNotificationHandler());
  CAcmNotificationHandler* handler = m_pAcmHandler.get();
  if (handler == nullptr) return false;
  handler->Clear();
  // A stop request cuts the open and registration retries short.
  handler->m_hStopRequest = m_hStopRequest.Get();
  // Only the first attempts here: a native service that is not running yet must not hold
  // the host's start past its wait. The retries follow once start-up is signalled.
  return handler->BeginStartUp();
}

// The auto-apply timer and the apply events. The events are named: one kept from an earlier
// run in this process starts clear all the same.
void CServiceModule::CreateApplyObjects() {
  CScopedHandle& timer = m_hAutoApplyTimer;
  timer.ResetShared();
  timer.ResetShared(plat::CreateWaitableTimerA(nullptr, plat::FALSE, nullptr));
  m_hAutoApplyProfileDbEvent.ResetShared(CreateClearEvent(named::kAutoApplyProfileDb));
  m_hLinkUpApplyEvent.Reset(CreateClearEvent(named::kLinkUpApply));
  m_hProfileFailApplyEvent.Reset(CreateClearEvent(named::kProfileFailApply));
  m_hAbortApplyEvent.ResetShared(CreateClearEvent(named::kAbortApply));
}

// The three workers, each only when its object can be made.
CServiceModule::StartedWorkers CServiceModule::StartWorkers() {
  for (const char* stopEventName :
       {named::kStopAutoApplyThread, named::kStopProfileMonitorThread, named::kZoroThreadShutdown}) {
    ClearStopEvent(stopEventName);
  }
  StartedWorkers started;
  StartWorker(m_pAutoApplyThread, &AutoApplyThreadProc, m_hAutoApplyThreadCopy, started.events, started.count);
  StartWorker(m_pProfileMonitorThread, &ProfileMonitorThreadProc, m_hProfileMonitorThreadCopy, started.events,
              started.count);
  StartWorker(m_pRegistryMonitorThread, &RegistryMonitorThreadProc, m_hRegistryMonitorThreadCopy, started.events,
              started.count);
  return started;
}

// Nothing is posted to this thread any more: its id may soon be another's.
void CServiceModule::ShutDown() {
  m_dwThreadId = 0;
  ReleaseRun(true);
}

void CServiceModule::ReleaseRun(bool onMainThread, plat::ULONGLONG deadline) {
  Guarded([&] { ReapDetachedWorkers(); });
  const WorkersAsked asked = AskWorkersToStop();
  const CStopBudget budget =
      deadline != 0 ? CStopBudget(kWorkersStopBudgetMs, deadline) : CStopBudget(kWorkersStopBudgetMs);
  Guarded(
      [&] { EndWorker(*this, m_pProfileMonitorThread, m_hProfileMonitorThreadCopy, asked.profileMonitor, budget); });
  Guarded(
      [&] { EndWorker(*this, m_pRegistryMonitorThread, m_hRegistryMonitorThreadCopy, asked.registryMonitor, budget); });
  Guarded([&] { EndWorker(*this, m_pAutoApplyThread, m_hAutoApplyThreadCopy, asked.autoApply, budget); });
  Guarded([&] { SignalAbortApply(); });
  Guarded([&] {
    CScopedHandle none;
    NetDetectState& nd = ND();
    EndWorker(*this, nd.m_pICThread, none, true, budget);
    nd.m_pICIndication.Reset();
  });
  Guarded([&] { CloseApplyObjects(); });
  Guarded([&] { CloseRetiredHandles(); });
  Guarded([&] { UnregisterFromVendorEvents(onMainThread); });
  Guarded([&] { EndNativeWlan(); });
  // No settings object is made for a stopped module; a later start makes a fresh one.
  Guarded([&] {
    if (!DestroyITSettings()) m_bRegistrationLeft = true;
  });
}

// Every worker is asked at once, in the order profile monitor, registry monitor, auto-apply;
// an apply in progress gives up at once instead of holding the auto-apply worker (and the
// adapter lock) past its stop time-out.
CServiceModule::WorkersAsked CServiceModule::AskWorkersToStop() {
  WorkersAsked asked;
  Guarded([&] {
    if (m_pProfileMonitorThread != nullptr) asked.profileMonitor = AskToStop(named::kStopProfileMonitorThread);
    if (m_pRegistryMonitorThread != nullptr) asked.registryMonitor = AskToStop(named::kZoroThreadShutdown);
    SignalAbortApply();
    if (m_pAutoApplyThread != nullptr) asked.autoApply = AskToStop(named::kStopAutoApplyThread);
  });
  return asked;
}

void CServiceModule::SignalAbortApply() {
  const CSharedHandleUse use(*this);
  if (plat::HANDLE abort = m_hAbortApplyEvent.GetShared(); abort != nullptr) plat::SetEvent(abort);
}

// Only this thread's handlers use the link events; the service-control thread may be using
// the others right now.
void CServiceModule::CloseApplyObjects() {
  m_hLinkUpApplyEvent.Reset();
  m_hProfileFailApplyEvent.Reset();
  RetireShared(*this, m_hAbortApplyEvent);
  RetireShared(*this, m_hAutoApplyTimer);
  RetireShared(*this, m_hAutoApplyProfileDbEvent);
}

void CServiceModule::UnregisterFromVendorEvents(bool onMainThread) {
  // An unregistration whose thread was terminated inside it may have left a callback running.
  if (m_bUnregisteringVendor.load()) m_bRegistrationLeft = true;
  if (!m_bEventCallbackRegistered) return;
  m_bEventCallbackRegistered = 0;
  m_bUnregisteringVendor = true;
  // Not revoked, the vendor service may call the callback at any time from now on.
  if (vendor::WifiUnregisterEventCallback(&DorvexEventCallback) != 0) m_bRegistrationLeft = true;
  m_bUnregisteringVendor = false;
  if (!onMainThread) return;
  // Vendor events posted behind WM_QUIT are not handled, but their copies are still ours.
  plat::MSG queued{};
  while (plat::PeekMessageA(&queued, nullptr, WM_VENDOR_EVENT_MSG, WM_VENDOR_EVENT_MSG, plat::PM_REMOVE)) {
    FreeVendorEventCopy(reinterpret_cast<vendor::VendorEvent*>(queued.lParam));  // NOLINT(performance-no-int-to-ptr)
  }
}

// The handler stays the module's until its registration is known to be gone, so that a
// shut-down cut short inside the revocation leaves it to the next clean-up. Closing the client
// handle revokes its registration as well; with both refused, the native service may still
// call the handler: it is never freed.
void CServiceModule::EndNativeWlan() {
  CAcmNotificationHandler* handler = m_pAcmHandler.get();
  if (handler == nullptr) return;
  // A revocation whose thread was terminated inside it (waiting for a callback in progress)
  // took the registration away, but the callback may still be running in the handler.
  const bool cutShort = m_bRevokingNative.load();
  m_bRevokingNative = true;
  // Without a client handle nothing was registered.
  const bool hadClient = handler->HasClient();
  const bool revoked = handler->RegisterForNotifications(0, nullptr) == 0;
  const bool closed = hadClient && handler->CloseClient();
  m_bRevokingNative = false;
  if (cutShort || (hadClient && !revoked && !closed)) {
    m_bRegistrationLeft = true;
    KeepUnrevokedHandler();
    return;
  }
  m_pAcmHandler.reset();
}

void CServiceModule::KeepUnrevokedHandler() {
  try {
    m_unrevokedHandlers.push_back(std::move(m_pAcmHandler));
  } catch (...) {
    (void)m_pAcmHandler.release();  // without room to keep it, it is never freed
  }
}

void CServiceModule::ReleaseLeftovers(plat::ULONGLONG deadline) { ReleaseRun(false, deadline); }

void CServiceModule::AbandonDetachedWorkers() {
  for (std::unique_ptr<CKestoThread>& worker : m_detachedWorkers) {
    // Unloading: the module's code goes away under it. It is in an outside call; it must not
    // come back into the module, and nothing may wait for it here.
    if (worker->Thread() != nullptr && plat::WaitForSingleObject(worker->Thread(), 0) != plat::WAIT_OBJECT_0) {
      plat::TerminateThread(worker->Thread(), 1);
      // What it held stays held: no lock of it is deleted under it.
      NoteLocksOfTerminatedThread(worker->m_dwThreadId);
      (void)worker.release();  // its object stays: termination is asynchronous
      continue;
    }
    worker.reset();
  }
  m_detachedWorkers.clear();
}

void CServiceModule::DeferBehindPass() { ++m_dwDeferredToggles; }

bool CServiceModule::RetryDeferredToggles() {
  while (m_dwDeferredToggles != 0) {
    CAdapterLockScope lock(CAdapterLockScope::TryOnly{});
    if (lock.Busy()) return false;
    --m_dwDeferredToggles;
    OnCtrlChangedMessage();
  }
  return true;
}

void CServiceModule::RunMessageLoop() {
  plat::MSG message{};
  for (;;) {
    plat::BOOL got = 0;
    if (RetryDeferredToggles()) {
      got = plat::GetMessageA(&message, nullptr, 0, kLastServiceMessage);
    } else if (plat::PeekMessageA(&message, nullptr, 0, kLastServiceMessage, plat::PM_REMOVE)) {
      got = message.message == plat::WM_QUIT ? 0 : 1;
    } else {
      // A toggle waits for the pass to let go of the adapter lock, which cannot be waited
      // on: it is tried again a moment later, or as soon as a message comes, so that a
      // link-up for the pass is delivered at once.
      const plat::DWORD woken = plat::MsgWaitForMultipleObjectsEx(0, nullptr, kDeferRetryMs, plat::QS_ALLPOSTMESSAGE,
                                                                  plat::MWMO_INPUTAVAILABLE);
      if (woken == plat::WAIT_OBJECT_0 &&
          !plat::PeekMessageA(&message, nullptr, 0, kLastServiceMessage, plat::PM_NOREMOVE)) {
        // Only messages this loop never takes: they would end every wait at once.
        while (plat::PeekMessageA(&message, nullptr, kLastServiceMessage + 1, 0xFFFFFFFFu, plat::PM_REMOVE)) {
        }
      } else if (woken == plat::WAIT_FAILED) {
        plat::Sleep(kDeferRetryMs);
      }
      continue;
    }
    // 0 is WM_QUIT; -1 would only repeat, so the loop ends and shut-down runs.
    if (got == 0 || got == -1) return;
    if (message.message >= plat::WM_USER) OnServiceMessage(message.message, message.wParam, message.lParam);
  }
}

plat::BOOL CServiceModule::OnServiceMessage(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (message) {
    case 0x401:
    case 0x402:
      return 1;
    case WM_VENDOR_EVENT_MSG: {
      // The poster hands over its copy of the event through lParam.
      auto* record = reinterpret_cast<vendor::VendorEvent*>(lParam);  // NOLINT(performance-no-int-to-ptr)
      if (record != nullptr && record->eventId == VARNEL_WIFI_NETWORK_FOUND) {
        const std::uint32_t dequeued = plat::GetTickCount();
        ND().m_dwDequeueTimestamp.store(dequeued);
        ZTRACE(TRACE_PROGRESS, "ICP: m_dwDequeueTimestamp: %d", dequeued);
      }
      HandleEvent(static_cast<std::int32_t>(wParam), record);
      FreeVendorEventCopy(record);
      return 1;
    }
    case WM_CERT_EXPIRY_MSG: {
      ZTRACE(TRACE_FAILURE, "WM_CERT_EXPIRY_MSG - enter");
      CITSettings* settings = GetITSettings();
      if (settings != nullptr && settings->dwCertExpiryPolicy != 0) {
        vendor::ConnectionStatus status;
        status.Clear();
        // The id is read without the adapter lock: this thread must not wait for a pass.
        std::uint32_t adapterId = 0;
        if (CurrentAdapterId(&adapterId)) vendor::WifiGetConnectionStatus(adapterId, &m_connStatusHeader, &status);
        if (status.U32(vendor::ConnectionStatus::kConnected) != 0 &&
            status.U32(vendor::ConnectionStatus::kCertCheckFlag) != 0 &&
            status.U32(vendor::ConnectionStatus::kCertCheckMode) == 1) {
          FireCertExpiryWarning();
        }
      }
      ZTRACE(TRACE_FAILURE, "WM_CERT_EXPIRY_MSG - exit");
      return 1;
    }
    case WM_CTRL_CHANGED_MSG: {
      // The switch holds the adapter lock for its whole run, and a pass holds it through
      // apply waits that end only on a link-up this thread has yet to deliver. Rather than
      // wait for the pass, the toggle is held back and the message loop tries it again.
      CAdapterLockScope lock(CAdapterLockScope::TryOnly{});
      if (lock.Busy()) {
        DeferBehindPass();
        return 1;
      }
      OnCtrlChangedMessage();
      return 1;
    }
    case WM_VERIFY_ITADMIN_POLICIES:
      OnVerifyITAdminPolicies();
      return 1;
    default:
      plat::OutputDebugStringA("Unknown message");
      return 0;
  }
}

void RefreshAdapter() {
  if (CurrentAdapter() == nullptr) return;

  const vendor::RequestHeader header = vendor::MakeHeader(25124);
  void* list = nullptr;
  const vendor::u32 result = vendor::WifiGetAdapterList(&header, &list);
  if (result != 0) {
    if (list != nullptr) vendor::WifiFreeMemory(list);
    return;
  }
  if (list == nullptr) {
    ZTRACE(TRACE_PROGRESS, "AdapterList is NULL!!!");
    return;
  }

  // The request allows 20 entries; a count outside 0..20 never reads past them.
  const vendor::ListView<vendor::AdapterEntry> entries(list, kMaxAdapterEntries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const vendor::AdapterEntry entry = entries.at(i);
    const std::uint32_t adapterState = entry.U32(vendor::AdapterEntry::kState);
    if (adapterState == kAdapterStateAbsent || adapterState == kAdapterStateUnusable) continue;
    std::shared_ptr<vendor::AdapterEntry> copy;
    try {
      copy = std::make_shared<vendor::AdapterEntry>(entry);
    } catch (const std::bad_alloc&) {
      break;  // the old record stays
    }
    const std::uint32_t adapterId = copy->AdapterId();
    // Swapped without the adapter lock: a pass that holds it keeps the record it took.
    CWlanAdapter* adapter = CurrentAdapter();
    if (adapter == nullptr) break;
    adapter->SetRecord(std::move(copy));
    vendor::WifiOpenAdapter(adapterId);
    break;
  }
  vendor::WifiFreeMemory(list);
}

}  // namespace zoro
