// Small brackets around the profile manager, shared by the synchronisation units: a session
// (open ... close), a returned list or buffer, single-record reads and deletes, and a scope
// that runs a step as the service while the thread impersonates a user.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Kernel.h"
#include "runtime/UserImpersonation.h"
#include "service/vendorapi/Quormalib.h"
#include "service/vendorapi/Records.h"

namespace zoro {

// WifiCmdInitProfMgr(0, 0, 0, 1, 0) ... WifiCmdUnInitProfMgr, closed at most once.
class CProfMgrSession {
 public:
  CProfMgrSession() : m_bOpen(vendor::OpenProfileManager()) {}
  ~CProfMgrSession() { Close(); }
  CProfMgrSession(const CProfMgrSession&) = delete;
  CProfMgrSession& operator=(const CProfMgrSession&) = delete;

  bool IsOpen() const { return m_bOpen; }
  bool Select(std::uint32_t store) const {
    return m_bOpen && vendor::WifiCmdSelectProfileStore(store) == vendor::kProfMgrSuccess;
  }
  void Close() {
    if (m_bOpen) vendor::WifiCmdUnInitProfMgr();
    m_bOpen = false;
  }

 private:
  bool m_bOpen;
};

// A list (or buffer) the profile manager handed out; freed with WifiFreeProfileList.
class CProfileList {
 public:
  CProfileList() = default;
  ~CProfileList() { Free(); }
  CProfileList(const CProfileList&) = delete;
  CProfileList& operator=(const CProfileList&) = delete;

  void** Put() {
    Free();
    return &m_p;
  }
  void* Get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  vendor::ListView<vendor::PreferredEntry> Entries() const { return vendor::ListView<vendor::PreferredEntry>(m_p); }
  void Free() {
    if (m_p != nullptr) vendor::WifiFreeProfileList(m_p);
    m_p = nullptr;
  }

 private:
  void* m_p = nullptr;
};

// Reads the preferred list of kinds from the store the open session selected. A read that
// answered "nothing" is an empty store; any other failure leaves the store unknown.
enum class ListRead { Read, Empty, Failed };
ListRead ReadPreferredList(std::uint32_t kinds, CProfileList& list);

// One bracket: open, select store, WifiGetProfile(name, header, record, 0, type), close.
// True when the record was read; record is cleared first. opened tells whether the profile
// manager opened.
bool ReadProfileRecord(std::uint32_t store, const char* name, std::uint32_t type, vendor::ProfileRecord& record,
                       bool* opened = nullptr);

// One bracket: open, select the native store, WifiCmdDeleteProfile(name, 0, type), close.
// Gives the status (0 when the bracket could not be opened or the store not selected);
// traceFailure traces a failed delete.
plat::DWORD DeleteFromNativeStore(const char* name, std::uint32_t type, bool traceFailure);

// While it lives the thread acts as the service: an impersonation in force when it was
// made is ended and resumed when it ends.
class CRunAsService {
 public:
  CRunAsService() : m_bResume(m_impersonation.IsImpersonating() != 0 && m_impersonation.Revert() != 0) {}
  ~CRunAsService() {
    if (m_bResume) m_impersonation.Impersonate();
  }
  CRunAsService(const CRunAsService&) = delete;
  CRunAsService& operator=(const CRunAsService&) = delete;

 private:
  CUserImpersonation m_impersonation;
  bool m_bResume;
};

}  // namespace zoro
