// NetDetect and Zozozuv Erivoru: the module-wide flags and the operations other
// subsystems call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ThreadSafety.h"
#include "netdetect/NetDetectProfile.h"
#include "platform/Kernel.h"
#include "runtime/CriticalSection.h"
#include "runtime/KestoThread.h"
#include "runtime/Owners.h"
#include "vendorapi/Records.h"

namespace zoro {

using CNetDetectProfileSet = std::set<CNetDetectProfile>;

// The NetDetect lock: it guards the NetDetect state below. It exists from the load hook to
// the unload hook; a thread terminated while holding it takes it along for good.
CCriticalSection& NetDetectLock();
void CreateNetDetectLock();
void DeleteNetDetectLock();
// After a thread of the module was terminated: if it held the lock, the lock is lost. True
// when it was.
bool NoteNetDetectLockOfTerminatedThread(plat::DWORD threadId);
bool NetDetectLockLost();

// Takes the NetDetect lock for a scope, only while the lock exists and was not lost (the
// code under the scope then runs without it: nobody else can hold it).
class SCOPED_CAPABILITY CNetDetectLockScope {
 public:
  CNetDetectLockScope() ACQUIRE(NetDetectLock()) NO_THREAD_SAFETY_ANALYSIS;
  ~CNetDetectLockScope() RELEASE() NO_THREAD_SAFETY_ANALYSIS;
  CNetDetectLockScope(const CNetDetectLockScope&) = delete;
  CNetDetectLockScope& operator=(const CNetDetectLockScope&) = delete;

 private:
  bool m_bTaken;
};

// The NetDetect state. The sets, the records and the pending timer are guarded by the
// NetDetect lock. The flags and the two settings words are read and written by the
// service-control thread, the main thread and the workers without it: atomic, each access a
// single one. The immediate connection's worker and indication belong to the main thread.
struct NetDetectState {
  std::atomic<plat::BOOL> s_bICEnabled{1};
  std::atomic<plat::BOOL> s_bICIndicationPending{0};
  std::atomic<plat::BOOL> s_bICAdapterIdle{0};
  // Written under the lock when the settings are read, read anywhere.
  std::atomic<plat::DWORD> s_dwOptions{0};
  std::atomic<plat::DWORD> s_dwICIPendingTimerLength{15000};
  // Not owned: the profile monitor thread's timer, published here (and taken back) under the lock.
  plat::HANDLE hICPendingTimer GUARDED_BY(NetDetectLock()) = nullptr;

  CNetDetectProfileSet s_connectionHistory GUARDED_BY(NetDetectLock());
  // Whose hive the history in memory was read from (the user name the hive is opened as),
  // and whether that read was complete: only then may the history be written back there.
  std::string m_strHistoryUser GUARDED_BY(NetDetectLock());
  plat::BOOL m_bHistoryRead GUARDED_BY(NetDetectLock()) = 0;
  CNetDetectProfile s_currentConnectionRecord GUARDED_BY(NetDetectLock());
  CNetDetectProfileSet s_autoCapabilitySet GUARDED_BY(NetDetectLock());
  std::vector<CNetDetectProfile> s_driverContentCache GUARDED_BY(NetDetectLock());
  plat::DWORD s_dwRankCounter GUARDED_BY(NetDetectLock()) = 0;

