#include "profilesync/ProfileMonitor.h"

#include "service/ServiceModule.h"

namespace zoro {

// Until the suite's profile-list events are served, the thread only keeps the start / stop
// handshake on its stop event.
plat::DWORD ProfileMonitorThreadProc(void* serviceModule) {
  auto* module = static_cast<CServiceModule*>(serviceModule);
  if (module == nullptr || module->m_pProfileMonitorThread == nullptr) return 0;
  CKestoThread* worker = module->m_pProfileMonitorThread;
  plat::HANDLE stop = plat::CreateEventA(nullptr, 1, 0, "Local\\ZCFGSVC7_STOP_PROFILE_MONITOR_THREAD_EVENT");
  if (stop == nullptr) {
    worker->SignalFinished();
    return 0;
  }
  worker->SignalStarted();
  plat::WaitForSingleObject(stop, plat::INFINITE);
  plat::CloseHandle(stop);
  worker->SignalFinished();
  return 0;
}

}  // namespace zoro
