#include "service/ModuleState.h"

namespace zoro {

namespace {
ModuleState s_module;
}

ModuleState& Module() { return s_module; }

CAdapterLockScope::CAdapterLockScope() : m_bTaken(Module().bAdapterLockExists != 0) {
  if (m_bTaken) plat::EnterCriticalSection(&Module().adapterLock);
}

CAdapterLockScope::~CAdapterLockScope() {
  if (m_bTaken) plat::LeaveCriticalSection(&Module().adapterLock);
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
