#include "autoapply/AutoApplyThread.h"

#include "autoapply/AutoConnection.h"
#include "autoapply/Util/Win7ProfileHelper.h"
#include "core/AdapterLock.h"
#include "core/NamedEvents.h"
#include "core/OperatingMode.h"
#include "core/ServiceRequests.h"
#include "core/WlanAdapter.h"
#include "platform/Sessions.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "settings/ZoroITSettings.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/ProfMgrSession.h"
#include "vendorapi/Quormalib.h"

namespace zoro {

namespace {

constexpr plat::DWORD kPassBegins = 1030;
constexpr plat::DWORD kPassEnds = 1031;
constexpr plat::DWORD kFirstPassDueMs = 2000;
constexpr plat::DWORD kPassPeriodMs = 60000;
constexpr plat::DWORD kApplyWaitMs = 5000;

constexpr ApplyResult kLinkUp = ApplyResult::LinkUp;
constexpr ApplyResult kFailed = ApplyResult::Failed;
constexpr ApplyResult kAborted = ApplyResult::Aborted;

int RetVal(ApplyResult result) { return static_cast<int>(result); }

}  // namespace

CAutoApplyThread::CAutoApplyThread() : m_requestHeader(vendor::MakeHeader(vendor::ProfileRecord::kSize)) {}

CAutoApplyThread::~CAutoApplyThread() { m_candidates.clear(); }

namespace {

// One automatic-connection pass, announced to the vendor service before and after.
void RunPass(CAutoApplyThread* self) {
  SignalAutoApplyPass(kPassBegins);
  {
    CAdapterLockScope lock;
    InitiateAutoConnection(self);
  }
  SignalAutoApplyPass(kPassEnds);
}

// What the worker waits on: the stop event, the auto-apply timer, the profile-database event
// and, last, the object's own stop request, which ends the loop like the stop event (see
// StopRequested).
struct WorkerWaits {
  plat::HANDLE handles[4] = {};
  plat::DWORD count = 0;

