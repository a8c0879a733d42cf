// The native WLAN client handle and the reactions to its notifications.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

class CAcmNotificationHandler {
 public:
  CAcmNotificationHandler() = default;
  ~CAcmNotificationHandler();
  CAcmNotificationHandler(const CAcmNotificationHandler&) = delete;
  CAcmNotificationHandler& operator=(const CAcmNotificationHandler&) = delete;

  plat::BOOL OpenMsAcmHandle();
  void CloseMsAcmHandle();
  // Mask 0xFFFF with the instance registers; mask 0 with no context revokes.
  plat::DWORD RegisterForNotifications(plat::DWORD dwSourceMask, void* pContext);
  void Clear();
  // The synchronisation of the two profile stores for m_szCurrentProfile, run as the
  // logged-on user (as the service when nobody can be impersonated); its result unchanged.
  plat::DWORD SynchProfileDatabaseAsUser(plat::BOOL bGppOnly, plat::BOOL bRequireCurrent);

  char m_szCurrentProfile[64] = {};
  plat::HANDLE m_hClient = nullptr;
  plat::BOOL m_bAssociated = 0;
  plat::DWORD m_dwProfileSyncRetries = 0;
};

}  // namespace zoro
