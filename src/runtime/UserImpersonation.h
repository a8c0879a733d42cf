// Runs a stretch of work as the user logged on at the console (or, without one, the user of
// the session that runs the desktop shell). Whether a thread impersonates is kept per thread.
#pragma once

#include <cstddef>

#include "platform/Kernel.h"
#include "platform/Sessions.h"

namespace zoro {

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
  plat::HANDLE UserToken() const { return m_hUserToken; }

 private:
  plat::HANDLE m_hUserToken = nullptr;
  plat::HMODULE m_hWtsApi = nullptr;
  plat::PFN_WTSEnumerateProcessesA m_pfnWTSEnumerateProcessesA = nullptr;
  plat::PFN_WTSFreeMemory m_pfnWTSFreeMemory = nullptr;
  plat::PFN_WTSQueryUserToken m_pfnWTSQueryUserToken = nullptr;
};

// How many per-thread records exist: one per thread that impersonates now.
std::size_t ImpersonationRecordCount();

// Module load / unload: the TLS slot of the per-thread records and the records themselves.
void InitImpersonationState();
void ReleaseImpersonationState();

}  // namespace zoro
