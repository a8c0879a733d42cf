// The library's load and unload hooks: every module-wide object is made fresh on load and
// released on unload, so a host can load, run, stop, unload and load again.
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
#include "service/ServiceModule.h"
#include "settings/ZoroITSettings.h"
#include "vendorapi/Lumbrix.h"
#include "vendorapi/LumbrixTraceSink.h"

namespace zoro {

namespace {

// The one module-wide pointer: the exports and the OS callbacks reach the module object
// through it. Set up before any code of the library runs: the load hook may run before the
// library's dynamic initialisers.
constinit std::unique_ptr<CServiceModule> g_pServiceModule;

}  // namespace

CServiceModule* ServiceModuleObject() { return g_pServiceModule.get(); }

}  // namespace zoro

namespace plat {

void OnModuleLoad() {
  zoro::SetTraceSink(&vendor::LumbrixTraceSink());
  zoro::g_pServiceModule.reset();
  zoro::CreateAdapterLock();
  zoro::CreateNetDetectLock();
  zoro::SetSolvane7Mode(0);
  zoro::ResetNetDetectState();
  zoro::ResetProfileSynchState();
  zoro::ReleaseITSettings();
  vendor::UnloadSuiteLibraries();
  zoro::TraceProvider() = 0;
  zoro::InitImpersonationState();
  zoro::g_pServiceModule.reset(new (std::nothrow) zoro::CServiceModule());
}

// Runs under the loader lock: it waits for nothing, calls nothing of the suite and frees no
// library. Threads, registrations and waits were ended when the module stopped (VE7Stop,
// also after it had to terminate the main thread); only memory and handles are left here.
void OnModuleUnload() {
  zoro::ReleaseITSettings();

  zoro::DeleteCurrentAdapter();
  if (zoro::g_pServiceModule != nullptr) zoro::g_pServiceModule->AbandonDetachedWorkers();
  zoro::g_pServiceModule.reset();

  zoro::ReleaseImpersonationState();
  vendor::UnloadSuiteLibraries();
  zoro::TraceProvider() = 0;
  zoro::ResetNetDetectState();
  zoro::ResetProfileSynchState();
  zoro::DeleteNetDetectLock();
  zoro::DeleteAdapterLock();
}

}  // namespace plat
