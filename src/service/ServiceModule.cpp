#include "service/ServiceModule.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "acm/ZeroCfgAcmHandler.h"
#include "autoapply/AutoApplyThread.h"
#include "certexpiry/CertExpiry.h"
#include "netdetect/NetDetect.h"
#include "platform/Registry.h"
#include "platform/Sessions.h"
#include "profilesync/ProfileMonitor.h"
#include "profilesync/Win7ProfileSynch.h"
#include "runtime/RegApi.h"
#include "runtime/Trace.h"
#include "service/ModuleState.h"
#include "service/OperatingModes.h"
#include "service/VendorEvents.h"
#include "service/vendorapi/KestoApi.h"
#include "service/vendorapi/Lumbrix.h"
#include "settings/ZoroITSettings.h"
#include "settings/ZoroSvc7Util.h"

namespace zoro {

namespace {

constexpr plat::DWORD kWorkerStartWaitMs = 1000;
constexpr plat::DWORD kWorkerStopWaitMs = 5000;
constexpr plat::DWORD kWorkerExitWaitMs = 1000;
constexpr plat::DWORD kSsoKindMask = 20;
constexpr plat::DWORD kAllNotificationSources = 0xFFFF;
constexpr std::size_t kProviderBlockSize = 768;
constexpr std::size_t kProviderNameSize = 256;
constexpr std::int64_t kMaxAdapterEntries = 20;
constexpr std::uint32_t kAdapterStateAbsent = 0;
constexpr std::uint32_t kAdapterStateUnusable = 11;
constexpr plat::UINT kLastServiceMessage = 0x407;
// How long a handler deferred behind a pass waits before it is tried again when nothing
// else is queued.
constexpr plat::DWORD kDeferRetryMs = 50;

const char* const kXpRegMonDoneEventName = "Global\\VARNEL_XP_REG_MON_DONE_EVENT";
const char* const kAutoApplyProfileDbEventName = "Local\\ZCFGSVC7_AUTO_APPLY_PROFILE_DB_EVENT";
const char* const kLinkUpApplyEventName = "Local\\ZCFGSVC7_LINKUP_APPLY_EVENT";
const char* const kProfileFailApplyEventName = "Local\\ZCFGSVC7_PROFILE_FAIL_APPLY_EVENT";
const char* const kAbortApplyEventName = "Local\\ZCFGSVC7_ABORT_APPLY_EVENT";
const char* const kStopProfileMonitorEventName = "Local\\ZCFGSVC7_STOP_PROFILE_MONITOR_THREAD_EVENT";
const char* const kRegistryMonitorShutdownEventName = "Global\\VARNEL_ZORO_THREAD_SHUTDOWN_EVENT";
const char* const kStopAutoApplyEventName = "Local\\ZCFGSVC7_STOP_AUTO_APPLY_THREAD_EVENT";

void CloseIfPresent(plat::HANDLE& handle) {
  if (handle == nullptr) return;
  plat::CloseHandle(handle);
  handle = nullptr;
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

// Stops one long-lived worker through its named stop event, then ends it the hard way if it
// did not finish, and deletes its object.
template <typename Worker>
void StopWorker(Worker*& worker, plat::HANDLE& threadDuplicate, const char* stopEventName) {
  if (worker == nullptr) {
    CloseIfPresent(threadDuplicate);
    return;
  }
  plat::HANDLE stopEvent = plat::OpenEventA(plat::EVENT_MODIFY_STATE, plat::FALSE, stopEventName);
  if (stopEvent != nullptr) {
    if (plat::SetEvent(stopEvent)) {
      worker->Stop(kWorkerStopWaitMs);
      if (threadDuplicate != nullptr) plat::WaitForSingleObject(threadDuplicate, kWorkerExitWaitMs);
    }
    plat::CloseHandle(stopEvent);
  }
  // A thread still running now would go on using the object deleted below. Once it is
  // terminated it will never signal its end, so the destructor need not wait for that.
  if (threadDuplicate != nullptr && plat::WaitForSingleObject(threadDuplicate, 0) == plat::WAIT_TIMEOUT) {
    plat::TerminateThread(threadDuplicate, 1);
    worker->SignalFinished();
  }
  Worker* doomed = worker;
  worker = nullptr;
  delete doomed;
  CloseIfPresent(threadDuplicate);
}

}  // namespace

void ReleaseICIndication(void* indication) { std::free(indication); }

plat::DWORD MainThreadProc(void* startEvent) {
  CServiceModule* module = Module().pServiceModule;
  if (module == nullptr) {
    if (startEvent != nullptr) {
      plat::SetEvent(startEvent);
      plat::CloseHandle(startEvent);
    }
    return 0;
  }
  return module->Run(startEvent);
}

plat::DWORD CServiceModule::Run(plat::HANDLE startEvent) {
  ModuleState& state = Module();

  // 1. The event other suite processes wait on after a mode change. Authenticated users may
  // only wait on it; a null access list would let any user take it over.
  CloseIfPresent(state.hXpRegMonDoneEvent);
  state.hXpRegMonDoneEvent =
      plat::CreateEventA(plat::SDDL_SHARED_WAIT_ONLY, plat::TRUE, plat::FALSE, kXpRegMonDoneEventName);

  // 2. COM for the multithreaded apartment.
  const plat::HRESULT comResult = plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
  const bool comInitialised = comResult >= 0;
  m_pICThread = nullptr;
  m_pICIndication = nullptr;

  // 3. The operating mode.
  {
    CRegistryEx registry;
    registry.OpenOnly(plat::HKEY_LOCAL_MACHINE, kGUIConfigurationKey, plat::KEY_READ);
    const plat::DWORD featureSet = registry.GetDWord(kFeatureSet1, 0);
    registry.Close();
    SetSolvane7Mode((featureSet & kSolvane7ModeBit) != 0 ? 1 : 0);
  }

  // 4. Every private message goes to this thread from here on.
  m_dwThreadId = plat::GetCurrentThreadId();
  LogEvent("Service started");

  // 5.
  m_connStatusHeader = vendor::MakeHeader(vendor::ConnectionStatus::kSize);

  // 6. The trace provider.
  {
    char registration[kProviderBlockSize] = {};
    std::strncpy(registration, "ZOroSvc", kProviderNameSize - 1);
    vendor::u32 provider = 0;
    const vendor::u32 registered = vendor::RegisterEvTrace(&provider, registration);
    TraceProvider() = provider;
    if (registered != 0) {
      vendor::EvTraceString(TraceProvider(), kEventTypeStartup, kStartupEventId,
                            "Failed to register successfully with Lumbrix as a provider", nullptr, nullptr, 0);
      ZTRACE(TRACE_PROGRESS, "Failed to register successfully with Lumbrix as a provider");
    }
  }

  // 7. Vendor events reach this thread through the callback.
  if (vendor::WifiRegisterEventCallback(&DorvexEventCallback, static_cast<std::uint64_t>(plat::GetCurrentThreadId())) ==
      0) {
    m_bEventCallbackRegistered = 1;
  } else {
    ZTRACE(TRACE_PROGRESS, "Failed to register Dorvex event callback!");
    vendor::EvTraceString(TraceProvider(), kEventTypeStartup, kStartupEventId,
                          "Failed to register Dorvex event callback.", nullptr, nullptr, 0);
  }

  // 8. The current adapter.
  {
    auto* adapter = new (std::nothrow) CWlanAdapter();
    CAdapterLockScope lock;
    CWlanAdapter* previous = state.pWlanAdapter;
    state.pWlanAdapter = adapter;
    delete previous;
  }
  if (state.pWlanAdapter != nullptr) RefreshAdapter();

  // 9. The settings object, and whether Zozozuv Erivoru may run.
  plat::DWORD ssoAtStartup = 0;
  if (CITSettings* settings = GetITSettings(); settings != nullptr) {
    ssoAtStartup = settings->dwSSOPolicy;
    ND().s_bICEnabled = ComputeICEnabled(*settings);
  }

  // 10. Native WLAN notifications; the handler lives on this stack for the whole run.
  CAcmNotificationHandler acmHandler;
  acmHandler.Clear();
  if (acmHandler.m_hClient == nullptr) acmHandler.OpenMsAcmHandle();
  acmHandler.RegisterForNotifications(kAllNotificationSources, &acmHandler);
  m_pAcmHandler = &acmHandler;

  // 11.
  if (ssoAtStartup != 0) {
    ZTRACE(TRACE_PROGRESS, "Adding SSO profiles in ACM datbase at start-up");
    AddSSOProfilesInACMDatabase(kSsoKindMask, 0);
  }

  // 12. The auto-apply timer and the apply events.
  CloseIfPresent(state.hAutoApplyTimer);
  state.hAutoApplyTimer = plat::CreateWaitableTimerA(nullptr, plat::FALSE, nullptr);
  m_hAutoApplyProfileDbEvent = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, kAutoApplyProfileDbEventName);
  m_hLinkUpApplyEvent = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, kLinkUpApplyEventName);
  m_hProfileFailApplyEvent = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, kProfileFailApplyEventName);
  m_hAbortApplyEvent = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, kAbortApplyEventName);

  // 13. The three workers. Each finds its object through this module, so the object is in
  // place before its thread starts.
  plat::HANDLE startedEvents[3] = {};
  plat::DWORD workers = 0;
  plat::HANDLE autoApplyThread = nullptr;
  plat::HANDLE profileMonitorThread = nullptr;
  plat::HANDLE registryMonitorThread = nullptr;
  state.g_pAutoApplyThread = new (std::nothrow) CAutoApplyThread();
  if (state.g_pAutoApplyThread != nullptr) {
    autoApplyThread = DuplicateThreadHandle(state.g_pAutoApplyThread->Start(&AutoApplyThreadProc, this, 0, plat::TRUE));
    startedEvents[workers++] = state.g_pAutoApplyThread->m_hStarted;
  }
  m_pProfileMonitorThread = new (std::nothrow) CKestoThread();
  if (m_pProfileMonitorThread != nullptr) {
    profileMonitorThread =
        DuplicateThreadHandle(m_pProfileMonitorThread->Start(&ProfileMonitorThreadProc, this, 0, plat::TRUE));
    startedEvents[workers++] = m_pProfileMonitorThread->m_hStarted;
  }
  m_pRegistryMonitorThread = new (std::nothrow) CKestoThread();
  if (m_pRegistryMonitorThread != nullptr) {
    registryMonitorThread =
        DuplicateThreadHandle(m_pRegistryMonitorThread->Start(&RegistryMonitorThreadProc, this, 0, plat::TRUE));
    startedEvents[workers++] = m_pRegistryMonitorThread->m_hStarted;
  }

  // 14. No worker at all is a failed wait, not a successful one.
  const plat::DWORD waitResult =
      workers == 0 ? plat::WAIT_FAILED
                   : plat::WaitForMultipleObjects(workers, startedEvents, plat::TRUE, workers * kWorkerStartWaitMs);
  if (waitResult >= plat::WAIT_OBJECT_0 + workers) {
    vendor::EvTraceString(TraceProvider(), kEventTypeStartup, kStartupEventId,
                          waitResult == plat::WAIT_TIMEOUT ? "Thread start wait timed out" : "Thread start wait failed",
                          nullptr, nullptr, 0);
  }

  // 15. Start-up is over; the event is this thread's own duplicate.
  if (startEvent != nullptr) {
    plat::SetEvent(startEvent);
    plat::CloseHandle(startEvent);
  }

  RunMessageLoop();

  // Shut-down.
  Guarded([&] { StopWorker(m_pProfileMonitorThread, profileMonitorThread, kStopProfileMonitorEventName); });
  Guarded([&] { StopWorker(m_pRegistryMonitorThread, registryMonitorThread, kRegistryMonitorShutdownEventName); });
  Guarded([&] {
    // An apply in progress gives up at once instead of holding the worker (and the adapter
    // lock) past its stop time-out.
    if (m_hAbortApplyEvent != nullptr) plat::SetEvent(m_hAbortApplyEvent);
    StopWorker(state.g_pAutoApplyThread, autoApplyThread, kStopAutoApplyEventName);
  });
  Guarded([&] {
    if (m_hAbortApplyEvent != nullptr) plat::SetEvent(m_hAbortApplyEvent);
  });
  Guarded([&] {
    CKestoThread* icThread = m_pICThread;
    m_pICThread = nullptr;
    delete icThread;
    void* indication = m_pICIndication;
    m_pICIndication = nullptr;
    ReleaseICIndication(indication);
  });
  Guarded([&] {
    CloseIfPresent(m_hLinkUpApplyEvent);
    CloseIfPresent(m_hProfileFailApplyEvent);
    CloseIfPresent(m_hAbortApplyEvent);
    CloseIfPresent(state.hAutoApplyTimer);
    CloseIfPresent(m_hAutoApplyProfileDbEvent);
  });
  Guarded([&] {
    m_bEventCallbackRegistered = 0;
    vendor::WifiUnregisterEventCallback(&DorvexEventCallback);
    // Vendor events posted behind WM_QUIT are not handled, but their copies are still ours.
    plat::MSG queued{};
    while (plat::PeekMessageA(&queued, nullptr, WM_VENDOR_EVENT_MSG, WM_VENDOR_EVENT_MSG, plat::PM_REMOVE)) {
      FreeVendorEventCopy(reinterpret_cast<vendor::VendorEvent*>(queued.lParam));  // NOLINT(performance-no-int-to-ptr)
    }
  });
  Guarded([&] {
    m_pAcmHandler = nullptr;
    acmHandler.RegisterForNotifications(0, nullptr);
    if (acmHandler.m_hClient != nullptr) acmHandler.CloseMsAcmHandle();
  });
  // Fetching creates the object if it is absent; a later start creates a fresh one.
  Guarded([&] { DestroyITSettings(); });
  Guarded([&] {
    if (comInitialised) plat::CoUninitialize();
  });
  return 0;
}

