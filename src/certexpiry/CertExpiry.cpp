/*
 * Raises an alert when the certificate behind the current wireless connection is close to its
 * expiry date. FireCertExpiryWarning confirms that the connection uses a certificate, reads the
 * threshold in days and lets LookUpExpiry find the stored profile and its certificate under the
 * user's identity. Only when the days left are below the threshold does RaiseAlert send the
 * configured text as a command event. A step that cannot get its data ends the check without an
 * alert.
 */
#include "certexpiry/CertExpiry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "certexpiry/CertDate.h"
#include "certexpiry/CertificateInfo.h"
#include "core/WlanAdapter.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/Lumbrix.h"
#include "vendorapi/ProfMgrSession.h"
#include "vendorapi/Quormalib.h"

namespace zoro {

namespace {

constexpr std::uint32_t kSecurityCertificate = 4;  // WifiGetCurrentSecurityInfo of a certificate connection
constexpr std::uint32_t kSettingThresholdDays = 481;
constexpr std::uint32_t kSettingAlertText = 482;
constexpr std::size_t kThresholdBufferBytes = 10;
constexpr std::size_t kAlertTextBufferBytes = 512;
constexpr std::uint32_t kStartTraceEventId = 0x46A59;
constexpr std::uint32_t kCertExpiryEventId = 0x80041412;
constexpr std::uint32_t kCertExpiryEventType = 65;
constexpr int kCertExpiryCommand = 24;
constexpr std::uint8_t kCommandSeparator = 124;  // '|'

// Fields of the profile record read here.
constexpr std::size_t kEapTypeCode = 220;
// The hash field takes bytes 384 to 443 of the record, and its length follows directly at 384 + 60
// = 444.
constexpr std::size_t kCertHash = 384;
constexpr std::size_t kCertHashField = 60;
constexpr std::size_t kCertHashLength = 444;
constexpr std::size_t kInnerMethodOfEap5 = 584;
constexpr std::size_t kInnerMethodOfEap7 = 2344;
constexpr std::uint32_t kInnerMethodCertificate = 7;

// Code 3 is enough by itself, while 5 and 7 count only when their inner method is 7. Each of the
// two keeps its inner method at its own offset, so the outer code must be tested first.
bool AuthenticatesWithCertificate(const vendor::ProfileRecord& profile) {
  std::uint32_t eap = profile.U32(kEapTypeCode);
  return eap == 3 || (eap == 5 && profile.U32(kInnerMethodOfEap5) == kInnerMethodCertificate) ||
         (eap == 7 && profile.U32(kInnerMethodOfEap7) == kInnerMethodCertificate);
}

// The hash the profile names. A stored length past the hash field leaves the blob empty:
// such a profile has no usable hash.
void ProfileHash(const vendor::ProfileRecord& profile, CertificateHashBlob& blob) {
  std::uint32_t length = profile.U32(kCertHashLength);
  if (length > kCertHashField) return;
  blob.cbHash = length;
  std::memcpy(blob.rgbHash, profile.data() + kCertHash, length);
}

// The expiry date of the connection's certificate, looked up as the logged-on user.
// found: a certificate was found; parsed: its expiry date is known.
struct ExpiryLookup {
  bool found = false;
  bool parsed = false;
  plat::DATE expiry = 0;
};

// false: the check ends here (the reason is traced where it needs to be).
bool LookUpExpiry(const vendor::ProfileRecord& current, ExpiryLookup& lookup) {
  CImpersonationScope impersonation;
  // The certificates are the logged-on user's: without their identity the lookup would read
  // the service's own store and warn about a certificate that is not the user's.
  if (impersonation.Impersonated() == 0) {
    ZTRACE(TRACE_FAILURE, "FireCertExpiryWarning : cannot run as the logged-on user; the certificate is not checked");
    return false;
  }
  vendor::CProfMgrSession session;
  if (!session.IsOpen()) return false;
  session.SelectStore(vendor::kStoreSuite);
  const vendor::RequestHeader header = vendor::MakeHeader(vendor::ProfileRecord::kSize);
  vendor::ProfileRecord profile;
  std::string name = current.Name();
  // The current profile supplies only the name and type; the EAP and hash fields used below come
  // from the suite database's copy.
  std::uint32_t got =
      vendor::WifiGetProfile(name.c_str(), &header, &profile, 0, current.U32(vendor::ProfileRecord::kProfileType));
  session.Close();
  if (got != vendor::kProfMgrSuccess) {
    ZTRACE(TRACE_FAILURE, "Unable to retrieve current profile from Varnel database");
    return false;
  }
  if (!AuthenticatesWithCertificate(profile)) return false;

  CertificateHashBlob blob;
  // For a group-policy profile the first certificate listed for the user is taken in place of the
  // profile's own hash. The type is tested as a bit, so combined type values count too.
  if ((profile.U32(vendor::ProfileRecord::kProfileType) & vendor::kTypeGroupPolicy) != 0) {
    CertificateInfoList candidates;
    GetUserClientCertificates(candidates);
    if (!candidates.empty()) {
      blob.cbHash = candidates.front()->cbHash;
      std::memcpy(blob.rgbHash, candidates.front()->rgbHash, sizeof blob.rgbHash);
    }
  } else {
    ProfileHash(profile, blob);
  }
  // When no certificate is found the function still returns true with found false, and the caller
  // traces that case.
  if (CertificateInfoPtr info = FindCertificateByHash(blob)) {
    lookup.found = true;
    lookup.parsed = info->bExpiryKnown;
    lookup.expiry = info->dExpiry;
  }
  return true;
}

void RaiseAlert() {
  ZTRACE(TRACE_PROGRESS, "ZOroSvc: FireCertExpiryWarning");
  char text[kAlertTextBufferBytes] = {};
  if (vendor::WifiGetSettingString(kSettingAlertText, text, sizeof text) != 0) return;
  text[sizeof text - 1] = 0;
  if (text[0] == 0) return;
  vendor::EvTraceStart(TraceProvider(), kStartTraceEventId, "Start trace");
  // The prefix "/CMD:24|" takes 8 characters and the text at most 511, so with the terminating
  // zero 520 of the 528 bytes are used.
  char command[sizeof text + 16] = {};
  std::snprintf(command, sizeof command, "/CMD:%d|%s", kCertExpiryCommand, text);
  vendor::EvTraceString(TraceProvider(), kCertExpiryEventType, kCertExpiryEventId, "Cert expiry alert", nullptr,
                        command, kCommandSeparator);
}

}  // namespace

void FireCertExpiryWarning() {
  std::uint32_t adapterId = 0;
  if (!CurrentAdapterId(&adapterId)) return;
  std::uint32_t security = 1;
  if (vendor::WifiGetCurrentSecurityInfo(adapterId, &security) != 0 || security != kSecurityCertificate) return;
  const vendor::RequestHeader header = vendor::MakeHeader(vendor::ProfileRecord::kSize);
  vendor::ProfileRecord current;
  if (vendor::WifiGetCurrentProfile(adapterId, &header, &current) != 0) return;

  // If the buffer stays empty the threshold becomes 0 and no alert is raised. At most nine
  // characters remain after termination, so the number cannot overflow atoi.
  char threshold[kThresholdBufferBytes] = {};
  vendor::WifiGetSettingString(kSettingThresholdDays, threshold, sizeof threshold);
  threshold[sizeof threshold - 1] = 0;
  auto thresholdDays = static_cast<std::uint32_t>(std::atoi(threshold));

  ExpiryLookup lookup;
  if (!LookUpExpiry(current, lookup)) return;
  if (!lookup.found) {
    ZTRACE(TRACE_PROGRESS, "ZOroSvc: FireCertExpiryWarning : Unable to determine expiry date correctly.");
    return;
  }
  plat::DATE now = 0;
  if (!lookup.parsed || !LocalNowAsDate(&now)) return;
  std::optional<std::int32_t> days = DaysUntil(lookup.expiry, now);
  // With a threshold of 30, 29 days left raises the alert and 30 does not. The comparison is
  // unsigned: -3 days becomes 4294967293, so a certificate that expired days ago ends the check
  // here under such a threshold.
  if (!days || static_cast<std::uint32_t>(*days) >= thresholdDays) return;
  RaiseAlert();
}

}  // namespace zoro
