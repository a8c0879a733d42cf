// The library's load and unload hooks: every module-wide object is made fresh on load and
// released on unload, so a host can load, run, stop, unload and load again.
#include <new>

#include "netdetect/NetDetect.h"
#include "platform/Kernel.h"
#include "platform/ModuleHooks.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "service/ModuleState.h"
#include "service/ServiceModule.h"
#include "settings/ZoroITSettings.h"
#include "vendorapi/Lumbrix.h"
#include "vendorapi/LumbrixTraceSink.h"

namespace plat {

void OnModuleLoad() {
  zoro::SetTraceSink(&vendor::LumbrixTraceSink());
  zoro::InitModuleState();
  zoro::ResetNetDetectState();
  zoro::ReleaseITSettings();
  vendor::UnloadSuiteLibraries();
  zoro::TraceProvider() = 0;
  zoro::InitImpersonationState();
  zoro::Module().pServiceModule = new (std::nothrow) zoro::CServiceModule();
}

// Runs under the loader lock: it waits for nothing, calls nothing of the suite and frees no
// library. Threads, registrations and waits were ended when the module stopped (VE7Stop,
// also after it had to terminate the main thread); only memory and handles are left here.
void OnModuleUnload() {
  zoro::ModuleState& state = zoro::Module();
  zoro::ReleaseITSettings();

  delete state.pWlanAdapter;
  state.pWlanAdapter = nullptr;
  if (state.pServiceModule != nullptr) state.pServiceModule->AbandonDetachedWorkers();
  delete state.pServiceModule;
  state.pServiceModule = nullptr;

  zoro::ReleaseImpersonationState();
  vendor::UnloadSuiteLibraries();
  zoro::TraceProvider() = 0;
  zoro::ResetNetDetectState();
  zoro::ReleaseModuleState();
}

}  // namespace plat
