#include "netdetect/NetDetect.h"

#include <atomic>
#include <optional>

namespace zoro {

namespace {

// Set up before any code of the library runs: the load hook may run before the library's
// dynamic initialisers.
struct CNetDetectLock {
  CCriticalSection lock;
  std::atomic<bool> bExists{false};
};
constinit CNetDetectLock s_netDetectLock;

// Built at first use: the load hook resets it before the unit's static objects exist.
std::optional<NetDetectState>& State() {
  static std::optional<NetDetectState> state;
  return state;
}

}  // namespace

CCriticalSection& NetDetectLock() { return s_netDetectLock.lock; }

void CreateNetDetectLock() {
  DeleteNetDetectLock();
  s_netDetectLock.lock.Initialize();
  s_netDetectLock.bExists.store(true);
}

void DeleteNetDetectLock() {
  if (!s_netDetectLock.bExists.load()) return;
  s_netDetectLock.lock.Delete();
  s_netDetectLock.bExists.store(false);
}

CNetDetectLockScope::CNetDetectLockScope() : m_bTaken(s_netDetectLock.bExists.load()) {
  if (m_bTaken) NetDetectLock().Enter();
}

CNetDetectLockScope::~CNetDetectLockScope() {
  if (m_bTaken) NetDetectLock().Leave();
}

NetDetectState& ND() {
  std::optional<NetDetectState>& state = State();
  if (!state) state.emplace();
  return *state;
}

void ResetNetDetectState() {
  std::optional<NetDetectState>& state = State();
  if (state) (void)state->m_pICThread.release();  // deliberately left: see the header
  state.emplace();
}

}  // namespace zoro
