#include "core/AdapterLock.h"

#include "runtime/Trace.h"

namespace zoro {

CCriticalSection& AdapterLock() { return ModuleAdapterLockState()->lock; }

void CreateAdapterLock() {
  CAdapterLockState* state = ModuleAdapterLockState();
  if (state == nullptr) return;
  (void)state->lock.Initialize();
}

void DeleteAdapterLock() {
  CAdapterLockState* state = ModuleAdapterLockState();
  if (state == nullptr) return;
  state->lock.Delete();
}

// The scopes take their lock only while it is usable: what they do is beyond the analysis,
// which takes them at their word (see the header).
CAdapterLockScope::CAdapterLockScope() {
  CAdapterLockState* state = ModuleAdapterLockState();
  m_bTaken = state != nullptr && state->lock.EnterUnlessLost();
}

CAdapterLockScope::CAdapterLockScope(TryOnly) {
  CAdapterLockState* state = ModuleAdapterLockState();
  if (state == nullptr || !state->lock.Exists() || state->lock.Lost()) return;
  if (!state->lock.TryEnter()) {
    m_bBusy = true;
    return;
  }
  m_bTaken = true;
}

CAdapterLockScope::~CAdapterLockScope() {
  if (m_bTaken) AdapterLock().Leave();
}

bool AdapterLockLost() {
  const CAdapterLockState* state = ModuleAdapterLockState();
  return state != nullptr && state->lock.Lost();
}

bool AdapterLockHeldBy(plat::DWORD threadId) {
  const CAdapterLockState* state = ModuleAdapterLockState();
  return state != nullptr && state->lock.HeldBy(threadId);
}

bool NoteTerminatedThread(plat::DWORD threadId) {
  CAdapterLockState* state = ModuleAdapterLockState();
  if (state == nullptr || !state->lock.NoteTerminatedThread(threadId)) return false;
  ZTRACE(TRACE_FAILURE,
         "Adapter lock held by terminated thread %u: it cannot be taken again until the module is reloaded",
         static_cast<unsigned>(threadId));
  return true;
}

}  // namespace zoro
