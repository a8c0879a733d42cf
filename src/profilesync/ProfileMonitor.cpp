#include "profilesync/ProfileMonitor.h"

#include <array>

#include "netdetect/NetDetect.h"
#include "runtime/Owners.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "service/ModuleState.h"
#include "service/NamedEvents.h"
#include "service/OperatingModes.h"
#include "service/ServiceModule.h"
#include "service/vendorapi/KestoApi.h"
#include "service/vendorapi/ProfMgrSession.h"
#include "service/vendorapi/Quormalib.h"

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

// What the monitor waits on, in WaitIndex order. Other suite processes, in any session,
// signal the global events: they get wait and signal rights, never a null access list.
class CMonitorWaits {
 public:
  CMonitorWaits() {
    const auto shared = [](const char* name) {
      return plat::CreateEventA(plat::SDDL_SHARED_SIGNAL, plat::TRUE, plat::FALSE, name);
    };
    m_owned[kProfileUpdate].Reset(shared(named::kProfileUpdate));
    m_owned[kOrderUpdate].Reset(shared(named::kProfileOrderUpdate));
    m_owned[kProfileAdded].Reset(shared(named::kProfileAdded));
    m_owned[kProfileDelete].Reset(shared(named::kProfileDelete));
    m_owned[kNetworkExclude].Reset(shared(named::kNetworkExclude));
    m_owned[kPendingTimer].Reset(plat::CreateWaitableTimerA(nullptr, plat::FALSE, nullptr));
    PublishICPendingTimer(m_owned[kPendingTimer].Get());
    m_owned[kStop].Reset(plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, named::kStopProfileMonitorThread));
    for (std::size_t i = 0; i < kWaitCount; ++i) m_handles[i] = m_owned[i].Get();
  }
  ~CMonitorWaits() { Close(); }
  CMonitorWaits(const CMonitorWaits&) = delete;
  CMonitorWaits& operator=(const CMonitorWaits&) = delete;

  const plat::HANDLE* Handles() const { return m_handles.data(); }
  // In this order: no one arms the timer any more, then it is cancelled, then all close.
  void Close() {
    if (m_bClosed) return;
    m_bClosed = true;
    PublishICPendingTimer(nullptr);
    if (m_owned[kPendingTimer]) plat::CancelWaitableTimer(m_owned[kPendingTimer].Get());
    for (CScopedHandle& handle : m_owned) handle.Reset();
  }

 private:
  std::array<CScopedHandle, kWaitCount> m_owned;
  std::array<plat::HANDLE, kWaitCount> m_handles{};
  bool m_bClosed = false;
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

plat::DWORD ProfileMonitorThreadProc(void* serviceModule) {
  auto* module = static_cast<CServiceModule*>(serviceModule);
  if (module == nullptr || module->m_pProfileMonitorThread == nullptr) return 0;
  CKestoThread* worker = module->m_pProfileMonitorThread;

  CMonitorWaits waits;
  CScopedHandle profileDb(
      plat::OpenEventA(plat::SYNCHRONIZE | plat::EVENT_MODIFY_STATE, plat::FALSE, named::kAutoApplyProfileDb));
  if (!profileDb) {
    waits.Close();
    return 2;
  }
  worker->SignalStarted();

  for (;;) {
    const plat::DWORD wait = plat::WaitForMultipleObjects(kWaitCount, waits.Handles(), plat::FALSE, plat::INFINITE);
    if (wait == plat::WAIT_OBJECT_0 + kStop) break;
    const plat::DWORD index = wait - plat::WAIT_OBJECT_0;
    if (index >= kWaitCount) break;
    // The events are manual-reset: one that was set rather than pulsed would wake this
    // thread without end. Reset it before handling; a pulse is handled as before.
    if (index >= kOrderUpdate) plat::ResetEvent(waits.Handles()[index]);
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

  waits.Close();
  profileDb.Reset();
  worker->SignalFinished();
  return 1;
}

}  // namespace zoro
