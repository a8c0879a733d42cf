// The native WLAN client handle and the reactions to its notifications.
#pragma once

#include "platform/Kernel.h"
#include "platform/NativeWlan.h"
#include "runtime/Owners.h"

namespace zoro {

class CAcmNotificationHandler {
 public:
  static constexpr plat::DWORD kAllNotificationSources = 0xFFFF;

  CAcmNotificationHandler() = default;
  ~CAcmNotificationHandler();
  CAcmNotificationHandler(const CAcmNotificationHandler&) = delete;
  CAcmNotificationHandler& operator=(const CAcmNotificationHandler&) = delete;

  // TRUE when the handle is (or already was) open; on opening, the NetDetect state is read
  // and the adapter's list rebuilt.
  plat::BOOL OpenMsAcmHandle();
  void CloseMsAcmHandle();
  // CloseMsAcmHandle, telling whether the handle was closed (and with it every registration
  // it had).
  bool CloseClient();
  // Whether the native WLAN client handle is open.
  bool HasClient() const { return static_cast<bool>(m_hClient); }
  // Mask 0xFFFF with the instance registers; mask 0 with no context revokes. 0 or 0x80004005.
  plat::DWORD RegisterForNotifications(plat::DWORD dwSourceMask, void* pContext);
  // Start-up's open and registration (every source, this instance as context) in two halves,
  // so that a native service that is not there yet does not hold up the host's start: the
  // first attempt of each before start-up is signalled, true when a failure that a later
  // attempt may mend is left; FinishStartUp then makes the remaining attempts (50 opens and
  // 50 registration retries in all, 250 ms apart) after the signal.
  bool BeginStartUp();
  void FinishStartUp();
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
  plat::BOOL m_bAssociated = 0;
  plat::DWORD m_dwProfileSyncRetries = 0;
  // Not owned. While set, the waits between open and registration attempts end as soon as
  // it is signalled (a stop request), and no further attempt is made.
  plat::HANDLE m_hStopRequest = nullptr;

 private:
  enum class Attempts { kSucceeded, kFailed, kPending, kStopped };
  enum class StartUpLeft { kNothing, kOpen, kRegistration };
  // The MSM notifications that change the connection.
  void OnMsmConnected(const plat::WLAN_NOTIFICATION_DATA& notification);
  void OnMsmRoamingEnd();
  void OnMsmDisconnected(const plat::WLAN_NOTIFICATION_DATA& notification);
  // Waits one retry interval; false when a stop request ended the wait.
  bool WaitBeforeRetry() const;
  // Open attempts first to last (1 to 50); on success the NetDetect state is read and the
  // adapter's list rebuilt. kPending: the last one failed and a later one may pass.
  Attempts OpenAttempts(int first, int last);
  // Registration tries first to last (0 is the first try, 1 to 50 the retries).
  Attempts RegistrationTries(int first, int last, plat::DWORD mask, void* context);

  // Null while closed. CloseMsAcmHandle gives it back by hand: its result is traced.
  CScopedWlanClient m_hClient;
  StartUpLeft m_startUpLeft = StartUpLeft::kNothing;
};

}  // namespace zoro
