#include "acm/ZeroCfgAcmHandler.h"

namespace zoro {

// The native WLAN client arrives with the notification handler; until then the handler
// holds no client handle and registers for nothing.
CAcmNotificationHandler::~CAcmNotificationHandler() {
  if (m_hClient != nullptr) CloseMsAcmHandle();
}

plat::BOOL CAcmNotificationHandler::OpenMsAcmHandle() { return m_hClient != nullptr; }

void CAcmNotificationHandler::CloseMsAcmHandle() { m_hClient = nullptr; }

plat::DWORD CAcmNotificationHandler::RegisterForNotifications(plat::DWORD, void*) { return 0x80004005u; }

void CAcmNotificationHandler::Clear() {
  m_szCurrentProfile[0] = '\0';
  m_hClient = nullptr;
  m_bAssociated = 0;
  m_dwProfileSyncRetries = 0;
}

}  // namespace zoro