  // Zozozuv Erivoru: the worker that connects to the indicated network, the indication it
  // was started for and that network's profile (main thread; the worker reads the name and
  // type it was started with).
  std::unique_ptr<CKestoThread> m_pICThread;
  CScopedMallocMemory m_pICIndication;  // 48 bytes from std::malloc
  std::string m_strICProfileName;
  std::uint32_t m_dwICProfileType = 0;
  // Network-found timing of this suspend cycle, written by the main thread, the vendor
  // event callback and the service-control thread.
  std::atomic<std::uint32_t> m_dwZOroProcessedSeqNum{0};
  std::atomic<std::uint32_t> m_dwNetworkFoundTimestamp{0};
  std::atomic<std::uint32_t> m_dwDequeueTimestamp{0};
  std::atomic<std::uint32_t> m_dwWlanConnectTimestamp{0};
  std::atomic<plat::BOOL> m_bICTimingWritten{0};  // the four timing values were written this suspend cycle
};

// NetDetect's lock and state, a part of the module object. The state is made at first use.
struct CNetDetectPart {
  CCriticalSection lock;
  std::optional<NetDetectState> state;
};

// The module object's NetDetect; null while there is no module object, and then the lock
// scope takes nothing. Defined by the module object.
CNetDetectPart* ModuleNetDetect();

// The state. Only code that runs under a module object reaches NetDetect (the service's run,
// the subsystems it started, the unit tests' composed module).
NetDetectState& ND();
// A fresh state (load and unload hooks). An immediate-connection worker whose end could not
// be told is left behind, never freed under its thread.
void ResetNetDetectState();

class CDriver {
 public:
  static plat::DWORD UpdateProfilesInDriver(plat::BOOL bRebuild);
  static plat::DWORD ClearDriverContentCache();
  static plat::DWORD ReadNetDetectSettings();
  // Has the vendor service program the adapter from "NetDetectDriverContent"; the list is
  // what that key now holds.
  static plat::DWORD WriteNetDetectProfileListIntoDriver(const std::vector<CNetDetectProfile>& driverList);
};

constexpr plat::DWORD kCapabilityBuildSkipped = 1223;  // ERROR_CANCELLED

class CWPAL {
 public:
  // Fills both sets from the profile manager's preferred lists. 0 when every list was read
  // (the sets are the whole picture); kCapabilityBuildSkipped when the build was skipped because
  // automatic connection is off; else ERROR_GEN_FAILURE, with the list kinds whose pass
  // added nothing because a call failed in *pdwFailedKinds (when given).
  static plat::DWORD BuildAutoConnectCapabilitySet(CNetDetectProfileSet& autoSet, CNetDetectProfileSet& totalSet,
                                                   plat::DWORD* pdwFailedKinds = nullptr);
};

inline plat::DWORD UpdateProfilesInDriver(plat::BOOL bRebuild) { return CDriver::UpdateProfilesInDriver(bRebuild); }
inline plat::DWORD ClearDriverContentCache() { return CDriver::ClearDriverContentCache(); }

inline plat::DWORD ReadNetDetectSettings() { return CDriver::ReadNetDetectSettings(); }

// Connection history.
plat::DWORD GetActiveSessionId();
plat::DWORD CaptureConnectionRecord();
plat::DWORD UpdateConnectionHistoryInMiddlewareForCurrentLogonUser();
// *pbComplete (when given): every stored record was read or found unreadable for good (a
// missing key counts as an empty history); a failure that may pass (access, a failed call)
// leaves it 0.
plat::DWORD ReadConnectionHistoryFromRegistry(plat::BOOL* pbComplete = nullptr);
// Called as the identity whose hive is about to be used: true when the history in memory is
// that hive's, read completely (reading it again if an earlier read fell short). With
// bAdoptHive a history of another hive is replaced by this hive's.
plat::BOOL ConnectionHistoryMatchesHive(plat::BOOL bAdoptHive);
void ClearConnectionHistory();
void UpdateConnectionHistoryInRegistry();
plat::LONG WriteConnectionHistoryIntoRegistry(plat::LONG* pTrimResult = nullptr);
plat::LONG DeleteConnectionHistoryFromRegistry();

// Zozozuv Erivoru indications.
// The network-found event on the main thread: looks the indicated network up in the list the
// adapter was last given and connects to its profile on a worker thread.
void ProcessNetworkFoundMessage(vendor::VendorEvent* record);
plat::DWORD StopICScanInDriver();
plat::DWORD RearmIC(plat::BOOL bOnlyIfPending, plat::BOOL bRestartAutoApply);
// Arms the pending timer once, ms from now; a negative ms cancels it. 0 when disabled or
// without a timer.
plat::BOOL SetQueryICIndicationPendingTimer(plat::LONG pendingMs);
// s_dwICIPendingTimerLength as a timer length: values from 0x80000000 up give 0 (traced), so
// that the pending state ends at once, as without a pending time.
plat::LONG GetICPendingTimeMs();
void CancelICPendingTimer();
// The profile monitor thread publishes its pending timer here and takes it back (null)
// before closing it.
void PublishICPendingTimer(plat::HANDLE timer);
// The indicated network's profile in the adapter's list (name empty, type 1 when absent).
plat::BOOL GetWiFiProfileNameAndType(const void* pNDProfile, std::string& name, plat::DWORD& type);
plat::DWORD RecordICIndication(const void* pNDProfile, const std::string& name, plat::DWORD type);
plat::DWORD RecordRearmTimestamp(plat::DWORD updateResult);
plat::DWORD ResetICIPerf();
plat::DWORD WriteICIPerfTimestamps();

// Size of the part of a network-found indication that is used.
constexpr std::size_t kICIndicationSize = 48;

}  // namespace zoro
