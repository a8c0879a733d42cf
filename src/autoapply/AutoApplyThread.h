// The auto-apply worker, and the apply / disconnect operations that short-lived instances
// carry for callers outside the worker.
#pragma once

#include <string>
#include <vector>

#include "core/WlanAdapter.h"
#include "platform/Kernel.h"
#include "runtime/KestoThread.h"
#include "runtime/Owners.h"
#include "vendorapi/Records.h"

namespace zoro {

// How an apply ended: the link came up (or there was nothing to wait for), the profile failed
// or the wait timed out, or the apply was aborted or could not start. The values are the
// ones the traces print.
enum class ApplyResult : plat::DWORD { LinkUp = 0, Failed = 1, Aborted = 2 };

class CAutoApplyThread : public CKestoThread {
 public:
  CAutoApplyThread();
  ~CAutoApplyThread() override;

  // Apply and wait.
  ApplyResult ApplyAndWait(CWlanAdapter* pWlanAdapter, std::string name, plat::DWORD type, plat::DWORD* status);
  ApplyResult ApplyForICAndWait(CWlanAdapter* pWlanAdapter, std::string name, plat::DWORD type, plat::DWORD* status);
  // Status of WifiDisconnect, or 0x80045202 without an adapter record.
  plat::DWORD DisconnectFromWLAN();

  vendor::RequestHeader m_requestHeader;
  std::vector<vendor::PreferredEntry> m_candidates;
  CScopedHandle m_hLinkUpEvent;
  CScopedHandle m_hProfileFailEvent;
  CScopedHandle m_hAbortEvent;
  // The worker's own stop and profile-database events while its thread runs (none on a
  // short-lived instance).
  CScopedHandle m_hStopEvent;
  CScopedHandle m_hProfileDbEvent;

  // True once the worker was asked to stop: a pass that comes back from a slow outside call
  // then applies nothing more.
  bool StopRequested() const;
  // Closes what the thread procedure opened: by the procedure at its end, or for it by the
  // owner once it was terminated.
  void CloseProcedureHandles();

 private:
  // Waits up to 5000 ms on link-up, profile-fail and abort (in that priority), and on the
  // worker's stop event, which ends the wait as an abort does; the RetVal.
  ApplyResult WaitForApplyOutcome(const std::string& name);
};

// The long-lived worker's procedure; its context is the worker.
plat::DWORD AutoApplyThreadProc(void* worker);
// The host's requests (VE7ConnectToProfile, VE7DisconnectFromWLAN): results go to *pStatus.
void ConnectToProfileForHost(const char* profileName, plat::DWORD profileType, plat::DWORD* pStatus);
void DisconnectFromWLANForHost(plat::DWORD* pStatus);
plat::DWORD WTSGetSessionCount();
void SignalAutoApplyPass(plat::DWORD code);

}  // namespace zoro