  WorkerWaits(const CAutoApplyThread& self, plat::HANDLE stop, plat::HANDLE timer, plat::HANDLE profileDb)
      : handles{stop, timer, profileDb, nullptr}, count(3) {
    AddStopRequest(self);
  }
  void AddStopRequest(const CAutoApplyThread& self) {
    if (self.StopRequestEvent() != nullptr) handles[count++] = self.StopRequestEvent();
  }
  // The profile-database event cannot be reset: still set, it would end every wait at once.
  void DropProfileDb(const CAutoApplyThread& self) {
    count = 2;
    AddStopRequest(self);
  }
  bool IsStopRequest(const CAutoApplyThread& self, plat::DWORD wait) const {
    return wait >= plat::WAIT_OBJECT_0 + 2 && wait < plat::WAIT_OBJECT_0 + count &&
           handles[wait - plat::WAIT_OBJECT_0] == self.StopRequestEvent();
  }
};

// The worker's loop, until a stop or a wait that fails.
void ServeUntilStopped(CAutoApplyThread* self, WorkerWaits& waits, CITSettings* settings) {
  const plat::HANDLE hTimer = waits.handles[1];
  const plat::HANDLE hProfileDb = waits.handles[2];
  plat::DWORD autoConnect = 3;
  for (;;) {
    const plat::DWORD wait = plat::WaitForMultipleObjects(waits.count, waits.handles, 0, plat::INFINITE);
    if (wait == plat::WAIT_OBJECT_0 || waits.IsStopRequest(*self, wait)) {
      if (hTimer != nullptr) plat::CancelWaitableTimer(hTimer);
      ZTRACE(TRACE_PROGRESS, "AutoApply -- Rcvd STOP_AUTO_APPLY_THREAD_EVENT");
      return;
    }
    if (wait == plat::WAIT_OBJECT_0 + 1) {
      ZTRACE(TRACE_PROGRESS, "AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT");
      if (settings != nullptr) autoConnect = settings->m_dwAutoConnect;
      if (autoConnect == 0 && !self->StopRequested()) RunPass(self);
      if (ThreadStuckAsUser()) {
        // Every later pass would run as the user.
        ZTRACE(TRACE_FAILURE, "AutoApply -- the worker cannot stop impersonating the user; it ends");
        return;
      }
      continue;
    }
    if (wait == plat::WAIT_OBJECT_0 + 2) {
      ZTRACE(TRACE_PROGRESS, "AutoApply -- Rcvd AUTO_APPLY_PROFILE_DB_EVENT");
      if (plat::ResetEvent(hProfileDb) == 0) {
        // Still set, it would end every wait at once: the worker would spin on it.
        ZTRACE(TRACE_ANOMALY, "AutoApply -- AUTO_APPLY_PROFILE_DB_EVENT cannot be reset; no longer waited on");
        waits.DropProfileDb(*self);
      }
      continue;
    }
    return;  // failed wait or abandoned handle
  }
}

}  // namespace

plat::DWORD AutoApplyThreadProc(void* worker) {
  auto* self = static_cast<CAutoApplyThread*>(worker);
  if (self == nullptr) return 0;

  self->m_hStopEvent.Reset(plat::CreateEventA(nullptr, 1, 0, named::kStopAutoApplyThread));
  self->m_hProfileDbEvent.Reset(plat::CreateEventA(nullptr, 1, 0, named::kAutoApplyProfileDb));
  WorkerWaits waits(*self, self->m_hStopEvent.Get(), AutoApplyTimer(), self->m_hProfileDbEvent.Get());

  CITSettings* settings = GetITSettings();

  self->m_hLinkUpEvent.Reset(plat::CreateEventA(nullptr, 1, 0, named::kLinkUpApply));
  self->m_hProfileFailEvent.Reset(plat::CreateEventA(nullptr, 1, 0, named::kProfileFailApply));
  self->m_hAbortEvent.Reset(plat::CreateEventA(nullptr, 1, 0, named::kAbortApply));

  if (WTSGetSessionCount() > 0) {
    RetrievePreferredProfileList(self);
    if (IsSolvane7Mode() != 0) SetAutoApplyTimer(kFirstPassDueMs, kPassPeriodMs);
  }

  self->SignalStarted();
  ServeUntilStopped(self, waits, settings);
  self->CloseProcedureHandles();
  self->SignalFinished();
  return 0;
}

bool CAutoApplyThread::StopRequested() const {
  // The object's own stop request counts too: the named event may already have been reset
  // for the next worker while this one was still in an outside call.
  for (plat::HANDLE event : {m_hStopEvent.Get(), StopRequestEvent()}) {
    if (event != nullptr && plat::WaitForSingleObject(event, 0) == plat::WAIT_OBJECT_0) return true;
  }
  return false;
}

void CAutoApplyThread::CloseProcedureHandles() {
  m_hStopEvent.Reset();
  m_hProfileDbEvent.Reset();
  m_hLinkUpEvent.Reset();
  m_hProfileFailEvent.Reset();
  m_hAbortEvent.Reset();
}

plat::DWORD WTSGetSessionCount() {
  CScopedWtsMemory<plat::WTS_SESSION_INFOA> sessionList;
  plat::DWORD count = 0;
  plat::DWORD active = 0;
  if (plat::WTSEnumerateSessionsA(plat::WTS_CURRENT_SERVER_HANDLE, 0, 1, sessionList.Put(), &count) && sessionList) {
    const plat::WTS_SESSION_INFOA* sessions = sessionList.Get();
    for (plat::DWORD i = 0; i < count; ++i) {
      if (sessions[i].State != plat::WTSActive) continue;
      const char* name = sessions[i].pWinStationName != nullptr ? sessions[i].pWinStationName : "";
      ZTRACE(TRACE_PROGRESS, "WTSGetSessionCount -- Active session name %s", name);
      ++active;
    }
  }
  sessionList.Reset();  // given back before the count is traced
  ZTRACE(TRACE_PROGRESS, "WTSGetSessionCount -- Active sessions dwSessions %d", active);
  return active;
}

void SignalAutoApplyPass(plat::DWORD code) {
  std::uint32_t adapterId = 0;
  if (CurrentAdapterId(&adapterId)) vendor::WifiNotifyAutoApply(adapterId, code);
}

ApplyResult CAutoApplyThread::WaitForApplyOutcome(const std::string& name) {
  // A stop request ends the wait like an abort. The pass resets the abort event at its start,
  // so an abort given at shut-down just before may be lost; without this a pass (two waits of
  // 5000 ms) outlasts the time the main thread gives the worker, and the worker is terminated
  // while it holds the adapter lock.
  const plat::HANDLE waits[4] = {m_hLinkUpEvent.Get(), m_hProfileFailEvent.Get(), m_hAbortEvent.Get(),
                                 m_hStopEvent.Get()};
  const plat::DWORD count = m_hStopEvent ? 4 : 3;
  switch (plat::WaitForMultipleObjects(count, waits, 0, kApplyWaitMs)) {
    case plat::WAIT_OBJECT_0:
      ZTRACE(TRACE_PROGRESS, "AutoApply -- Profile %s - Rcvd LINK_UP.", name.c_str());
      return kLinkUp;
    case plat::WAIT_OBJECT_0 + 1:
      ZTRACE(TRACE_PROGRESS, "AutoApply -- Profile %s - Rcvd PROFILE_FAIL.", name.c_str());
      return kFailed;
    case plat::WAIT_OBJECT_0 + 2:
    case plat::WAIT_OBJECT_0 + 3:
      ZTRACE(TRACE_PROGRESS, "AutoApply -- Profile %s - Rcvd ABORT_APPLY.", name.c_str());
      return kAborted;
    case plat::WAIT_TIMEOUT:
      ZTRACE(TRACE_PROGRESS, "AutoApply -- Profile %s - Wait timed out.", name.c_str());
      return kFailed;
    default:
      return kAborted;
  }
}

// The name is the apply's own copy: a caller's text (a candidate entry, the Zozozuv Erivoru
// profile name) may change on another thread during the wait.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
ApplyResult CAutoApplyThread::ApplyAndWait(CWlanAdapter* pWlanAdapter, std::string name, plat::DWORD type,
                                           plat::DWORD* status) {
  ZTRACE(TRACE_PROGRESS, "ApplyAndWait -- Begin -- Applying Profile %s ", name.c_str());
  if (pWlanAdapter == nullptr || !pWlanAdapter->HasRecord()) return kAborted;

  if (m_hLinkUpEvent) plat::ResetEvent(m_hLinkUpEvent.Get());
  if (m_hProfileFailEvent) plat::ResetEvent(m_hProfileFailEvent.Get());

  // Holds key material: wiped on every way out (the record's destructor wipes as well).
  vendor::ProfileRecord record;
  bool haveRecord = false;
  // A name that does not fit the record's name field cannot be the name of a stored profile;
  // passing it on could select another profile that shares its first characters.
  if (name.size() < vendor::ProfileRecord::kNameSize) {
    CUserImpersonationStep asUser;
    if (vendor::CProfMgrSession session; session.IsOpen()) {
      session.SelectStore(vendor::kStoreSuite);
      haveRecord =
          vendor::WifiGetProfileForApply(name.c_str(), &m_requestHeader, &record, type) == vendor::kProfMgrSuccess;
    }
  }
  if (!haveRecord) {
    record.Wipe();
    ZTRACE(TRACE_PROGRESS, "AutoApply -- Profile %s - Unable to retrieve profile from database", name.c_str());
    return kAborted;
  }

  if (StopRequested()) {
    record.Wipe();
    ZTRACE(TRACE_PROGRESS, "AutoApply -- Profile %s - Rcvd ABORT_APPLY.", name.c_str());
    ZTRACE(TRACE_PROGRESS, "ApplyAndWait -- End -- Profile %s, RetVal %d", name.c_str(), RetVal(kAborted));
    return kAborted;
  }
  plat::DWORD result = ApplyProfile(pWlanAdapter->AdapterId(), m_requestHeader, record);
  if (status != nullptr) *status = result;

  ApplyResult retVal = kLinkUp;
  if (result == 0 && m_hLinkUpEvent) retVal = WaitForApplyOutcome(name);

  if (retVal == kLinkUp) {
    CUserImpersonationStep asUser;
    if (vendor::CProfMgrSession session; session.IsOpen()) {
      ZTRACE(TRACE_PROGRESS, "WifiSetLastProfile %s", record.Name().c_str());
      session.SelectStore(vendor::kStoreSuite);
      if (vendor::WifiSetLastProfile(&m_requestHeader, &record, 1) != vendor::kProfMgrSuccess) {
        ZTRACE(TRACE_PROGRESS, "WifiSetLastProfile failed");
      }
    }
  }

  record.Wipe();
  ZTRACE(TRACE_PROGRESS, "ApplyAndWait -- End -- Profile %s, RetVal %d", name.c_str(), RetVal(retVal));
  return retVal;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
ApplyResult CAutoApplyThread::ApplyForICAndWait(CWlanAdapter* pWlanAdapter, std::string name, plat::DWORD type,
                                                plat::DWORD* status) {
  ZFUNC_SCOPE("CAutoApplyThread::ApplyForICAndWait");
  ZTRACE(TRACE_PROGRESS, "IC: ApplyForICAndWait -- Profile Name - %s ", name.c_str());
  if (pWlanAdapter == nullptr || !pWlanAdapter->HasRecord()) return kAborted;

  if (m_hAbortEvent) plat::ResetEvent(m_hAbortEvent.Get());
  if (m_hLinkUpEvent) plat::ResetEvent(m_hLinkUpEvent.Get());
  if (m_hProfileFailEvent) plat::ResetEvent(m_hProfileFailEvent.Get());

  plat::DWORD result = ApplyACMProfile(pWlanAdapter->AdapterId(), name.c_str(), type);
  if (status != nullptr) *status = result;
  ZTRACE(TRACE_PROGRESS, "IC: ApplyACMProfile returned");

  ApplyResult retVal = kLinkUp;
  if (result == 0 && m_hLinkUpEvent) retVal = WaitForApplyOutcome(name);

  ZTRACE(TRACE_PROGRESS, "ApplyForICAndWait - return Profile %s, RetVal %d", name.c_str(), RetVal(retVal));
  return retVal;
}

plat::DWORD CAutoApplyThread::DisconnectFromWLAN() {
  CAdapterLockScope lock;
  CWlanAdapter* adapter = CurrentAdapter();
  if (adapter == nullptr || !adapter->HasRecord()) return vendor::kNoAdapter;
  return vendor::WifiDisconnect(adapter->AdapterId());
}

// The host's callers hold the recursive adapter lock twice over the apply; the analysis knows
// no recursive locks, so this one is left out of it.
void ConnectToProfileForHost(const char* profileName, plat::DWORD profileType,
                             plat::DWORD* pStatus) NO_THREAD_SAFETY_ANALYSIS {
  if (pStatus == nullptr) return;  // nowhere to report the outcome: nothing is applied
  if (profileName == nullptr) {
    *pStatus = vendor::kNoAdapter;
    return;
  }
  // The instance outlives the lock; it never runs a thread, so its destruction waits for nothing.
  CAutoApplyThread instance;
  {
    CAdapterLockScope outer;
    CAdapterLockScope inner;
    plat::DWORD status = vendor::kNoAdapter;
    // A request that got the lock only after the host stopped the module applies nothing: it
    // would hold the host past the stop, as the user, for a module that no longer serves.
    CWlanAdapter* adapter = ServiceStopRequested() ? nullptr : CurrentAdapter();
    if (adapter != nullptr) instance.ApplyAndWait(adapter, profileName, profileType, &status);
    *pStatus = status;
  }
}

void DisconnectFromWLANForHost(plat::DWORD* pStatus) {
  if (pStatus == nullptr) return;
  CAutoApplyThread instance;
  {
    CAdapterLockScope lock;
    *pStatus = instance.DisconnectFromWLAN();
  }
}

}  // namespace zoro
