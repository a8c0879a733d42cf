#include "autoapply/AutoApplyThread.h"

#include "service/vendorapi/EntryPoints.h"

namespace zoro {

// The worker's passes and the apply operations arrive with the automatic-connection work;
// until then the thread keeps the start / stop handshake and applies nothing.
CAutoApplyThread::CAutoApplyThread() : m_requestHeader(vendor::MakeHeader(3660)) {}
CAutoApplyThread::~CAutoApplyThread() = default;

plat::DWORD CAutoApplyThread::ApplyAndWait(CWlanAdapter*, std::string, plat::DWORD, plat::DWORD*) { return 2; }
plat::DWORD CAutoApplyThread::ApplyForICAndWait(CWlanAdapter*, std::string, plat::DWORD, plat::DWORD*) { return 2; }
plat::DWORD CAutoApplyThread::DisconnectFromWLAN() { return vendor::kNoAdapter; }

plat::DWORD AutoApplyThreadProc(void*) {
  CAutoApplyThread* self = Module().g_pAutoApplyThread;
  if (self == nullptr) return 0;
  plat::HANDLE stop = plat::CreateEventA(nullptr, 1, 0, "Local\\ZCFGSVC7_STOP_AUTO_APPLY_THREAD_EVENT");
  self->SignalStarted();
  if (stop != nullptr) {
    plat::WaitForSingleObject(stop, plat::INFINITE);
    plat::CloseHandle(stop);
  }
  self->SignalFinished();
  return 0;
}

plat::DWORD WTSGetSessionCount() { return 0; }
void SignalAutoApplyPass(plat::DWORD) {}

void ConnectToProfileForHost(const char*, plat::DWORD, plat::DWORD* pStatus) {
  if (pStatus != nullptr) *pStatus = vendor::kNoAdapter;
}
void DisconnectFromWLANForHost(plat::DWORD* pStatus) {
  if (pStatus != nullptr) *pStatus = vendor::kNoAdapter;
}

}  // namespace zoro
