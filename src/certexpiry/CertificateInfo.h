// The current user's client certificates: their description, the lookup by SHA-1 hash and
// the candidate list ranked best first (match of the names with the account, usage, expiry).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Certificates.h"

namespace zoro {

constexpr plat::DWORD kCertHashMax = 150;  // longest hash a record takes
constexpr std::size_t kCertHashBlobBytes = 152;
constexpr std::size_t kCertUpnBufferBytes = 60;

// Match classes and usage classes of a record.
constexpr plat::DWORD kMatchNameAndDomain = 1, kMatchDomainOnly = 2, kMatchNameOnly = 3, kMatchNeither = 4;
constexpr plat::DWORD kUsageNone = 0, kUsageClientAuth = 1, kUsageSmartCardLogon = 2, kUsageOther = 3;

// One certificate as the lookups describe it. Every text is its own NUL-terminated buffer
// owned by the record; a missing text is null (pszUpn holds empty text instead).
struct CertificateInfo {
  std::unique_ptr<char[]> pszDisplayName;
  std::unique_ptr<char[]> pszUpn;
  std::unique_ptr<char[]> pszIssuerName;
  std::unique_ptr<char[]> pszIssuerDomain;
  std::unique_ptr<char[]> pszExpiryDate;  // for traces and messages only
  std::unique_ptr<char[]> pszFriendlyName;
  // The local date of NotAfter (midnight) as a value: the text above may lose the century.
  plat::DATE dExpiry = 0;
  bool bExpiryKnown = false;
  plat::DWORD cbHash = 0;
  plat::BYTE rgbHash[kCertHashBlobBytes] = {};
  plat::DWORD dwMatchClass = 0;
  plat::DWORD dwUsageClass = kUsageNone;
};

struct CertificateInfoDeleter {
  void operator()(CertificateInfo* info) const;
};
using CertificateInfoPtr = std::unique_ptr<CertificateInfo, CertificateInfoDeleter>;
using CertificateInfoList = std::vector<CertificateInfoPtr>;

// The key of FindCertificateByHash: a length and up to 152 hash bytes.
struct CertificateHashBlob {
  plat::DWORD cbHash = 0;
  plat::BYTE rgbHash[kCertHashBlobBytes] = {};
};

// A new record of the certificate, or null when a step fails.
[[nodiscard]] CertificateInfoPtr BuildCertificateInfo(plat::PCCERT_CONTEXT cert);
// Frees the record and its texts; null is accepted.
void FreeCertificateInfo(CertificateInfo* info);
// The first personal certificate (with key-provider information, not for smart-card logon)
// whose hash is the blob's; null when none.
[[nodiscard]] CertificateInfoPtr FindCertificateByHash(const CertificateHashBlob& hash);
// Appends the current user's candidate client certificates, best first.
void GetUserClientCertificates(CertificateInfoList& list);
// The same for a given account name and domain. TRUE when the list is not empty and the
// personal store closed cleanly.
plat::BOOL EnumerateClientCertificates(CertificateInfoList& list, const char* user, const char* domain);
void ClassifyUserMatch(CertificateInfo& info, const char* user, const char* domain);
// Inserts the record into the list of its match class: client authentication before no
// usage, within each the latest expiry first.
void InsertByExpiry(CertificateInfoList& classList, CertificateInfoPtr info, plat::DWORD usage);
plat::BOOL IsCertificateRevoked(plat::HCERTSTORE store, plat::PCCERT_CONTEXT cert);

}  // namespace zoro