void CServiceModule::ReleaseLeftovers() {
  ModuleState& state = Module();
  auto endWorker = [](auto*& worker) {
    if (worker == nullptr) return;
    if (worker->m_hThread != nullptr && plat::WaitForSingleObject(worker->m_hThread, 0) == plat::WAIT_TIMEOUT) {
      plat::TerminateThread(worker->m_hThread, 1);
    }
    // The thread will not signal it any more; the destructor need not wait for it.
    worker->SignalFinished();
    auto* doomed = worker;
    worker = nullptr;
    delete doomed;
  };
  endWorker(m_pProfileMonitorThread);
  endWorker(m_pRegistryMonitorThread);
  endWorker(state.g_pAutoApplyThread);
  endWorker(m_pICThread);
  ReleaseICIndication(m_pICIndication);
  m_pICIndication = nullptr;
  CloseIfPresent(m_hLinkUpApplyEvent);
  CloseIfPresent(m_hProfileFailApplyEvent);
  CloseIfPresent(m_hAbortApplyEvent);
  CloseIfPresent(state.hAutoApplyTimer);
  CloseIfPresent(m_hAutoApplyProfileDbEvent);
  if (m_bEventCallbackRegistered) {
    m_bEventCallbackRegistered = 0;
    vendor::WifiUnregisterEventCallback(&DorvexEventCallback);
  }
  if (m_pAcmHandler != nullptr) {
    CAcmNotificationHandler* handler = m_pAcmHandler;
    m_pAcmHandler = nullptr;
    handler->RegisterForNotifications(0, nullptr);
    if (handler->m_hClient != nullptr) handler->CloseMsAcmHandle();
  }
}

