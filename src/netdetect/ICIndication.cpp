// Zozozuv Erivoru: after resume the adapter reports a network of the list it was given; the
// module connects to that network's profile at once on its own worker, then hands the
// adapter its list again. The pending timer bounds how long an indication is waited for.
// "ICIPerf" keeps timing values of the last cycle for diagnostics.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "autoapply/AutoApplyThread.h"
#include "core/AdapterLock.h"
#include "core/OperatingMode.h"
#include "core/ServiceRequests.h"
#include "core/WlanAdapter.h"
#include "netdetect/NetDetect.h"
#include "runtime/RegApi.h"
#include "runtime/Trace.h"
#include "vendorapi/KestoApi.h"

namespace zoro {

namespace {

// Joined below kNetDetectRootKey in the machine hive by CreateICIPerfKey, so the timing values are
// shared by all users of the machine.
constexpr const char* kICIPerfKey = "ICIPerf";
// RearmIC restarts the automatic connection with these two: the first run is due after 10 seconds,
// the following ones come every 60 seconds.
constexpr plat::LONG kRearmAutoApplyDueMs = 10000;
constexpr plat::DWORD kAutoApplyPeriodMs = 60000;
// Byte offsets into the 48-byte indication. The SSID length is the word at 0, the SSID fills bytes
// 4 to 35 (4 + 32 = 36), then come the cipher at 36 and the authentication at 40.
constexpr std::size_t kSsidOffset = 4, kCipherOffset = 36, kAuthOffset = 40;

bool DiagnosticsOn() { return (ND().s_dwOptions & 1u) != 0; }

// The size handed on is the constant, not a measured one, so the caller must own at least 48
// readable bytes. ProcessNetworkFoundMessage ensures this by its size check and its copy.
std::uint32_t IndicationU32(const std::uint8_t* indication, std::size_t offset) {
  return vendor::ReadU32(indication, kICIndicationSize, offset);
}

plat::LONG CreateICIPerfKey(CRegApi& key) {
  const std::string path = std::string(kNetDetectRootKey) + "\\" + kICIPerfKey;
  const plat::LONG result = key.CreateKey(plat::HKEY_LOCAL_MACHINE, path.c_str(), plat::KEY_ALL_ACCESS);
  if (result != 0) ZTRACE(TRACE_FAILURE, "ND: CreateKey FAILED:%s:%d", path.c_str(), static_cast<int>(result));
  return result;
}

// Writes the DWORD values in order, stopping at the first failure.
plat::LONG SetDwords(CRegApi& key, std::initializer_list<std::pair<const char*, plat::DWORD>> values) {
  // Values before the failing one stay written, and those after it keep what the key held before.
  for (const auto& [name, value] : values) {
    const plat::LONG result = key.SetValue(name, value);
    if (result != 0) {
      ZTRACE(TRACE_FAILURE, "ND: SetValue FAILED:%d", static_cast<int>(result));
      return result;
    }
  }
  return 0;
}

// Hands the result through unchanged, so that callers can trace a failure and still chain the next
// write on a result of 0.
plat::LONG SetOrTrace(plat::LONG result, const char* failure) {
  if (result != 0) ZTRACE(TRACE_FAILURE, "%s", failure);
  return result;
}

void print_NetDetectProfile(const CNetDetectProfile& record) {
  // Only the printed text is cut to 31 characters; the number in parentheses is still the SSID's
  // full length.
  std::string ssid = SsidText(record.ssid);
  if (ssid.size() > 31) ssid.resize(31);
  ZTRACE(TRACE_FAILURE, "IC: print_NetDetectProfile:%s(%d) AuthAlgo:%d UnicastCipher:%d --> %s(%d)", ssid.c_str(),
         static_cast<int>(record.ssid.uSSIDLength), static_cast<int>(record.authAlgorithm),
         static_cast<int>(record.cipherAlgorithm), record.profileName.c_str(), static_cast<int>(record.dwProfileType));
}

// The immediate connection's worker: it connects to the profile it was started for, kept in
// the object, so that a later indication rewriting NetDetect's words never changes it under
// the running thread.
class CICConnectionThread final : public CKestoThread {
 public:
  CICConnectionThread(std::string profileName, plat::DWORD profileType)
      : m_strProfileName(std::move(profileName)), m_dwProfileType(profileType) {}

