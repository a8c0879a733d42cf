// One session with the profile manager: WifiCmdInitProfMgr(0, 0, 0, 1, 0) when made,
// WifiCmdUnInitProfMgr when it ends, on every path, and only when the open succeeded. The
// status of each step stays visible to the caller, which traces it as it needs to. Close
// ends the session early where the order of effects is fixed (a trace before the close, a
// list given back before it).
#pragma once

#include "vendorapi/Quormalib.h"

namespace vendor {

// HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE): a step asked of a session that has ended.
constexpr u32 kSessionClosed = 0x80070006u;

class CProfMgrSession {
 public:
  CProfMgrSession() : m_openStatus(WifiCmdInitProfMgr(0, 0, 0, 1, 0)), m_bOpen(m_openStatus == kProfMgrSuccess) {}
  ~CProfMgrSession() { Close(); }
  CProfMgrSession(const CProfMgrSession&) = delete;
  CProfMgrSession& operator=(const CProfMgrSession&) = delete;

  bool IsOpen() const { return m_bOpen; }
  // WifiCmdInitProfMgr's status.
  u32 OpenStatus() const { return m_openStatus; }
  // WifiCmdSelectProfileStore's status. A session that did not open (or was closed) selects
  // nothing: its failed open status, or kSessionClosed.
  u32 SelectStore(u32 store) const {
    if (m_bOpen) return WifiCmdSelectProfileStore(store);
    return m_openStatus != kProfMgrSuccess ? m_openStatus : kSessionClosed;
  }
  bool Select(u32 store) const { return m_bOpen && SelectStore(store) == kProfMgrSuccess; }
  void Close() {
    if (m_bOpen) WifiCmdUnInitProfMgr();
    m_bOpen = false;
  }

 private:
  u32 m_openStatus;
  bool m_bOpen;
};

}  // namespace vendor
