// Module-wide state. Every object here is (re)initialised by the load hook and released by
// the unload hook, so a host can load, run, stop, unload and load again with fresh state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Kernel.h"
#include "service/vendorapi/Records.h"

namespace zoro {

class CAutoApplyThread;
class CServiceModule;

// The current-adapter object: a private copy of the adapter record in use (none until an
// adapter was chosen) and the scan cache of the automatic-connection pass.
struct CWlanAdapter {
  std::unique_ptr<vendor::AdapterEntry> m_pAdapterRecord;
  std::vector<vendor::ScanEntry> m_scanCache;

  bool HasRecord() const { return m_pAdapterRecord != nullptr; }
  std::uint32_t AdapterId() const { return m_pAdapterRecord ? m_pAdapterRecord->AdapterId() : 0; }
};

struct ModuleState {
  CServiceModule* pServiceModule = nullptr;        // exists from load to unload
  CAutoApplyThread* g_pAutoApplyThread = nullptr;  // the long-lived auto-apply worker
  CWlanAdapter* pWlanAdapter = nullptr;
  std::uint32_t dwSolvane7Mode = 0;  // 1 in Solvane 7 mode
  plat::HANDLE hAutoApplyTimer = nullptr;
  plat::HANDLE hXpRegMonDoneEvent = nullptr;  // "Global\VARNEL_XP_REG_MON_DONE_EVENT"
  plat::HANDLE hMainThread = nullptr;
  plat::DWORD dwMainThreadId = 0;
  // Manual reset, set by VE7Stop and cleared by VE7Run: start-up's retry waits end on it.
  plat::HANDLE hStopRequest = nullptr;
  plat::BOOL bAdapterLockExists = 0;
  plat::CRITICAL_SECTION adapterLock{};
  plat::BOOL bNetDetectLockExists = 0;
  plat::CRITICAL_SECTION netDetectLock{};
};

ModuleState& Module();

// Load hook: fresh module-wide state, both locks and the service module object.
void InitModuleState();
// Unload hook: releases what InitModuleState and the runs left behind.
void ReleaseModuleState();

// Takes the adapter lock for a scope, only while the lock exists.
class CAdapterLockScope {
 public:
  CAdapterLockScope();
  ~CAdapterLockScope();
  CAdapterLockScope(const CAdapterLockScope&) = delete;
  CAdapterLockScope& operator=(const CAdapterLockScope&) = delete;

 private:
  bool m_bTaken;
};

// Takes the NetDetect lock for a scope, only while the lock exists.
class CNetDetectLockScope {
 public:
  CNetDetectLockScope();
  ~CNetDetectLockScope();
  CNetDetectLockScope(const CNetDetectLockScope&) = delete;
  CNetDetectLockScope& operator=(const CNetDetectLockScope&) = delete;

 private:
  bool m_bTaken;
};

}  // namespace zoro
