// The native WLAN client handle and the reactions to its notifications.
#pragma once

#include "platform/Kernel.h"
#include "platform/NativeWlan.h"

namespace zoro {

class CAcmNotificationHandler {
 public:
  CAcmNotificationHandler() = default;
  ~CAcmNotificationHandler();
  CAcmNotificationHandler(const CAcmNotificationHandler&) = delete;
  CAcmNotificationHandler& operator=(const CAcmNotificationHandler&) = delete;

  // TRUE when the handle is (or already was) open; on opening, the NetDetect state is read
  // and the adapter's list rebuilt.
  plat::BOOL OpenMsAcmHandle();
  void CloseMsAcmHandle();
  // Mask 0xFFFF with the instance registers; mask 0 with no context revokes. 0 or 0x80004005.
  plat::DWORD RegisterForNotifications(plat::DWORD dwSourceMask, void* pContext);
  // The native service's callback; pContext is the registered instance.
  static void UpdateNotificationTable(plat::WLAN_NOTIFICATION_DATA* pNotification, void* pContext);
  void OnAcmNotification(plat::DWORD dwCode, const plat::WLAN_NOTIFICATION_DATA& notification);
  void OnMsmNotification(plat::DWORD dwCode, const plat::WLAN_NOTIFICATION_DATA& notification);
  void Clear();
  // The synchronisation of the two profile stores for m_szCurrentProfile, run as the
  // logged-on user (as the service when nobody can be impersonated); its result unchanged.
  plat::DWORD SynchProfileDatabaseAsUser(plat::BOOL bGppOnly, plat::BOOL bRequireCurrent);
  static void TraceConnectionEvent(const char* text, plat::DWORD dwEventId);

  char m_szCurrentProfile[64] = {};
  plat::HANDLE m_hClient = nullptr;
  plat::BOOL m_bAssociated = 0;
  plat::DWORD m_dwProfileSyncRetries = 0;
  // Not owned. While set, the waits between open and registration attempts end as soon as
  // it is signalled (a stop request), and no further attempt is made.
  plat::HANDLE m_hStopRequest = nullptr;

 private:
  // Waits one retry interval; false when a stop request ended the wait.
  bool WaitBeforeRetry() const;
};

}  // namespace zoro
