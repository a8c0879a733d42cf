#include "core/AdapterLock.h"

#include <atomic>

#include "runtime/Trace.h"

namespace zoro {

namespace {

// The lock and what is known of its holder. The owner and the lost mark are read by other
// threads (one that terminates a thread reads the owner); the depth only by the holder.
struct CAdapterLockState {
  CCriticalSection lock;
  std::atomic<bool> bExists{false};
  std::atomic<plat::DWORD> dwOwner{0};
  plat::DWORD dwDepth = 0;
  std::atomic<bool> bLost{false};
};

// Set up before any code of the library runs: the load hook may run before the library's
// dynamic initialisers, which would otherwise reset what it made.
constinit CAdapterLockState s_adapterLock;

bool AdapterLockUsable() { return s_adapterLock.bExists.load() && !s_adapterLock.bLost.load(); }

// Called by the holder right after it entered and right before it leaves.
void NoteEntered() {
  if (s_adapterLock.dwDepth++ == 0) s_adapterLock.dwOwner.store(plat::GetCurrentThreadId());
}

void NoteLeaving() {
  if (--s_adapterLock.dwDepth == 0) s_adapterLock.dwOwner.store(0);
}

}  // namespace

CCriticalSection& AdapterLock() { return s_adapterLock.lock; }

void CreateAdapterLock() {
  DeleteAdapterLock();
  s_adapterLock.dwOwner.store(0);
  s_adapterLock.dwDepth = 0;
  s_adapterLock.bLost.store(false);
  s_adapterLock.lock.Initialize();
  s_adapterLock.bExists.store(true);
}

void DeleteAdapterLock() {
  if (!s_adapterLock.bExists.load()) return;
  s_adapterLock.lock.Delete();
  s_adapterLock.bExists.store(false);
}

// The scopes take their lock only while it is usable: what they do is beyond the analysis,
// which takes them at their word (see the header).
CAdapterLockScope::CAdapterLockScope() : m_bTaken(AdapterLockUsable()) {
  if (!m_bTaken) return;
  AdapterLock().Enter();
  NoteEntered();
}

CAdapterLockScope::CAdapterLockScope(TryOnly) {
  if (!AdapterLockUsable()) return;
  if (!AdapterLock().TryEnter()) {
    m_bBusy = true;
    return;
  }
  m_bTaken = true;
  NoteEntered();
}

CAdapterLockScope::~CAdapterLockScope() {
  if (!m_bTaken) return;
  NoteLeaving();
  AdapterLock().Leave();
}

bool AdapterLockLost() { return s_adapterLock.bLost.load(); }

bool AdapterLockHeldBy(plat::DWORD threadId) { return threadId != 0 && s_adapterLock.dwOwner.load() == threadId; }

bool NoteTerminatedThread(plat::DWORD threadId) {
  if (threadId == 0 || s_adapterLock.dwOwner.load() != threadId) return false;
  s_adapterLock.bLost.store(true);
  ZTRACE(TRACE_FAILURE, "Adapter lock held by terminated thread %u: it cannot be taken again until the module is reloaded",
         static_cast<unsigned>(threadId));
  return true;
}

}  // namespace zoro
