#include "service/ModuleState.h"

#include <atomic>

#include "runtime/Trace.h"

namespace zoro {

namespace {
ModuleState s_module;
}

ModuleState& Module() { return s_module; }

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

CAdapterLockScope::CAdapterLockScope() : m_bTaken(AdapterLockUsable()) {
  if (!m_bTaken) return;
  plat::EnterCriticalSection(&Module().adapterLock);
  NoteEntered();
}

CAdapterLockScope::CAdapterLockScope(TryOnly) {
  if (!AdapterLockUsable()) return;
  if (plat::TryEnterCriticalSection(&Module().adapterLock) == 0) {
    m_bBusy = true;
    return;
  }
  m_bTaken = true;
  NoteEntered();
}

CAdapterLockScope::~CAdapterLockScope() {
  if (!m_bTaken) return;
  NoteLeaving();
  plat::LeaveCriticalSection(&Module().adapterLock);
}

void RetireHandle(plat::HANDLE handle) {
  try {
    Module().retiredHandles.push_back(handle);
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
  if (m_bTaken) plat::EnterCriticalSection(&Module().netDetectLock);
}

CNetDetectLockScope::~CNetDetectLockScope() {
  if (m_bTaken) plat::LeaveCriticalSection(&Module().netDetectLock);
}

}  // namespace zoro

namespace zoro {

void InitModuleState() {
  ReleaseModuleState();
  ModuleState& state = Module();
  state = ModuleState{};
  if (!state.bAdapterLockExists) {
    plat::InitializeCriticalSection(&state.adapterLock);
    state.bAdapterLockExists = 1;
  }
  plat::InitializeCriticalSection(&state.netDetectLock);
  state.bNetDetectLockExists = 1;
}

void ReleaseModuleState() {
  ModuleState& state = Module();
  if (state.hStopRequest != nullptr) {
    plat::CloseHandle(state.hStopRequest);
    state.hStopRequest = nullptr;
  }
  for (plat::HANDLE handle : state.retiredHandles) plat::CloseHandle(handle);
  state.retiredHandles.clear();
  if (state.bNetDetectLockExists) {
    plat::DeleteCriticalSection(&state.netDetectLock);
    state.bNetDetectLockExists = 0;
  }
  if (state.bAdapterLockExists) {
    plat::DeleteCriticalSection(&state.adapterLock);
    state.bAdapterLockExists = 0;
  }
}

}  // namespace zoro
