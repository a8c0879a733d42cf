#include "acm/ZeroCfgAcmHandler.h"

#include "profilesync/Win7ProfileSynch.h"
#include "runtime/UserImpersonation.h"

namespace zoro {

// The native WLAN client arrives with the notification handler; until then the handler
// holds no client handle and registers for nothing.
CAcmNotificationHandler::~CAcmNotificationHandler() {
  if (m_hClient != nullptr) CloseMsAcmHandle();
}

plat::BOOL CAcmNotificationHandler::OpenMsAcmHandle() { return m_hClient != nullptr; }

void CAcmNotificationHandler::CloseMsAcmHandle() { m_hClient = nullptr; }

plat::DWORD CAcmNotificationHandler::RegisterForNotifications(plat::DWORD, void*) { return 0x80004005u; }

plat::DWORD CAcmNotificationHandler::SynchProfileDatabaseAsUser(plat::BOOL bGppOnly, plat::BOOL bRequireCurrent) {
  CUserImpersonation impersonation;
  const plat::BOOL impersonated = impersonation.Impersonate();
  // The name is kept terminated whatever wrote it.
  m_szCurrentProfile[sizeof(m_szCurrentProfile) - 1] = '\0';
  const plat::DWORD result =
      CWin7ProfileSynch::SynchSolvaneProfileDatabase(m_szCurrentProfile, bGppOnly, bRequireCurrent);
  if (impersonated != 0) impersonation.Revert();
  return result;
}

void CAcmNotificationHandler::Clear() {
  m_szCurrentProfile[0] = '\0';
  m_hClient = nullptr;
  m_bAssociated = 0;
  m_dwProfileSyncRetries = 0;
}

}  // namespace zoro
