// The certificate stores of each user ("MY" personal, "CA" intermediate authorities, each
// with its certificates and the entries of its CRLs), the machine's time zone and the user
// locale's short date format, and what the crypt32 calls of the seam have handed out and
// not yet given back (stores, certificate and CRL contexts, private keys).
//
// After Reset(): no certificates anywhere, time zone UTC (no daylight saving), short date "M/d/yyyy",
// nothing open. The stores of the service's own account are those of user "".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Certificates.h"
#include "sim/world/TimeZone.h"

namespace sim {

// How a certificate's private key answers a silent acquisition.
enum class CertKey {
  Legacy,     // a CryptoAPI key (CryptReleaseContext frees it)
  NCrypt,     // a CNG key (CERT_NCRYPT_KEY_SPEC; NCryptFreeObject frees it)
  NeedsUser,  // present, but would ask for a PIN: NTE_SILENT_CONTEXT
  Missing,    // the key container is gone: NTE_BAD_KEYSET
};

struct SimCertificate {
  std::string id;               // the world's name for it (journal, CRL entries, tests)
  std::string upn;              // subject UPN (alternative name, other name)
  std::string displayName;      // subject simple display name
  std::string dnsName;          // subject DNS name
  std::string issuerName;       // issuer simple display name
  std::string issuerDomain;     // issuer domain component
  std::uint64_t notBefore = 0;  // FILETIME, UTC
  std::uint64_t notAfter = 0;
  std::optional<std::string> friendlyName;  // UTF-8; none: no property
  std::vector<std::uint8_t> hash;           // SHA-1 property; empty: 20 bytes made from the id
  std::vector<std::string> usages;          // enhanced key usage identifiers; empty: none
  bool keyProvider = true;                  // carries key-provider information
  CertKey key = CertKey::Legacy;
};

class Certificates {
 public:
  Certificates();
  ~Certificates();
  Certificates(const Certificates&) = delete;
  Certificates& operator=(const Certificates&) = delete;

  void Reset();

  // ---- the stores -------------------------------------------------------------------------
  // Adds a certificate at the end of a user's store ("MY" or "CA"; names are case-insensitive).
  void Add(const std::string& user, const std::string& store, SimCertificate certificate);
  // A CRL in that store of the user lists the certificate with this id.
  void Revoke(const std::string& user, const std::string& store, const std::string& certificateId);
  std::vector<SimCertificate> Contents(const std::string& user, const std::string& store) const;
  std::vector<std::string> RevokedIds(const std::string& user, const std::string& store) const;
  // The certificate's hash property: its own, or 20 bytes made from its id.
  static std::vector<std::uint8_t> HashOf(const SimCertificate& certificate);

  // ---- time zone and locale ---------------------------------------------------------------
  // Win32's bias: UTC = local time + bias, in minutes (-60 for UTC+1); a zone without
  // daylight saving.
  void SetTimeZoneBias(std::int32_t minutes);
  std::int32_t TimeZoneBias() const;  // the standard bias
  void SetTimeZone(const TimeZone& zone);
  TimeZone CurrentTimeZone() const;
  // The short date pattern of the user's locale: d, dd, M, MM, yy, yyyy and separators.
  void SetShortDateFormat(const std::string& pattern);
  std::string ShortDateFormat() const;

  // ---- what is handed out (the seam's backend) --------------------------------------------
  struct Usage {
    std::size_t stores = 0;    // opened and not closed
    std::size_t contexts = 0;  // certificate contexts not freed
    std::size_t crls = 0;      // CRL contexts not freed
    std::size_t keys = 0;      // private keys acquired and not released
    bool operator==(const Usage&) const = default;
  };
  Usage Outstanding() const;
  // Misuse seen since Reset (a context freed twice, a key released by the wrong call).
  std::vector<std::string> Errors() const;

  plat::HCERTSTORE OpenStore(const std::string& user, const std::string& store);
  bool CloseStore(plat::HCERTSTORE store);
  // The next certificate after previous (freed) that carries key-provider information; null
  // at the end or for a bad store.
  plat::PCCERT_CONTEXT NextWithKeyProvider(plat::HCERTSTORE store, plat::PCCERT_CONTEXT previous);
  bool FreeContext(plat::PCCERT_CONTEXT context);
  std::optional<SimCertificate> CertificateOf(plat::PCCERT_CONTEXT context) const;
  plat::PCCRL_CONTEXT NextCrl(plat::HCERTSTORE store, plat::PCCRL_CONTEXT previous);
  bool FreeCrl(plat::PCCRL_CONTEXT crl);
  // Whether the CRL lists the certificate; none for a bad CRL or context.
  std::optional<bool> CrlLists(plat::PCCRL_CONTEXT crl, plat::PCCERT_CONTEXT context) const;
  // A key handle for the certificate, of the kind its CertKey says.
  plat::HCRYPTPROV_OR_NCRYPT_KEY_HANDLE AcquireKey(CertKey kind);
  bool ReleaseKey(std::uintptr_t key, CertKey kind);

 private:
  struct Store {
    std::vector<SimCertificate> certificates;
    std::vector<std::string> revoked;  // certificate ids listed by its CRL
  };
  struct OpenedStore {
    std::string user, name;
  };
  struct Context;
  struct Crl;
  Store& StoreLocked(const std::string& user, const std::string& store);
  const Store* FindStoreLocked(const std::string& user, const std::string& store) const;
  plat::PCCERT_CONTEXT NewContextLocked(plat::HCERTSTORE store, const SimCertificate& certificate, std::size_t index);
  bool FreeContextLocked(plat::PCCERT_CONTEXT context);
  bool FreeCrlLocked(plat::PCCRL_CONTEXT crl);

  mutable std::mutex m_mutex;
  std::map<std::string, Store> m_stores;  // by "user|STORE" (upper-cased)
  TimeZone m_zone;
  std::string m_shortDate = "M/d/yyyy";
  std::map<plat::HCERTSTORE, OpenedStore> m_open;
  std::map<const void*, std::unique_ptr<Context>> m_contexts;
  std::map<const void*, std::unique_ptr<Crl>> m_crls;
  std::map<std::uintptr_t, CertKey> m_keys;
  std::uintptr_t m_nextHandle = 0x1000;
  std::vector<std::string> m_errors;
};

}  // namespace sim
