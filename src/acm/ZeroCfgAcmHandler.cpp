#include "acm/ZeroCfgAcmHandler.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "core/OperatingMode.h"
#include "netdetect/NetDetect.h"
#include "platform/Certificates.h"
#include "profilesync/Win7ProfileSynch.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"

namespace zoro {

namespace {

// Opens are numbered 1 to 50, but registration has a try 0 before its retries 1 to 50, so it may
// make 51 calls. The waits alone can add up to 49 * 250 ms = 12.25 s for opening and 50 * 250 ms =
// 12.5 s for registering.
constexpr int kAttempts = 50;
constexpr plat::DWORD kRetryIntervalMs = 250;
constexpr plat::DWORD kClientVersion = 1;
constexpr plat::DWORD kRegistrationFailed = 0x80004005u;
constexpr plat::DWORD kCaptureInactive = 1062;
constexpr plat::DWORD kProfileSyncRetries = 5;

// The synchronisation's results as this handler reads them (3: kSynchCurrentNotFound).
constexpr plat::DWORD kSynchUnknown = 0;
constexpr plat::DWORD kSynchSuccess = 1;
constexpr plat::DWORD kSynchFailure = 2;

constexpr plat::DWORD kEventLinkUp = 0x414EF;
constexpr plat::DWORD kEventAuthenticating = 0x41CF0;
constexpr plat::DWORD kEventConnected = 0x414EF;
constexpr plat::DWORD kEventLinkDown = 0x41CF0;
constexpr plat::DWORD kEventAttemptFail = 0x800414F2u;

// ACM codes.
constexpr plat::DWORD kAcmConnectionStart = 9;
constexpr plat::DWORD kAcmConnectionComplete = 10;
constexpr plat::DWORD kAcmConnectionAttemptFail = 11;
constexpr plat::DWORD kAcmInterfaceArrival = 13;
constexpr plat::DWORD kAcmProfileChange = 15;
constexpr plat::DWORD kAcmProfileNameChange = 16;
// MSM codes.
constexpr plat::DWORD kMsmAssociating = 1;
constexpr plat::DWORD kMsmAssociated = 2;
constexpr plat::DWORD kMsmAuthenticating = 3;
constexpr plat::DWORD kMsmConnected = 4;
constexpr plat::DWORD kMsmRoamingEnd = 6;
constexpr plat::DWORD kMsmDisconnected = 10;

// Counts the terminator: 255 single-byte characters fit, and a longer name comes out empty by
// ToAnsi's rule.
constexpr std::size_t kNameBufferSize = 256;

// The smallest data each record-carrying source may come with: everything up to the end of
// the fixed part of its record.
constexpr std::size_t kConnectionRecordSize = offsetof(plat::WLAN_CONNECTION_NOTIFICATION_DATA, strProfileXml);
// The MSM record is measured whole, while the connection record is measured only up to its
// trailing XML, whose length varies.
constexpr std::size_t kMsmRecordSize = sizeof(plat::WLAN_MSM_NOTIFICATION_DATA);

// A name that does not fit (or cannot be converted) leaves the buffer empty: a cut name
// could name another profile.
template <std::size_t N>
void ToAnsi(const plat::WCHAR* name, char (&buffer)[N]) {
  std::memset(buffer, 0, N);
  // The length -1 makes the conversion run through the terminator and count it, so a positive
  // result means that the whole name and its end fitted. A failed call may already have written
  // part of the name, hence the second clearing.
  if (plat::WideCharToMultiByte(plat::CP_ACP, 0, name, -1, buffer, static_cast<int>(N), nullptr, nullptr) <= 0) {
    std::memset(buffer, 0, N);
  }
  buffer[N - 1] = '\0';
}

// The profile name of a connection or MSM record (both put it right after the connection
// mode), terminated within its 256 characters whatever the sender wrote, in the ANSI code
// page. False, with a trace, when the data cannot hold the record.
template <std::size_t N>
bool ProfileNameOf(const plat::WLAN_NOTIFICATION_DATA& notification, std::size_t recordSize, char (&profile)[N]) {
  // The copy below uses the MSM offset for both kinds of record; the build stops if the two
  // layouts ever differ.
  static_assert(offsetof(plat::WLAN_CONNECTION_NOTIFICATION_DATA, strProfileName) ==
                offsetof(plat::WLAN_MSM_NOTIFICATION_DATA, strProfileName));
  // The size has to be checked before the copy reads the name. On false the output buffer is left
  // as it was, which for a caller's local array means uninitialised, so callers must return
  // without using it.
  if (notification.pData == nullptr || notification.dwDataSize < recordSize) {
    ZTRACE(TRACE_ANOMALY, "Ignored notification %d of source %d: %d bytes of data", notification.NotificationCode,
           notification.NotificationSource, notification.dwDataSize);
    return false;
  }
  plat::WCHAR name[plat::WLAN_MAX_NAME_LENGTH + 1];
  // Copying bytes avoids any assumption about the alignment of pData. All 256 characters are
  // taken, and the extra element then ends a name that fills the whole field.
  std::memcpy(name,
              static_cast<const unsigned char*>(notification.pData) +
                  offsetof(plat::WLAN_MSM_NOTIFICATION_DATA, strProfileName),
              sizeof(plat::WCHAR) * plat::WLAN_MAX_NAME_LENGTH);
  name[plat::WLAN_MAX_NAME_LENGTH] = 0;
  ToAnsi(name, profile);
  return true;
}

// For the state "Link up" and the profile "Home" the text is "Link up Wireless Profile: Home". A
// name that ToAnsi emptied leaves nothing after the colon and space.
void SendConnectionEvent(const char* state, const char* profile, plat::DWORD eventId) {
  const std::string text = std::string(state) + " Wireless Profile: " + profile;
  CAcmNotificationHandler::TraceConnectionEvent(text.c_str(), eventId);
}

// Captures the current connection's record; false, with a trace, when capture is inactive
// or failed.
bool CapturedConnectionRecord() {
  const plat::DWORD c = CaptureConnectionRecord();
  if (c == kCaptureInactive) {
    ZTRACE(TRACE_PROGRESS, "CaptureConnectionRecord inactive");
  } else if (c != 0) {
    ZTRACE(TRACE_FAILURE, "CaptureConnectionRecord FAILED:0x%x", c);
  }
  // An inactive capture counts as no record too, so the callers skip the driver update in both
  // cases and, at the end of a roam, the re-arming as well.
  return c == 0;
}

// The notification handlers have no caller to report to, so a failed update ends in this trace and
// is not repeated here.
void TraceDriverUpdate(plat::DWORD result) {
  if (result != 0) ZTRACE(TRACE_FAILURE, "UpdateProfilesInDriver() FAILED:0x%x", result);
}

// Whether a failed open or registration may succeed when tried again. Not when the service
// does not implement or support the call, refuses an argument or the handle, or does not
// exist or is disabled: retrying would only hold up start-up (Wine answers every
// registration with ERROR_CALL_NOT_IMPLEMENTED).
bool MayPassOnRetry(plat::DWORD error) {
  switch (error) {
    case plat::ERROR_INVALID_HANDLE:
    case plat::ERROR_NOT_SUPPORTED:
    case plat::ERROR_INVALID_PARAMETER:
    case plat::ERROR_CALL_NOT_IMPLEMENTED:
    case plat::ERROR_SERVICE_DISABLED:
    case plat::ERROR_SERVICE_DOES_NOT_EXIST:
      return false;
    // Errors not listed above count as temporary, so a lasting one that is missing from the list
    // costs the full run of waits. Result 0 lands here as well: an open that reports success but
    // yields no handle is tried again.
    default:
      // Among others the service not (yet) running, an RPC failure, no memory, too many clients.
      return true;
  }
}

}  // namespace

// The check keeps an instance without a handle from passing null to the close call and tracing a
// failure. Closing the handle also undoes the notification registrations made on it, whose context
// may be this instance.
CAcmNotificationHandler::~CAcmNotificationHandler() {
  if (HasClient()) CloseMsAcmHandle();
}

bool CAcmNotificationHandler::WaitBeforeRetry() const {
  if (m_hStopRequest == nullptr) {
    plat::Sleep(kRetryIntervalMs);
    return true;
  }
  // Only a full timeout allows another attempt. A failed wait ends the loop just as a stop request
  // does, so the loop cannot spin without pausing.
  return plat::WaitForSingleObject(m_hStopRequest, kRetryIntervalMs) == plat::WAIT_TIMEOUT;
}

// Attempt numbers run on across calls: start-up asks for 1 to 1 and later for 2 to 50. Only
// attempt 1 goes without a wait, so the second call begins with one.
CAcmNotificationHandler::Attempts CAcmNotificationHandler::OpenAttempts(int first, int last) {
  for (int attempt = first;; ++attempt) {
    if (attempt > 1 && !WaitBeforeRetry()) return Attempts::kStopped;
    plat::DWORD negotiated = 0;
    plat::HANDLE client = nullptr;
    const plat::DWORD result = plat::WlanOpenHandle(kClientVersion, nullptr, &negotiated, &client);
    if (result == 0 && client != nullptr) {
      m_hClient.Reset(client);
      break;
    }
    ZTRACE(TRACE_FAILURE, "Failed OpenMsAcmHandle");
    // This test comes before the one on last, so attempt 50 gives kFailed even when last is 50
    // too. kPending therefore always means that attempts remain and that the error may pass.
    if (attempt == kAttempts || !MayPassOnRetry(result)) return Attempts::kFailed;
    if (attempt >= last) return Attempts::kPending;
  }
  // Reached only through the break, so these steps run once for each handle opened. Their results
  // are not looked at: kSucceeded speaks for the handle alone.
  ReadNetDetectSettings();
  UpdateConnectionHistoryInMiddlewareForCurrentLogonUser();
  ClearDriverContentCache();
  UpdateProfilesInDriver(plat::TRUE);
  return Attempts::kSucceeded;
}

CAcmNotificationHandler::Attempts CAcmNotificationHandler::RegistrationTries(int first, int last, plat::DWORD mask,
                                                                             void* context) {
  for (int retry = first;; ++retry) {
    if (retry > 0 && !WaitBeforeRetry()) return Attempts::kStopped;
    const plat::DWORD result = plat::WlanRegisterNotification(m_hClient.Get(), mask, plat::FALSE,
                                                              &UpdateNotificationTable, context, nullptr, nullptr);
    if (result == 0) {
      if (retry == 0) ZTRACE(TRACE_PROGRESS, "Success WlanRegisterNotification");
      return Attempts::kSucceeded;
    }
    if (retry == 0) ZTRACE(TRACE_ANOMALY, "Failed WlanRegisterNotification");
    if (retry == kAttempts || !MayPassOnRetry(result)) return Attempts::kFailed;
    if (retry >= last) return Attempts::kPending;
  }
}

// Blocks the caller through all the waits unless a stop request or a lasting error ends them. With
// a handle already open it returns at once, and the steps that follow an opening are not repeated.
plat::BOOL CAcmNotificationHandler::OpenMsAcmHandle() {
  if (HasClient()) return plat::TRUE;
  return OpenAttempts(1, kAttempts) == Attempts::kSucceeded ? plat::TRUE : plat::FALSE;
}

void CAcmNotificationHandler::CloseMsAcmHandle() { (void)CloseClient(); }

bool CAcmNotificationHandler::CloseClient() {
  if (plat::WlanCloseHandle(m_hClient.Release(), nullptr) == 0) {
    ZTRACE(TRACE_PROGRESS, "Success CloseMsAcmHandle");
    return true;
  }
  ZTRACE(TRACE_FAILURE, "Failed CloseMsAcmHandle");
  return false;
}

plat::DWORD CAcmNotificationHandler::RegisterForNotifications(plat::DWORD dwSourceMask, void* pContext) {
  // A refusal, used-up retries and a stop request all give the same code; the native error does
  // not reach the caller. Revoking goes through the same loop and may therefore wait as well.
  return RegistrationTries(0, kAttempts, dwSourceMask, pContext) == Attempts::kSucceeded ? 0 : kRegistrationFailed;
}

bool CAcmNotificationHandler::BeginStartUp() {
  m_startUpLeft = StartUpLeft::kNothing;
  // With first and last both 1 there is no wait. An error that may pass gives kPending, since 1 is
  // below 50, and registration is then left to FinishStartUp because it needs the handle.
  if (!HasClient() && OpenAttempts(1, 1) == Attempts::kPending) {
    m_startUpLeft = StartUpLeft::kOpen;
    return true;
  }
  if (RegistrationTries(0, 0, kAllNotificationSources, this) == Attempts::kPending) {
    m_startUpLeft = StartUpLeft::kRegistration;
    return true;
  }
  return false;
}

void CAcmNotificationHandler::FinishStartUp() {
  // The note is taken and cleared first, so a second call without a new BeginStartUp does nothing.
  const StartUpLeft left = m_startUpLeft;
  m_startUpLeft = StartUpLeft::kNothing;
  if (left == StartUpLeft::kOpen) {
    // Goes on from attempt 2, so a wait comes first. Registration has not been tried at all in
    // this case and starts from its own try 0.
    OpenAttempts(2, kAttempts);
    RegisterForNotifications(kAllNotificationSources, this);
  } else if (left == StartUpLeft::kRegistration) {
    RegistrationTries(1, kAttempts, kAllNotificationSources, this);
  }
}

void CAcmNotificationHandler::UpdateNotificationTable(plat::WLAN_NOTIFICATION_DATA* pNotification, void* pContext) {
  if (pContext == nullptr || pNotification == nullptr) return;
  auto* handler = static_cast<CAcmNotificationHandler*>(pContext);
  const plat::DWORD code = pNotification->NotificationCode;
  switch (pNotification->NotificationSource) {
    // Registering for all sources brings these in as well; they are dropped without a trace.
    case plat::WLAN_NOTIFICATION_SOURCE_NONE:
    case plat::WLAN_NOTIFICATION_SOURCE_SECURITY:
    case plat::WLAN_NOTIFICATION_SOURCE_IHV:
    case plat::WLAN_NOTIFICATION_SOURCE_HNWK:
      return;
    case plat::WLAN_NOTIFICATION_SOURCE_ONEX:
      if (code != plat::OneXNotificationTypeResultUpdate) {
        ZTRACE(TRACE_PROGRESS, "Received 8021x notification %d", code);
        return;
      }
      ZTRACE(TRACE_PROGRESS, "Received OneXNotificationTypeResultUpdate notification");
      if (pNotification->pData != nullptr) {
        if (pNotification->dwDataSize < sizeof(plat::DWORD)) {
          ZTRACE(TRACE_ANOMALY, "Ignored notification %d of source %d: %d bytes of data", code,
                 pNotification->NotificationSource, pNotification->dwDataSize);
          return;
        }
        // Only the leading DWORD is read, copied out so that its alignment does not matter.
        // Whatever it holds, the handler's state stays the same.
        plat::DWORD status = 0;
        std::memcpy(&status, pNotification->pData, sizeof status);
        if (status == plat::OneXAuthFailure) ZTRACE(TRACE_PROGRESS, "Auth Failure");
      }
      return;
    case plat::WLAN_NOTIFICATION_SOURCE_ACM:
      handler->OnAcmNotification(code, *pNotification);
      return;
    case plat::WLAN_NOTIFICATION_SOURCE_MSM:
      handler->OnMsmNotification(code, *pNotification);
      return;
    default:
      ZTRACE(TRACE_PROGRESS, "CAcmNotificationHandler::UpdateNotificationTable- Unsupported notification type (%d)",
             pNotification->NotificationSource);
      return;
  }
}

void CAcmNotificationHandler::OnAcmNotification(plat::DWORD dwCode, const plat::WLAN_NOTIFICATION_DATA& notification) {
  switch (dwCode) {
    case kAcmConnectionStart:
      ZTRACE(TRACE_PROGRESS, "IC: Received wlan_notification_acm_connection_start notification");
      return;
    case kAcmConnectionComplete:
      ZTRACE(TRACE_PROGRESS, "IC: Received wlan_notification_acm_connection_complete notification");
      return;
    case kAcmConnectionAttemptFail: {
      ZTRACE(TRACE_FAILURE, "Received wlan_notification_acm_connection_attempt_fail notification");
      char profile[kNameBufferSize];
      if (ProfileNameOf(notification, kConnectionRecordSize, profile)) {
        SendConnectionEvent("Connection attempt fail", profile, kEventAttemptFail);
      }
      return;
    }
    case kAcmInterfaceArrival:
      ZTRACE(TRACE_PROGRESS, "Received wlan_notification_acm_interface_arrival event");
      return;
    case kAcmProfileChange:
      ZTRACE(TRACE_PROGRESS, "Received wlan_notification_acm_profile_change event");
      if (m_dwProfileSyncRetries != 0) {
        ZTRACE(TRACE_PROGRESS, "Profile Synch retries left %d", m_dwProfileSyncRetries);
        const plat::DWORD r =
            IsSolvane7Mode() != 0 ? SynchProfileDatabaseAsUser(plat::FALSE, plat::TRUE) : kSynchSuccess;
        if (r == kSynchCurrentNotFound) {
          --m_dwProfileSyncRetries;
        } else {
          m_dwProfileSyncRetries = 0;
          switch (r) {
            case kSynchUnknown:
              ZTRACE(TRACE_PROGRESS, "Profile Synch: UNKNOWN:this is probably not an error");
              break;
            case kSynchSuccess:
              ZTRACE(TRACE_PROGRESS, "Profile Synch: SUCCESS");
              break;
            case kSynchFailure:
              ZTRACE(TRACE_PROGRESS, "Profile Synch: FAILURE");
              break;
            default:
              ZTRACE(TRACE_PROGRESS, "Profile Synch: Unexpected return value from SynchSolvaneProfileDatabase");
              break;
          }
        }
      }
      if (IsSolvane7Mode() == 0) UpdateProfilesInDriver(plat::TRUE);
      return;
    case kAcmProfileNameChange:
      if (IsSolvane7Mode() == 0) UpdateProfilesInDriver(plat::TRUE);
      return;
    default:
      ZTRACE(TRACE_PROGRESS, "Received ACM notification %d", dwCode);
      return;
  }
}

void CAcmNotificationHandler::OnMsmNotification(plat::DWORD dwCode, const plat::WLAN_NOTIFICATION_DATA& notification) {
  char profile[kNameBufferSize];
  switch (dwCode) {
    case kMsmAssociating:
      ZTRACE(TRACE_PROGRESS, "IC: wlan_notification_msm_associating");
      return;
    case kMsmAssociated:
      ZTRACE(TRACE_PROGRESS, "IC: Received wlan_notification_msm_associated notification notification");
      // Without the name only the event is left out: the association itself happened.
      if (ProfileNameOf(notification, kMsmRecordSize, profile)) SendConnectionEvent("Link up", profile, kEventLinkUp);
      m_bAssociated = 1;
      return;
    case kMsmAuthenticating:
      ZTRACE(TRACE_PROGRESS, "Received wlan_notification_msm_authenticating notification");
      if (ProfileNameOf(notification, kMsmRecordSize, profile)) {
        SendConnectionEvent("Authenticating", profile, kEventAuthenticating);
      }
      return;
    case kMsmConnected:
      OnMsmConnected(notification);
      return;
    case kMsmRoamingEnd:
      OnMsmRoamingEnd();
      return;
    case kMsmDisconnected:
      OnMsmDisconnected(notification);
      return;
    default:
      ZTRACE(TRACE_PROGRESS, "Received MSM notification %d", dwCode);
      return;
  }
}

// The association that came first is complete: the stores are brought in step for the
// current profile, and the adapter's list follows the connection.
void CAcmNotificationHandler::OnMsmConnected(const plat::WLAN_NOTIFICATION_DATA& notification) {
  ZTRACE(TRACE_PROGRESS, "IC: Received wlan_notification_msm_connected notification notification");
  if (m_bAssociated == 0) return;
  // Without the name the steps that use it are left out; the connection is still captured
  // and the association flag cleared.
  std::memset(m_szCurrentProfile, 0, sizeof m_szCurrentProfile);
  const bool named = ProfileNameOf(notification, kMsmRecordSize, m_szCurrentProfile);
  if (named) {
    SendConnectionEvent("Connected", m_szCurrentProfile, kEventConnected);
    ZTRACE(TRACE_PROGRESS, "Currently connected to  CurrentProfile %s", m_szCurrentProfile);
  }
  if (named && IsSolvane7Mode() != 0 && SynchProfileDatabaseAsUser(plat::FALSE, plat::TRUE) == kSynchCurrentNotFound) {
    m_dwProfileSyncRetries = kProfileSyncRetries;
    ZTRACE(TRACE_PROGRESS, "Current profile not found in ACM DB:Setting retries to %d", kProfileSyncRetries);
  }
  if (CapturedConnectionRecord()) TraceDriverUpdate(UpdateProfilesInDriver(plat::FALSE));
  m_bAssociated = 0;
}

// A roam ended: the adapter is busy again, and the indications are re-armed for the network
// it roamed to.
void CAcmNotificationHandler::OnMsmRoamingEnd() {
  ZTRACE(TRACE_PROGRESS, "IC: Received wlan_notification_msm_roaming_end notification notification");
  ND().s_bICAdapterIdle.store(0);
  if (!CapturedConnectionRecord()) return;
  ZTRACE(TRACE_PROGRESS, "ICP: wlan_notification_msm_roaming_end Rearming: %d", plat::GetTickCount());
  RearmIC(plat::TRUE, plat::TRUE);
  TraceDriverUpdate(UpdateProfilesInDriver(plat::FALSE));
}

void CAcmNotificationHandler::OnMsmDisconnected(const plat::WLAN_NOTIFICATION_DATA& notification) {
  char profile[kNameBufferSize];
  ZTRACE(TRACE_PROGRESS, "IC: wlan_notification_msm_disconnected");
  std::memset(m_szCurrentProfile, 0, sizeof m_szCurrentProfile);
  // Without the name only the event is left out: the link is down all the same.
  if (ProfileNameOf(notification, kMsmRecordSize, profile)) SendConnectionEvent("Link down", profile, kEventLinkDown);
  {
    // Band and channel hints stay: the next connection to the same network reuses them.
    CNetDetectLockScope lock;
    const CNetDetectProfile fresh;
    CNetDetectProfile& current = ND().s_currentConnectionRecord;
    current.ssid = fresh.ssid;
    current.authAlgorithm = fresh.authAlgorithm;
    current.cipherAlgorithm = fresh.cipherAlgorithm;
    current.timestamp = fresh.timestamp;
  }
  TraceDriverUpdate(UpdateProfilesInDriver(plat::FALSE));
}

plat::DWORD CAcmNotificationHandler::SynchProfileDatabaseAsUser(plat::BOOL bGppOnly, plat::BOOL bRequireCurrent) {
  // Run as the user whether or not impersonation succeeded; the scope reverts only a
  // successful one.
  const CImpersonationScope asUser;
  // The name is kept terminated whatever wrote it.
  m_szCurrentProfile[sizeof(m_szCurrentProfile) - 1] = '\0';
  // The call is evaluated before asUser is destroyed, so the whole synchronisation runs within the
  // impersonation and the revert follows it.
  return CWin7ProfileSynch::SynchSolvaneProfileDatabase(m_szCurrentProfile, bGppOnly, bRequireCurrent);
}

void CAcmNotificationHandler::TraceConnectionEvent(const char* text, plat::DWORD dwEventId) {
  ReportTraceEvent(text != nullptr ? text : "", dwEventId);
}

// Unlike CloseMsAcmHandle, this does not trace how the close went. m_hStopRequest and
// m_startUpLeft keep their values.
void CAcmNotificationHandler::Clear() {
  m_szCurrentProfile[0] = '\0';
  // An open handle is given back rather than forgotten.
  m_hClient.Reset();
  m_bAssociated = 0;
  m_dwProfileSyncRetries = 0;
}

}  // namespace zoro
