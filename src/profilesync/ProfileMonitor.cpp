#include "profilesync/ProfileMonitor.h"

#include "core/NamedEvents.h"
#include "core/OperatingMode.h"
#include "core/WlanAdapter.h"
#include "netdetect/NetDetect.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/ProfMgrSession.h"
#include "vendorapi/Quormalib.h"

namespace zoro {

namespace {

constexpr plat::DWORD kCurrentProfileUnread = 0x80043298;

enum WaitIndex : plat::DWORD {
  kStop = 0,
  kPendingTimer,
  kOrderUpdate,
  kProfileAdded,
  kProfileDelete,
  kNetworkExclude,
  kProfileUpdate,
  kWaitCount
};

void RebuildDriverListInSolvane7Mode() {
  if (IsSolvane7Mode() != 0) UpdateProfilesInDriver(1);
}

// The profile manager part, as the logged-on user: the suite database first, then the
// native store.
plat::DWORD DeleteFromNativeStoreUnlessInSuite(const std::string& name) {
  vendor::CProfMgrSession session;
  if (!session.IsOpen()) return session.OpenStatus();
  plat::DWORD result = session.SelectStore(vendor::kStoreSuite);
  if (result == vendor::kProfMgrSuccess) {
    if (vendor::WifiFindProfile(name.c_str(), vendor::kTypeUser) == vendor::kProfileExists) {
      result = vendor::kProfMgrSuccess;
    } else {
      result = session.SelectStore(vendor::kStoreNative);
      if (result == vendor::kProfMgrSuccess) result = vendor::WifiCmdDeleteProfile(name.c_str(), 0, 1);
    }
  }
  return result;
}

}  // namespace

plat::DWORD DeleteCurrentProfileIfNotInWPAL() {
  if (IsSolvane7Mode() == 0) return vendor::kProfMgrSuccess;
  std::uint32_t adapterId = 0;
  if (!CurrentAdapterId(&adapterId)) return kCurrentProfileUnread;
  vendor::ProfileRecord record;
  const vendor::RequestHeader header = vendor::MakeHeader(vendor::ProfileRecord::kSize);
  if (vendor::WifiGetCurrentProfile(adapterId, &header, &record) != 0) return kCurrentProfileUnread;
  if (record.U32(vendor::ProfileRecord::kProfileType) != vendor::kTypeUser) return vendor::kProfMgrSuccess;

  const std::string name = record.Name();
  CImpersonationScope asUser;
  return DeleteFromNativeStoreUnlessInSuite(name);
}

namespace {

// Creates what the monitor waits on, in the worker object, so that its owner can close them
// should this thread have to be terminated. Other suite processes, in any session, signal the
// global events: they get wait and signal rights, never a null access list. False without the
// auto-apply worker's profile-database event, which the monitor cannot serve without.
bool OpenMonitorHandles(CMonitorThread& worker) {
  plat::HANDLE* waits = worker.ProcedureHandles();
  worker.m_pfnBeforeClose = [](CMonitorThread& self) {
    PublishICPendingTimer(nullptr);
    if (plat::HANDLE timer = self.ProcedureHandle(kPendingTimer); timer != nullptr) plat::CancelWaitableTimer(timer);
  };
  const auto shared = [](const char* name) {
    return plat::CreateEventA(plat::SDDL_SHARED_SIGNAL, plat::TRUE, plat::FALSE, name);
  };
  waits[kProfileUpdate] = shared(named::kProfileUpdate);
  waits[kOrderUpdate] = shared(named::kProfileOrderUpdate);
  waits[kProfileAdded] = shared(named::kProfileAdded);
  waits[kProfileDelete] = shared(named::kProfileDelete);
  waits[kNetworkExclude] = shared(named::kNetworkExclude);
  waits[kPendingTimer] = plat::CreateWaitableTimerA(nullptr, plat::FALSE, nullptr);
  PublishICPendingTimer(waits[kPendingTimer]);
  waits[kStop] = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, named::kStopProfileMonitorThread);
  waits[kWaitCount] =
      plat::OpenEventA(plat::SYNCHRONIZE | plat::EVENT_MODIFY_STATE, plat::FALSE, named::kAutoApplyProfileDb);
  return waits[kWaitCount] != nullptr;
}

}  // namespace

plat::DWORD ProfileMonitorThreadProc(void* monitorThread) {
  auto* worker = static_cast<CMonitorThread*>(monitorThread);
  if (worker == nullptr) return 0;
  static_assert(kWaitCount + 1 <= CMonitorThread::kMaxProcedureHandles);

  if (!OpenMonitorHandles(*worker)) {
    worker->CloseProcedureHandles();
    return 2;
  }
  plat::HANDLE* waits = worker->ProcedureHandles();
  worker->SignalStarted();

  for (;;) {
    const plat::DWORD wait = plat::WaitForMultipleObjects(kWaitCount, waits, plat::FALSE, plat::INFINITE);
    if (wait == plat::WAIT_OBJECT_0 + kStop) break;
    const plat::DWORD index = wait - plat::WAIT_OBJECT_0;
    if (index >= kWaitCount) break;
    // The events are manual-reset: one that was set rather than pulsed would wake this
    // thread without end. Reset it before handling; a pulse is handled as before.
    if (index >= kOrderUpdate) plat::ResetEvent(waits[index]);
    switch (index) {
      case kPendingTimer:
        ZTRACE(TRACE_PROGRESS, "ICP: IC_INDICATION_DUE_TIMER TRIGGERED: %d", static_cast<int>(plat::GetTickCount()));
        RearmIC(0, 1);
        break;
      case kProfileDelete:
        if (DeleteCurrentProfileIfNotInWPAL() != vendor::kProfMgrSuccess) {
          ZTRACE(TRACE_PROGRESS, "ProfileMonitorThread: DeleteCurrentProfileIfNotInWPAL( ) failed");
        }
        RebuildDriverListInSolvane7Mode();
        break;
      case kOrderUpdate:
      case kProfileAdded:
      case kNetworkExclude:
        RebuildDriverListInSolvane7Mode();
        break;
      default:  // a profile update changes nothing the adapter holds
        break;
    }
  }

  worker->CloseProcedureHandles();
  worker->SignalFinished();
  return 1;
}

}  // namespace zoro
