#include "service/ZoroSvc7Util.h"

#include "assettracking/AssetTracking.h"
#include "core/MessageIds.h"
#include "core/NamedEvents.h"
#include "core/ServiceRequests.h"
#include "runtime/KestoThread.h"
#include "runtime/Trace.h"

namespace zoro {

plat::DWORD RegistryMonitorThreadProc(void* monitorThread) {
  auto* worker = static_cast<CMonitorThread*>(monitorThread);
  if (worker == nullptr) return 3;

  // Other processes of the suite signal the last two: authenticated users may wait on them and
  // set them, nothing more. Only the service itself ends the monitor, so users may only wait
  // on the shut-down event. The handles live in the worker object, so that its owner can close
  // them should this thread have to be terminated.
  plat::HANDLE* events = worker->ProcedureHandles();
  events[0] = plat::CreateEventA(plat::SDDL_SHARED_WAIT_ONLY, 0, 0, named::kZoroThreadShutdown);
  events[1] = plat::CreateEventA(plat::SDDL_SHARED_SIGNAL, 0, 0, named::kXpRegMon);
  events[2] = plat::CreateEventA(plat::SDDL_SHARED_SIGNAL, 0, 0, named::kAssetTrackingPrompt);

  if (events[0] == nullptr || events[1] == nullptr) {
    // Without its stop or its request event the monitor cannot serve; the owner sees the
    // missing start signal.
    worker->CloseProcedureHandles();
    worker->SignalFinished();
    return 0;
  }

  worker->SignalStarted();
  // The prompt event may be missing: the monitor waits on the events it has, so that mode
  // toggles are still heard.
  plat::HANDLE waited[3] = {events[0], events[1], events[2]};
  const plat::DWORD count = events[2] != nullptr ? 3 : 2;
  if (count == 2)
    ZTRACE(TRACE_FAILURE, "ASTK: the asset-tracking prompt event could not be created; prompts are not heard");
  for (;;) {
    const plat::DWORD result = plat::WaitForMultipleObjects(count, waited, 0, plat::INFINITE);
    if (result == plat::WAIT_OBJECT_0) break;
    if (result == plat::WAIT_OBJECT_0 + 1) {
      if (IServiceRequests* service = ServiceRequests(); service != nullptr)
        service->PostToMainThread(WM_CTRL_CHANGED_MSG);
    } else if (result == plat::WAIT_OBJECT_0 + 2) {
      ZTRACE(TRACE_PROGRESS, "ASTK: Received VARNEL_ASSET_TRACKING_PROMPT event");
      CAssetTracking::SetAssetTrackingCfgData();
    } else {
      break;
    }
  }

  worker->CloseProcedureHandles();
  worker->SignalFinished();
  return 0;
}

}  // namespace zoro
