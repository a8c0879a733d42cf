#include "service/ModuleState.h"

#include <atomic>

#include "runtime/Trace.h"

namespace zoro {

namespace {
// Set up before any code of the library runs: the load hook may run before the library's
// dynamic initialisers, which would otherwise reset what it made.
constinit ModuleState s_module;
}

ModuleState& Module() { return s_module; }
CCriticalSection& AdapterLock() { return s_module.adapterLock; }
CCriticalSection& NetDetectLock() { return s_module.netDetectLock; }

namespace {

bool AdapterLockUsable() {
  ModuleState& state = Module();
  return state.bAdapterLockExists != 0 && std::atomic_ref<plat::BOOL>(state.bAdapterLockLost).load() == 0;
}

// Called by the holder right after it entered and right before it leaves.
void NoteEntered() {
  ModuleState& state = Module();
  if (state.dwAdapterLockDepth++ == 0) {
    std::atomic_ref<plat::DWORD>(state.dwAdapterLockOwner).store(plat::GetCurrentThreadId());
  }
}

void NoteLeaving() {
  ModuleState& state = Module();
  if (--state.dwAdapterLockDepth == 0) std::atomic_ref<plat::DWORD>(state.dwAdapterLockOwner).store(0);
}

}  // namespace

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

void RetireHandle(plat::HANDLE handle) {
  try {
    Module().retiredHandles.emplace_back(handle);
  } catch (...) {
    // Without room to keep it, it stays open for good: still never closed under a user.
  }
}

bool AdapterLockLost() { return std::atomic_ref<plat::BOOL>(Module().bAdapterLockLost).load() != 0; }

bool AdapterLockHeldBy(plat::DWORD threadId) {
  return threadId != 0 && std::atomic_ref<plat::DWORD>(Module().dwAdapterLockOwner).load() == threadId;
}

bool NoteTerminatedThread(plat::DWORD threadId) {
  ModuleState& state = Module();
  if (threadId == 0 || std::atomic_ref<plat::DWORD>(state.dwAdapterLockOwner).load() != threadId) return false;
  std::atomic_ref<plat::BOOL>(state.bAdapterLockLost).store(1);
  ZTRACE(TRACE_FAILURE, "Adapter lock held by terminated thread %u: it cannot be taken again until the module is reloaded",
         static_cast<unsigned>(threadId));
  return true;
}

CNetDetectLockScope::CNetDetectLockScope() : m_bTaken(Module().bNetDetectLockExists != 0) {
  if (m_bTaken) NetDetectLock().Enter();
}

CNetDetectLockScope::~CNetDetectLockScope() {
  if (m_bTaken) NetDetectLock().Leave();
}

}  // namespace zoro

namespace zoro {

void InitModuleState() {
  ReleaseModuleState();
  ModuleState& state = Module();
  state = ModuleState{};
  if (!state.bAdapterLockExists) {
    state.adapterLock.Initialize();
    state.bAdapterLockExists = 1;
  }
  state.netDetectLock.Initialize();
  state.bNetDetectLockExists = 1;
}

void ReleaseModuleState() {
  ModuleState& state = Module();
  // Every handle of the module-wide state. No thread of the module uses them any more: the
  // runs ended their threads, and the workers they left running were terminated.
  state.hXpRegMonDoneEvent.Reset();
  state.hMainThread.Reset();
  state.hStopRequest.Reset();
  state.hAutoApplyTimer.ResetShared();
  for (CScopedHandle& handle : state.retiredHandles) handle.Reset();
  state.retiredHandles.clear();
  if (state.bNetDetectLockExists) {
    state.netDetectLock.Delete();
    state.bNetDetectLockExists = 0;
  }
  if (state.bAdapterLockExists) {
    state.adapterLock.Delete();
    state.bAdapterLockExists = 0;
  }
}

}  // namespace zoro
