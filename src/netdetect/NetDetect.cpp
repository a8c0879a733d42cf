#include "netdetect/NetDetect.h"

namespace zoro {

CCriticalSection& NetDetectLock() { return ModuleNetDetect()->lock; }

void CreateNetDetectLock() {
  CNetDetectPart* part = ModuleNetDetect();
  if (part == nullptr) return;
  (void)part->lock.Initialize();
}

void DeleteNetDetectLock() {
  CNetDetectPart* part = ModuleNetDetect();
  if (part == nullptr) return;
  part->lock.Delete();
}

bool NoteNetDetectLockOfTerminatedThread(plat::DWORD threadId) {
  CNetDetectPart* part = ModuleNetDetect();
  return part != nullptr && part->lock.NoteTerminatedThread(threadId);
}

bool NetDetectLockLost() {
  const CNetDetectPart* part = ModuleNetDetect();
  return part != nullptr && part->lock.Lost();
}

CNetDetectLockScope::CNetDetectLockScope() {
  CNetDetectPart* part = ModuleNetDetect();
  m_bTaken = part != nullptr && part->lock.EnterUnlessLost();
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
