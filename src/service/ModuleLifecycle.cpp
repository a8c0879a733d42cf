// The library's load and unload hooks: the module object is made fresh on load and released
// on unload, so a host can load, run, stop, unload and load again.
#include <memory>
#include <new>

#include "core/AdapterLock.h"
#include "core/OperatingMode.h"
#include "core/WlanAdapter.h"
#include "netdetect/NetDetect.h"
#include "platform/Kernel.h"
#include "platform/ModuleHooks.h"
#include "profilesync/Win7ProfileSynch.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "service/Module.h"
#include "service/ServiceModule.h"
#include "settings/ZoroITSettings.h"
#include "vendorapi/Lumbrix.h"
#include "vendorapi/LumbrixTraceSink.h"

namespace zoro {

namespace {

// The one module-wide pointer: the exports, the OS callbacks and each layer's accessor to its
// part reach the module object through it. Set up before any code of the library runs: the
// load hook may run before the library's dynamic initialisers. Written only by the load and
// unload hooks, while no other thread of the module runs. A plain pointer, not an owner with
// a destructor: when the process ends without the unload hook (at exit, as the Windows loader
// skips it, or when the process is ended outright) no teardown of the module runs behind it.
constinit CModule* g_pModule = nullptr;

// What a module object still holds is let go as the unload hook does, before it goes.
void EndModule() {
  if (g_pModule == nullptr) return;
  ReleaseITSettings();
  DeleteCurrentAdapter();
  if (g_pModule->m_pServiceModule != nullptr) g_pModule->m_pServiceModule->AbandonDetachedWorkers();
  g_pModule->m_pServiceModule.reset();
  ReleaseImpersonationState();
  vendor::UnloadSuiteLibraries();
  SetTraceProvider(0);
  ResetNetDetectState();
  DeleteNetDetectLock();
  DeleteAdapterLock();
  delete g_pModule;
  g_pModule = nullptr;
}

void BeginModule(bool withService) {
  EndModule();
  g_pModule = new (std::nothrow) CModule();
  if (g_pModule == nullptr) return;
  SetTraceSink(&g_pModule->m_traceSink);
  CreateAdapterLock();
  CreateNetDetectLock();
  ResetNetDetectState();
  InitImpersonationState();
  if (withService) g_pModule->m_pServiceModule.reset(new (std::nothrow) CServiceModule());
}

}  // namespace

CModule::CModule() = default;
CModule::~CModule() = default;

CModule* ModuleObject() { return g_pModule; }

void LoadModuleParts() { BeginModule(false); }

CServiceModule* ServiceModuleObject() { return g_pModule != nullptr ? g_pModule->m_pServiceModule.get() : nullptr; }

// Each layer's part of the module object.
CTraceState* ModuleTraceState() { return g_pModule != nullptr ? &g_pModule->m_trace : nullptr; }
CImpersonationState* ModuleImpersonationState() { return g_pModule != nullptr ? &g_pModule->m_impersonation : nullptr; }
CAdapterLockState* ModuleAdapterLockState() { return g_pModule != nullptr ? &g_pModule->m_adapterLock : nullptr; }
std::atomic<plat::DWORD>* ModuleSolvane7Mode() { return g_pModule != nullptr ? &g_pModule->m_dwSolvane7Mode : nullptr; }
std::unique_ptr<CWlanAdapter>* ModuleAdapterSlot() {
  return g_pModule != nullptr ? &g_pModule->m_pWlanAdapter : nullptr;
}
IServiceRequests* ServiceRequests() { return g_pModule != nullptr ? g_pModule->m_pServiceRequests.load() : nullptr; }
void SetServiceRequests(IServiceRequests* service) {
  if (g_pModule != nullptr) g_pModule->m_pServiceRequests.store(service);
}
CSettingsState* ModuleSettingsState() { return g_pModule != nullptr ? &g_pModule->m_settings : nullptr; }
CNetDetectPart* ModuleNetDetect() { return g_pModule != nullptr ? &g_pModule->m_netDetect : nullptr; }
CProfileSynchPart* ModuleProfileSynch() { return g_pModule != nullptr ? &g_pModule->m_profileSynch : nullptr; }

}  // namespace zoro

namespace vendor {

CSuiteTables* ModuleSuiteTables() { return zoro::g_pModule != nullptr ? &zoro::g_pModule->m_suiteTables : nullptr; }

}  // namespace vendor

namespace plat {

void OnModuleLoad() { zoro::BeginModule(true); }

// Runs under the loader lock: it waits for nothing, calls nothing of the suite and frees no
// library. Threads, registrations and waits were ended when the module stopped (VE7Stop,
// also after it had to terminate the main thread); only memory and handles are left here. A
// stop that could not end them all kept the module loaded, and this hook then never runs.
void OnModuleUnload() { zoro::EndModule(); }

}  // namespace plat