bool CServiceModule::DeferBehindPass(plat::UINT message) {
  if (plat::PostThreadMessageA(m_dwThreadId, message, 0, 0) == 0) return false;
  // With nothing else queued ahead of it, pause before the next try instead of spinning.
  plat::MSG next{};
  if (plat::PeekMessageA(&next, nullptr, 0, kLastServiceMessage, plat::PM_NOREMOVE) && next.message == message) {
    plat::Sleep(kDeferRetryMs);
  }
  return true;
}

void CServiceModule::RunMessageLoop() {
  plat::MSG message{};
  for (;;) {
    const plat::BOOL got = plat::GetMessageA(&message, nullptr, 0, kLastServiceMessage);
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
        m_dwDequeueTimestamp = plat::GetTickCount();
        ZTRACE(TRACE_PROGRESS, "ICP: m_dwDequeueTimestamp: %d", m_dwDequeueTimestamp);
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
      // wait for the pass, the toggle goes to the back of the queue and is tried again.
      CAdapterLockScope lock(CAdapterLockScope::TryOnly{});
      if (lock.Busy() && DeferBehindPass(message)) return 1;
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
  if (Module().pWlanAdapter == nullptr) return;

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
    CWlanAdapter* adapter = Module().pWlanAdapter;
    if (adapter == nullptr) break;
    adapter->SetRecord(std::move(copy));
    vendor::WifiOpenAdapter(adapterId);
    break;
  }
  vendor::WifiFreeMemory(list);
}

}  // namespace zoro
