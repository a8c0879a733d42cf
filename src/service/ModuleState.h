// Module-wide state. Every object here is (re)initialised by the load hook and released by
// the unload hook, so a host can load, run, stop, unload and load again with fresh state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/ThreadSafety.h"
#include "platform/Kernel.h"
#include "runtime/CriticalSection.h"
#include "runtime/Owners.h"
#include "vendorapi/Records.h"

namespace zoro {

class CAutoApplyThread;
class CServiceModule;

// The two locks of the module (they live in the module-wide state below): the adapter lock
// serialises the automatic-connection pass with the host's apply and disconnect requests; the
// NetDetect lock guards the NetDetect state.
CCriticalSection& AdapterLock();
CCriticalSection& NetDetectLock();

// The current-adapter object: a private copy of the adapter record in use (none until an
// adapter was chosen) and the scan cache of the automatic-connection pass.
//
// The record is swapped whole through a shared pointer, so that any thread reads it without
// the adapter lock: a bind or unbind on the main thread must never wait for a pass that
// holds the lock through its apply waits (the link-up it waits for is queued behind). A
// reader keeps the record it took for as long as it uses it. The scan cache belongs to the
// pass, under the adapter lock.
struct CWlanAdapter {
  std::vector<vendor::ScanEntry> m_scanCache GUARDED_BY(AdapterLock());

  std::shared_ptr<const vendor::AdapterEntry> Record() const {
    Hold();
    std::shared_ptr<const vendor::AdapterEntry> record = m_pAdapterRecord;
    m_busy.clear(std::memory_order_release);
    return record;
  }
  void SetRecord(std::shared_ptr<const vendor::AdapterEntry> record) {
    Hold();
    m_pAdapterRecord.swap(record);
    m_busy.clear(std::memory_order_release);
  }  // the old record goes here, outside the hold
  bool HasRecord() const { return Record() != nullptr; }
  std::uint32_t AdapterId() const {
    const auto record = Record();
    return record ? record->AdapterId() : 0;
  }

 private:
  // Held only to copy or swap the pointer: no call and no wait inside, so a short spin.
  // (std::atomic<std::shared_ptr> of this library lets a reader go without a release, and a
  // race checker rightly sees the next swap race with that read.)
  void Hold() const {
    while (m_busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  mutable std::atomic_flag m_busy;
  std::shared_ptr<const vendor::AdapterEntry> m_pAdapterRecord;
};

struct ModuleState {
  CServiceModule* pServiceModule = nullptr;        // exists from load to unload
  CAutoApplyThread* g_pAutoApplyThread = nullptr;  // the long-lived auto-apply worker
  CWlanAdapter* pWlanAdapter = nullptr;
  std::uint32_t dwSolvane7Mode = 0;  // 1 in Solvane 7 mode
  // The handles below are given back by ReleaseModuleState, in one list.
  // Read by every thread that arms or cancels it: read and taken with the shared forms.
  CScopedHandle hAutoApplyTimer;
  CScopedHandle hXpRegMonDoneEvent;  // "Global\VARNEL_XP_REG_MON_DONE_EVENT"
  CScopedHandle hMainThread;
  plat::DWORD dwMainThreadId = 0;
  // Manual reset, set by VE7Stop and cleared by VE7Run: start-up's retry waits end on it.
  CScopedHandle hStopRequest;
  plat::BOOL bAdapterLockExists = 0;
  CCriticalSection adapterLock;
  // The thread that holds the adapter lock (0: none) and its depth, written by the holder
  // (atomically: a thread that terminates another one reads the owner).
  plat::DWORD dwAdapterLockOwner = 0;
  plat::DWORD dwAdapterLockDepth = 0;
  // The lock went with a thread that had to be terminated while holding it: no thread can
  // ever take it again, so nobody tries (see NoteTerminatedThread).
  plat::BOOL bAdapterLockLost = 0;
  // Handles that shut-down took out of use while another thread might still have held them;
  // closed at unload.
  std::vector<CScopedHandle> retiredHandles;
  plat::BOOL bNetDetectLockExists = 0;
  CCriticalSection netDetectLock;
};

ModuleState& Module();

// Load hook: fresh module-wide state, both locks and the service module object.
void InitModuleState();
// Unload hook, last step: releases what InitModuleState and the runs left behind (the
// module-wide handles, then the locks).
void ReleaseModuleState();

// Takes the adapter lock for a scope, only while the lock exists (and was not lost). To the
// analysis the scope holds the lock: a lock that does not exist or was lost serialises nothing
// any more, and the code under the scope runs as it would with the lock.
class SCOPED_CAPABILITY CAdapterLockScope {
 public:
  CAdapterLockScope() ACQUIRE(AdapterLock()) NO_THREAD_SAFETY_ANALYSIS;
  // Takes the lock only if no other thread holds it; Busy() then tells that one does, and the
  // caller touches nothing the lock guards.
  struct TryOnly {};
  explicit CAdapterLockScope(TryOnly) ACQUIRE(AdapterLock()) NO_THREAD_SAFETY_ANALYSIS;
  ~CAdapterLockScope() RELEASE() NO_THREAD_SAFETY_ANALYSIS;
  CAdapterLockScope(const CAdapterLockScope&) = delete;
  CAdapterLockScope& operator=(const CAdapterLockScope&) = delete;

  bool Busy() const { return m_bBusy; }

 private:
  bool m_bTaken = false;
  bool m_bBusy = false;
};

// After a thread of the module was terminated and is gone: if it held the adapter lock, the
// lock is marked lost and this is traced. True when it was lost.
bool NoteTerminatedThread(plat::DWORD threadId);
void RetireHandle(plat::HANDLE handle);
bool AdapterLockLost();
// Whether that thread holds the adapter lock now.
bool AdapterLockHeldBy(plat::DWORD threadId);

// Takes the NetDetect lock for a scope, only while the lock exists.
class SCOPED_CAPABILITY CNetDetectLockScope {
 public:
  CNetDetectLockScope() ACQUIRE(NetDetectLock()) NO_THREAD_SAFETY_ANALYSIS;
  ~CNetDetectLockScope() RELEASE() NO_THREAD_SAFETY_ANALYSIS;
  CNetDetectLockScope(const CNetDetectLockScope&) = delete;
  CNetDetectLockScope& operator=(const CNetDetectLockScope&) = delete;

 private:
  bool m_bTaken;
};

}  // namespace zoro
