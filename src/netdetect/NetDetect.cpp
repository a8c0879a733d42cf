#include "netdetect/NetDetect.h"

namespace zoro {

CCriticalSection& NetDetectLock() { return ModuleNetDetect()->lock; }

void CreateNetDetectLock() {
  DeleteNetDetectLock();
  CNetDetectPart* part = ModuleNetDetect();
  if (part == nullptr) return;
  part->lock.Initialize();
  part->bExists.store(true);
}

void DeleteNetDetectLock() {
  CNetDetectPart* part = ModuleNetDetect();
  if (part == nullptr || !part->bExists.load()) return;
  part->lock.Delete();
  part->bExists.store(false);
}

CNetDetectLockScope::CNetDetectLockScope() {
  const CNetDetectPart* part = ModuleNetDetect();
  m_bTaken = part != nullptr && part->bExists.load();
  if (m_bTaken) NetDetectLock().Enter();
}

CNetDetectLockScope::~CNetDetectLockScope() {
  if (m_bTaken) NetDetectLock().Leave();
}

NetDetectState& ND() {
  std::optional<NetDetectState>& state = ModuleNetDetect()->state;
  if (!state) state.emplace();
  return *state;
}

void ResetNetDetectState() {
  CNetDetectPart* part = ModuleNetDetect();
  if (part == nullptr) return;
  std::optional<NetDetectState>& state = part->state;
  if (state) (void)state->m_pICThread.release();  // deliberately left: see the header
  state.emplace();
}

}  // namespace zoro
