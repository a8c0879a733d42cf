#include "core/AdapterLock.h"

#include "runtime/Trace.h"

namespace zoro {

namespace {

bool AdapterLockUsable() {
  const CAdapterLockState* state = ModuleAdapterLockState();
  return state != nullptr && state->bExists.load() && !state->bLost.load();
}

// Called by the holder right after it entered and right before it leaves.
void NoteEntered() {
  CAdapterLockState& s_adapterLock = *ModuleAdapterLockState();
  if (s_adapterLock.dwDepth++ == 0) s_adapterLock.dwOwner.store(plat::GetCurrentThreadId());
}

void NoteLeaving() {
  CAdapterLockState& s_adapterLock = *ModuleAdapterLockState();
  if (--s_adapterLock.dwDepth == 0) s_adapterLock.dwOwner.store(0);
}

}  // namespace

CCriticalSection& AdapterLock() { return ModuleAdapterLockState()->lock; }

void CreateAdapterLock() {
  DeleteAdapterLock();
  CAdapterLockState* state = ModuleAdapterLockState();
  if (state == nullptr) return;
  CAdapterLockState& s_adapterLock = *state;
  s_adapterLock.dwOwner.store(0);
  s_adapterLock.dwDepth = 0;
  s_adapterLock.bLost.store(false);
  s_adapterLock.lock.Initialize();
  s_adapterLock.bExists.store(true);
}

void DeleteAdapterLock() {
  CAdapterLockState* state = ModuleAdapterLockState();
  if (state == nullptr) return;
  CAdapterLockState& s_adapterLock = *state;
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

bool AdapterLockLost() {
  const CAdapterLockState* state = ModuleAdapterLockState();
  return state != nullptr && state->bLost.load();
}

bool AdapterLockHeldBy(plat::DWORD threadId) {
  const CAdapterLockState* state = ModuleAdapterLockState();
  return state != nullptr && threadId != 0 && state->dwOwner.load() == threadId;
}

bool NoteTerminatedThread(plat::DWORD threadId) {
  CAdapterLockState* state = ModuleAdapterLockState();
  if (state == nullptr || threadId == 0 || state->dwOwner.load() != threadId) return false;
  state->bLost.store(true);
  ZTRACE(TRACE_FAILURE,
         "Adapter lock held by terminated thread %u: it cannot be taken again until the module is reloaded",
         static_cast<unsigned>(threadId));
  return true;
}

}  // namespace zoro
