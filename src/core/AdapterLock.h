// The adapter lock: it serialises the automatic-connection pass with the host's apply and
// disconnect requests and with the mode switches. It exists from the load hook to the unload
// hook; a thread terminated while holding it takes it along for good.
#pragma once

#include "base/ThreadSafety.h"
#include "platform/Kernel.h"
#include "runtime/CriticalSection.h"

namespace zoro {

// The lock, a part of the module object; it knows its holder (see CCriticalSection).
struct CAdapterLockState {
  CCriticalSection lock;
};

// The module object's adapter lock; null while there is no module object, and then the
// scopes take nothing. Defined by the module object.
CAdapterLockState* ModuleAdapterLockState();

// Taken only while the lock exists (the scopes below see to that).
CCriticalSection& AdapterLock();

// Load hook: a fresh lock, nobody holding it. Unload hook: the lock goes.
void CreateAdapterLock();
void DeleteAdapterLock();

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
bool AdapterLockLost();
// Whether that thread holds the adapter lock now.
bool AdapterLockHeldBy(plat::DWORD threadId);

}  // namespace zoro
