// The auto-apply worker, and the apply / disconnect operations that short-lived instances
// carry for callers outside the worker.
#pragma once

#include <string>
#include <vector>

#include "platform/Kernel.h"
#include "runtime/KestoThread.h"
#include "service/ModuleState.h"
#include "service/vendorapi/Records.h"

namespace zoro {

class CAutoApplyThread : public CKestoThread {
 public:
  CAutoApplyThread();
  ~CAutoApplyThread() override;

  // Apply and wait (RetVal: 0 link up or no wait, 1 failed or timed out, 2 aborted / could not start).
  plat::DWORD ApplyAndWait(CWlanAdapter* pWlanAdapter, std::string name, plat::DWORD type, plat::DWORD* status);
  plat::DWORD ApplyForICAndWait(CWlanAdapter* pWlanAdapter, std::string name, plat::DWORD type, plat::DWORD* status);
  // Status of WifiDisconnect, or 0x80045202 without an adapter record.
  plat::DWORD DisconnectFromWLAN();

  vendor::RequestHeader m_requestHeader;
  std::vector<vendor::PreferredEntry> m_candidates;
  plat::HANDLE m_hLinkUpEvent = nullptr;
  plat::HANDLE m_hProfileFailEvent = nullptr;
  plat::HANDLE m_hAbortEvent = nullptr;
  // The worker's own stop and profile-database events while its thread runs (null on a
  // short-lived instance).
  plat::HANDLE m_hStopEvent = nullptr;
  plat::HANDLE m_hProfileDbEvent = nullptr;

  // True once the worker was asked to stop: a pass that comes back from a slow outside call
  // then applies nothing more.
  bool StopRequested() const;
  // Closes what the thread procedure opened: by the procedure at its end, or for it by the
  // owner once it was terminated.
  void CloseProcedureHandles();

 private:
  // Waits up to 5000 ms on link-up, profile-fail and abort (in that priority), and on the
  // worker's stop event, which ends the wait as an abort does; the RetVal.
  plat::DWORD WaitForApplyOutcome(const std::string& name);
};

plat::DWORD AutoApplyThreadProc(void* context);
// The host's requests (VE7ConnectToProfile, VE7DisconnectFromWLAN): results go to *pStatus.
void ConnectToProfileForHost(const char* profileName, plat::DWORD profileType, plat::DWORD* pStatus);
void DisconnectFromWLANForHost(plat::DWORD* pStatus);
plat::DWORD WTSGetSessionCount();
void SignalAutoApplyPass(plat::DWORD code);

}  // namespace zoro
