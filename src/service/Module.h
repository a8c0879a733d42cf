// The module object: the composition root. The load hook makes it and the unload hook
// deletes it; it owns every part of the module that outlives a single call, in the order
// they are made (and they go in the reverse order). The parts below the service are reached
// by their own layer through an accessor that this layer defines (ModuleTraceState and the
// like), so that no lower layer names this one.
#pragma once

#include <atomic>
#include <memory>

#include "core/AdapterLock.h"
#include "core/ServiceRequests.h"
#include "core/WlanAdapter.h"
#include "netdetect/NetDetect.h"
#include "platform/Kernel.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "settings/ZoroITSettings.h"
#include "vendorapi/LumbrixTraceSink.h"
#include "vendorapi/SuiteLibrary.h"

namespace zoro {

class CServiceModule;

class CModule {
 public:
  CModule();
  ~CModule();
  CModule(const CModule&) = delete;
  CModule& operator=(const CModule&) = delete;

  // Where trace lines go; before the writer's state, which points to it.
  vendor::CLumbrixTraceSink m_traceSink;
  // Every thread traces.
  CTraceState m_trace;
  // The suite libraries are loaded at first use from any thread.
  vendor::CSuiteTables m_suiteTables;
  // Used by every thread's impersonation scope.
  CImpersonationState m_impersonation;
  // Serialises the automatic-connection pass with the host's requests and the mode switches.
  CAdapterLockState m_adapterLock;
  // 1 in Solvane 7 mode; read by every thread.
  std::atomic<plat::DWORD> m_dwSolvane7Mode{0};
  // Kept across runs of one load, so that an ending worker never sees it go.
  std::unique_ptr<CWlanAdapter> m_pWlanAdapter;
  // The service object as the subsystems may see it, from its construction to its destruction.
  std::atomic<IServiceRequests*> m_pServiceRequests{nullptr};
  // The settings store; made lazily on first use from any thread.
  CSettingsState m_settings;
  // NetDetect's lock and lists, and the immediate connection's state.
  CNetDetectPart m_netDetect;
  // The run: workers, handles, the main thread. Null when it could not be made, and in the
  // module the unit tests and benchmarks compose without it.
  std::unique_ptr<CServiceModule> m_pServiceModule;
};

// The module object, null before the load hook and after the unload hook.
CModule* ModuleObject();

// The load hook without the service object: the parts the subsystems run on, for code that
// runs subsystems by themselves (the unit tests, a benchmark). Ends any module object first.
void LoadModuleParts();

}  // namespace zoro
