// Runs a stretch of work as the user logged on at the console (or, without one, the user of
// the session that runs the desktop shell). Whether a thread impersonates is kept per thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/ThreadSafety.h"
#include "platform/Kernel.h"
#include "platform/Sessions.h"
#include "runtime/CriticalSection.h"
#include "runtime/Owners.h"

namespace zoro {

// Whether a thread impersonates through CUserImpersonation, and for which console session.
struct ImpersonationRecord {
  plat::DWORD impersonating = 0;
  plat::DWORD sessionId = 0xFFFFFFFFu;
  // Its thread: the record is found without the TLS slot when reading the slot fails.
  plat::DWORD threadId = 0;
  // Every way to end the impersonation failed: the thread still runs as the user.
  plat::DWORD stuck = 0;
};

// Impersonation's state, a part of the module object: the TLS slot and every record handed
// out, so that unload frees them all (the list's lock exists from InitImpersonationState to
// ReleaseImpersonationState), and kernel32's entry for the console session, loaded once by
// whichever thread resolves it first (taken with the shared forms).
struct CImpersonationState {
  using RecordList = std::vector<std::unique_ptr<ImpersonationRecord>>;

  plat::DWORD tlsIndex = plat::TLS_OUT_OF_INDEXES;
  CCriticalSection lock;
  std::unique_ptr<RecordList> records GUARDED_BY(lock);
  std::atomic<plat::PFN_WTSGetActiveConsoleSessionId> pfnGetActiveConsoleSessionId{nullptr};
  CScopedLibrary hKernel32;
};

// The module object's impersonation state; null while there is no module object, and then no
// thread impersonates. Defined by the module object.
CImpersonationState* ModuleImpersonationState();

plat::DWORD GetActiveConsoleSessionId();

class CUserImpersonation {
 public:
  CUserImpersonation();
  ~CUserImpersonation();
  CUserImpersonation(const CUserImpersonation&) = delete;
  CUserImpersonation& operator=(const CUserImpersonation&) = delete;

  plat::BOOL Impersonate();
  plat::BOOL IsImpersonating();
  plat::BOOL Revert();
  plat::BOOL GetLoggedOnUserToken();
  plat::DWORD FindShellSessionId();
  // The token GetLoggedOnUserToken obtained (owned by this object; null before or after a failure).
  plat::HANDLE UserToken() const { return m_hUserToken.Get(); }

 private:
  CScopedHandle m_hUserToken;
  CScopedLibrary m_hWtsApi;
  plat::PFN_WTSEnumerateProcessesA m_pfnWTSEnumerateProcessesA = nullptr;
  plat::PFN_WTSFreeMemory m_pfnWTSFreeMemory = nullptr;
  plat::PFN_WTSQueryUserToken m_pfnWTSQueryUserToken = nullptr;
  // This object made the thread impersonate (or found it impersonating) and has not reverted
  // since: its Revert ends the impersonation even when the thread's record cannot be read.
  bool m_bImpersonated = false;
};

// Impersonates the logged-on user for the scope's life, whether or not the thread already
// does; reverts when Impersonate succeeded (which ends an impersonation the caller had too).
class CImpersonationScope {
 public:
  CImpersonationScope() : m_bImpersonated(m_impersonation.Impersonate()) {}
  // Impersonates only when asked: the scope then does nothing.
  explicit CImpersonationScope(bool impersonate) : m_bImpersonated(impersonate ? m_impersonation.Impersonate() : 0) {}
  ~CImpersonationScope() {
    if (m_bImpersonated != 0) m_impersonation.Revert();
  }
  CImpersonationScope(const CImpersonationScope&) = delete;
  CImpersonationScope& operator=(const CImpersonationScope&) = delete;

  // Impersonate's result.
  plat::BOOL Impersonated() const { return m_bImpersonated; }

 private:
  CUserImpersonation m_impersonation;
  plat::BOOL m_bImpersonated;
};

// One step run as the logged-on user: impersonates only when the thread does not already
// impersonate, and reverts only what it started, so an outer impersonation of the caller
// survives the step.
class CUserImpersonationStep {
 public:
  CUserImpersonationStep() {
    if (!m_impersonation.IsImpersonating()) m_bStarted = m_impersonation.Impersonate() != 0;
  }
  ~CUserImpersonationStep() {
    if (m_bStarted) m_impersonation.Revert();
  }
  CUserImpersonationStep(const CUserImpersonationStep&) = delete;
  CUserImpersonationStep& operator=(const CUserImpersonationStep&) = delete;

 private:
  CUserImpersonation m_impersonation;
  bool m_bStarted = false;
};

// While it lives the thread acts as the service: an impersonation in force when it was
// made is ended and resumed when it ends.
class CRunAsService {
 public:
  CRunAsService() : m_bResume(m_impersonation.IsImpersonating() != 0 && m_impersonation.Revert() != 0) {}
  ~CRunAsService() {
    if (m_bResume) m_impersonation.Impersonate();
  }
  CRunAsService(const CRunAsService&) = delete;
  CRunAsService& operator=(const CRunAsService&) = delete;

 private:
  CUserImpersonation m_impersonation;
  bool m_bResume;
};

// Whether the calling thread could not end an impersonation by any means and still runs as
// the user: work it would do next must not run (a worker ends instead).
bool ThreadStuckAsUser();

// How many per-thread records exist: one per thread that impersonates now.
std::size_t ImpersonationRecordCount();
// After a thread of the module was terminated: if it held the list's lock, the lock is lost.
// True when it was.
bool NoteImpersonationLockOfTerminatedThread(plat::DWORD threadId);
bool ImpersonationLockLost();

// Module load / unload: the TLS slot of the per-thread records and the records themselves.
void InitImpersonationState();
void ReleaseImpersonationState();

}  // namespace zoro
