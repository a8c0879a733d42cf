#include "settings/ZoroSvc7Util.h"

#include "service/ServiceModule.h"

namespace zoro {

// Until the monitor's events are served, the thread only keeps the start / stop handshake.
plat::DWORD RegistryMonitorThreadProc(void* serviceModule) {
  auto* module = static_cast<CServiceModule*>(serviceModule);
  if (module == nullptr) return 2;
  CKestoThread* worker = module->m_pRegistryMonitorThread;
  if (worker == nullptr) return 3;
  plat::HANDLE stop = plat::CreateEventA(plat::SDDL_SHARED_SIGNAL, 0, 0, "Global\\VARNEL_ZORO_THREAD_SHUTDOWN_EVENT");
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