  const std::string m_strProfileName;
  const plat::DWORD m_dwProfileType;
};

void StartICConnection(NetDetectState& nd, const CICConnectionThread& worker) {
  ZFUNC_SCOPE("CServiceModule::StartICConnection");
  CAutoApplyThread instance;
  const std::uint32_t now = plat::GetTickCount();
  nd.m_dwWlanConnectTimestamp.store(now);
  ZTRACE(TRACE_PROGRESS, "ICP: m_dwWlanConnectTimestamp: %d", static_cast<int>(now));
  if (nd.m_bICTimingWritten.load() == 0 && WriteICIPerfTimestamps() == 0) nd.m_bICTimingWritten.store(1);

  CAdapterLockScope lock;
  CWlanAdapter* adapter = CurrentAdapter();
  if (adapter != nullptr && adapter->HasRecord()) {
    plat::DWORD status = vendor::kNoAdapter;
    (void)instance.ApplyForICAndWait(adapter, worker.m_strProfileName, worker.m_dwProfileType, &status);
  }
}

plat::DWORD ICThreadProc(void* context) {
  auto* worker = static_cast<CICConnectionThread*>(context);
  if (worker == nullptr) return 0;
  worker->SignalStarted();
  {
    CAdapterLockScope lock;
    StartICConnection(ND(), *worker);
  }
  worker->SignalFinished();
  return 0;
}

// The worker of an earlier indication: freed when its thread has ended, else kept by the
// service until it has, never freed under it.
void RetireICThread(NetDetectState& nd, IServiceRequests& service) {
  std::unique_ptr<CKestoThread> previous = std::move(nd.m_pICThread);
  if (previous == nullptr) return;
  const plat::HANDLE thread = previous->Thread();
  if (thread != nullptr && plat::WaitForSingleObject(thread, 0) != plat::WAIT_OBJECT_0) {
    service.KeepUntilEnded(std::move(previous));
  }
}

}  // namespace

void ProcessNetworkFoundMessage(vendor::VendorEvent* record) {
  ZFUNC_SCOPE("CServiceModule::ProcessNetworkFoundMessage");
  NetDetectState& nd = ND();
  IServiceRequests* service = ServiceRequests();
  if (nd.s_bICAdapterIdle.load() == 0) {
    ZTRACE(TRACE_PROGRESS, "IC: ProcessNetworkFoundMessage - WiFi adapter already connecting or connected.");
    return;
  }
  if (record == nullptr || record->data == nullptr || record->dataSize < kICIndicationSize || service == nullptr) {
    ZTRACE(TRACE_PROGRESS, "IC: ProcessNetworkFoundMessage - Invalid Data");
    return;
  }
  // An automatic connection in progress gives way.
  service->AbortApply();
  RetireICThread(nd, *service);
  if (!nd.m_pICIndication) {
    nd.m_pICIndication.Reset(std::malloc(kICIndicationSize));
    if (!nd.m_pICIndication) {
      ZTRACE(TRACE_PROGRESS, "IC: ProcessNetworkFoundMessage - failed to allocate memory for m_pICIndication");
      return;
    }
  }
  std::memset(nd.m_pICIndication.Get(), 0, kICIndicationSize);
  std::memcpy(nd.m_pICIndication.Get(), record->data, kICIndicationSize);

  if (GetWiFiProfileNameAndType(nd.m_pICIndication.Get(), nd.m_strICProfileName, nd.m_dwICProfileType) == 0) {
    ZTRACE(TRACE_FAILURE, "IC: CServiceModule::ProcessNetworkFoundMessage: GetWiFiProfileNameAndType failed");
    return;
  }
  ZTRACE(TRACE_PROGRESS, "IC: ProcessNetworkFoundMessage - Profile found - %s(%d)", nd.m_strICProfileName.c_str(),
         static_cast<int>(nd.m_dwICProfileType));

  std::unique_ptr<CICConnectionThread> worker;
  try {
    worker = std::make_unique<CICConnectionThread>(nd.m_strICProfileName, nd.m_dwICProfileType);
  } catch (...) {
    return;
  }
  CICConnectionThread* started = worker.get();
  nd.m_pICThread = std::move(worker);
  nd.s_bICAdapterIdle.store(0);
  nd.m_pICThread->Start(&ICThreadProc, started, plat::THREAD_PRIORITY_HIGHEST, plat::FALSE);
}

// Searches s_driverContentCache in list order, and the first record with the same SSID, cipher and
// authentication wins. Hits and misses alike are handed to RecordICIndication.
plat::BOOL GetWiFiProfileNameAndType(const void* pNDProfile, std::string& name, plat::DWORD& type) {
  if (pNDProfile == nullptr) {
    ZTRACE(TRACE_FAILURE, "IC: GetWiFiProfileNameAndType: pNDProfile is NULL");
    return 0;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(pNDProfile);
  // The raw length is kept apart for the range check and the trace below.
  const std::uint32_t ssidLength = IndicationU32(bytes, 0);
  CNetDetectProfile indicated;
  // Copies the whole 32-byte field whatever the length says, which stays inside the 48 bytes; the
  // users of the SSID bound the length themselves.
  std::memcpy(indicated.ssid.ucSSID, bytes + kSsidOffset, plat::DOT11_SSID_MAX_LENGTH);
  indicated.ssid.uSSIDLength = ssidLength;
  // Cipher and authentication are taken as reported, without the Normalize functions, so they
  // match only records that hold exactly the same values.
  indicated.cipherAlgorithm = static_cast<plat::DOT11_CIPHER_ALGORITHM>(IndicationU32(bytes, kCipherOffset));
  indicated.authAlgorithm = static_cast<plat::DOT11_AUTH_ALGORITHM>(IndicationU32(bytes, kAuthOffset));

  plat::BOOL found = 0;
  {
    // Held from the search until name and type are copied, because match points into the cache and
    // a change of the vector would leave it dangling. The registry is written after the lock is
    // released.
    CNetDetectLockScope lock;
    name.clear();
    type = 1;
    const std::vector<CNetDetectProfile>& cache = ND().s_driverContentCache;
    // A length past 32 names no SSID of the list: it matches nothing.
    const CNetDetectProfile* match = nullptr;
    // IsSameNetwork bounds lengths to 32, so without this test an indicated length of 40 would
    // count as 32 and could match a real 32-byte SSID.
    if (ssidLength <= plat::DOT11_SSID_MAX_LENGTH) {
      for (const CNetDetectProfile& record : cache) {
        if (IsSameNetwork(record, indicated)) {
          match = &record;
          break;
        }
      }
    }
    if (match == nullptr) {
      ZTRACE(TRACE_FAILURE, "IC: GetWiFiProfileNameAndType FAILED:%s(%d) AuthAlgo:%d UnicastCipher:%d",
             SsidText(indicated.ssid).c_str(), static_cast<int>(ssidLength), static_cast<int>(indicated.authAlgorithm),
             static_cast<int>(indicated.cipherAlgorithm));
      // A miss lists every record of the cache, so that the trace shows which field differed.
      for (const CNetDetectProfile& record : cache) print_NetDetectProfile(record);
    } else {
      name = match->profileName;
      type = match->dwProfileType;
      ZTRACE(TRACE_PROGRESS, "IC: GetWiFiProfileNameAndType: %s(%d)", name.c_str(), static_cast<int>(type));
      found = 1;
    }
  }
  // Diagnostics only: a failure here is traced and does not change the result of the lookup.
  const plat::DWORD recorded = RecordICIndication(pNDProfile, name, type);
  if (recorded != 0) ZTRACE(TRACE_ANOMALY, "IC: RecordICIndication failed: 0x%x", static_cast<unsigned>(recorded));
  return found;
}

plat::DWORD RecordICIndication(const void* pNDProfile, const std::string& name, plat::DWORD type) {
  if (!DiagnosticsOn()) return 0;
  CRegApi key;
  plat::LONG result = CreateICIPerfKey(key);
  if (result != 0) return static_cast<plat::DWORD>(result);
  const auto* bytes = static_cast<const std::uint8_t*>(pNDProfile);
  result =
      SetOrTrace(key.SetValue("ucSSID", bytes + kSsidOffset, plat::DOT11_SSID_MAX_LENGTH), "ND: Set ucSSID FAILED");
  if (result == 0) {
    result = SetOrTrace(key.SetValue("ICProfileName", name.data(), static_cast<plat::DWORD>(name.size())),
                        "ND: Set ICProfileName FAILED");
  }
  if (result == 0) result = SetOrTrace(key.SetValue("ICProfileType", type), "ND: Set ICProfileType FAILED");
  return static_cast<plat::DWORD>(result);
}

plat::DWORD StopICScanInDriver() {
  if (ND().s_bICEnabled.load() == 0) return 0;
  std::uint32_t adapterId = 0;
  if (!CurrentAdapterId(&adapterId)) {
    ZTRACE(TRACE_FAILURE, "ND: StopICScanInDriver Cannot get hAdapter");
    return plat::ERROR_GEN_FAILURE;
  }
  const std::uint32_t result = vendor::WifiSetICProfileList(adapterId, 1);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: StopICScanInDriver FAILED:0x%x", static_cast<unsigned>(result));
    return plat::ERROR_GEN_FAILURE;
  }
  return 0;
}

plat::LONG GetICPendingTimeMs() {
  const plat::DWORD length = ND().s_dwICIPendingTimerLength.load();
  if (length <= 0x7FFFFFFFu) return static_cast<plat::LONG>(length);
  // Negative as a timer length: held at its largest the wait would outlast any resume, and
  // the adapter's list would never be reprogrammed. The wait ends at once instead.
  ZTRACE(TRACE_ANOMALY, "ICP: ICIPendingTimerLength %u out of range: the pending state ends at once",
         static_cast<unsigned>(length));
  return 0;
}

// The timer is armed, cancelled and taken back under the NetDetect lock, so that it is never
// used after the profile monitor thread has closed it.
plat::BOOL SetQueryICIndicationPendingTimer(plat::LONG pendingMs) {
  NetDetectState& nd = ND();
  if (nd.s_bICEnabled.load() == 0) return 0;
  CNetDetectLockScope lock;
  if (nd.hICPendingTimer == nullptr) return 0;
  if (pendingMs < 0) return plat::CancelWaitableTimer(nd.hICPendingTimer);
  // Relative, in 100 ns units, computed in 64 bits: a 32-bit product would turn lengths
  // above 214748 ms into an absolute time in 1601, which fires at once.
  const plat::LONGLONG dueTime = -10000LL * static_cast<plat::LONGLONG>(pendingMs);
  return plat::SetWaitableTimer(nd.hICPendingTimer, &dueTime, 0, nullptr, nullptr, 0);
}

// Unlike SetQueryICIndicationPendingTimer with a negative length, this cancels even when
// s_bICEnabled is 0.
void CancelICPendingTimer() {
  CNetDetectLockScope lock;
  if (ND().hICPendingTimer != nullptr) plat::CancelWaitableTimer(ND().hICPendingTimer);
}

// Only replaces the handle: a timer published earlier is neither cancelled nor closed here.
void PublishICPendingTimer(plat::HANDLE timer) {
  CNetDetectLockScope lock;
  ND().hICPendingTimer = timer;
}

plat::DWORD RearmIC(plat::BOOL bOnlyIfPending, plat::BOOL bRestartAutoApply) {
  NetDetectState& nd = ND();
  if (bOnlyIfPending != 0 && nd.s_bICIndicationPending.load() == 0) return 1;
  if (nd.s_bICEnabled.load() != 0) CancelICPendingTimer();
  nd.s_bICIndicationPending.store(0);
  {
    CNetDetectLockScope lock;
    ClearDriverContentCache();
  }
  const plat::DWORD result = UpdateProfilesInDriver(0);
  if (DiagnosticsOn()) (void)RecordRearmTimestamp(result);
  if (bRestartAutoApply != 0 && IsSolvane7Mode() != 0) SetAutoApplyTimer(kRearmAutoApplyDueMs, kAutoApplyPeriodMs);
  return result;
}

// The update's result goes only to the trace; the key receives just the tick count.
plat::DWORD RecordRearmTimestamp(plat::DWORD updateResult) {
  CRegApi key;
  plat::LONG result = CreateICIPerfKey(key);
  if (result != 0) return static_cast<plat::DWORD>(result);
  ZTRACE(TRACE_PROGRESS, "ICP: IC REARM timestamp(0x%x): %d", static_cast<unsigned>(updateResult),
         static_cast<int>(plat::GetTickCount()));
  result = key.SetValue("dwRearmTimestamp", plat::GetTickCount());
  if (result != 0) ZTRACE(TRACE_FAILURE, "ND: SetValue FAILED:%d", static_cast<int>(result));
  return static_cast<plat::DWORD>(result);
}

plat::DWORD ResetICIPerf() {
  if (ServiceRequests() != nullptr) {
    NetDetectState& nd = ND();
    nd.m_dwZOroProcessedSeqNum.store(0);
    nd.m_dwDequeueTimestamp.store(0);
    nd.m_dwNetworkFoundTimestamp.store(0);
    nd.m_dwWlanConnectTimestamp.store(0);
    nd.m_bICTimingWritten.store(0);
  }
  CRegApi key;
  plat::LONG result = CreateICIPerfKey(key);
  if (result != 0) return static_cast<plat::DWORD>(result);
  result = SetDwords(key, {{"dwIndicationSeqNum", 0},
                           {"dwICIndicationTimestamp", 0},
                           {"dwMsmAssociatingTimestamp", 0},
                           {"dwAcmConnectionCompleteTimestamp", 0},
                           {"dwZOroProcessedSeqNum", 0},
                           {"dwNetworkFoundTimestamp", 0},
                           {"dwDequeueTimestamp", 0},
                           {"dwWlanConnectTimestamp", 0}});
  const std::uint8_t zero = 0;
  if (result == 0) result = SetOrTrace(key.SetValue("ucSSID", &zero, 1), "ND: Set ucSSID FAILED");
  if (result == 0) result = SetOrTrace(key.SetValue("ICProfileName", &zero, 1), "ND: Set ICProfileName FAILED");
  if (result == 0) result = SetOrTrace(key.SetValue("ICProfileType", plat::DWORD{0}), "ND: Set ICProfileType FAILED");
  if (result == 0) {
    result = SetOrTrace(key.SetValue("dwRearmTimestamp", plat::DWORD{0}), "ND: Set dwRearmTimestamp FAILED");
  }
  return static_cast<plat::DWORD>(result);
}

plat::DWORD WriteICIPerfTimestamps() {
  if (!DiagnosticsOn()) return 0;
  if (ServiceRequests() == nullptr) return 0;
  const NetDetectState& nd = ND();
  CRegApi key;
  const plat::LONG result = CreateICIPerfKey(key);
  if (result != 0) return static_cast<plat::DWORD>(result);
  return static_cast<plat::DWORD>(SetDwords(key, {{"dwZOroProcessedSeqNum", nd.m_dwZOroProcessedSeqNum.load()},
                                                  {"dwNetworkFoundTimestamp", nd.m_dwNetworkFoundTimestamp.load()},
                                                  {"dwDequeueTimestamp", nd.m_dwDequeueTimestamp.load()},
                                                  {"dwWlanConnectTimestamp", nd.m_dwWlanConnectTimestamp.load()}}));
}

}  // namespace zoro
