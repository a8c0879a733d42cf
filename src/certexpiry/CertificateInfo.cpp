#include "certexpiry/CertificateInfo.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "certexpiry/CertDate.h"
#include "platform/Sessions.h"
#include "runtime/Owners.h"
#include "runtime/SystemLibrary.h"

namespace zoro {

namespace {

constexpr plat::DWORD kSubjectNameFlags = plat::CERT_NAME_DISABLE_IE4_UTF8_FLAG;
// Keys in a CNG key storage provider are as much the user's as those of a legacy provider.
constexpr plat::DWORD kAcquireFlags =
    plat::CRYPT_ACQUIRE_SILENT_FLAG | plat::CRYPT_ACQUIRE_NO_HEALING | plat::CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG;
// An object rather than a literal, because CERT_FIND_PROPERTY takes the address of the property
// id.
const plat::DWORD kKeyProvInfoPropId = plat::CERT_KEY_PROV_INFO_PROP_ID;

// Null when the allocation fails, so callers test the result instead of catching an exception.
std::unique_ptr<char[]> ZeroedText(std::size_t bytes) {
  std::unique_ptr<char[]> text(new (std::nothrow) char[bytes]);
  if (text) std::memset(text.get(), 0, bytes);
  return text;
}

// A name of the certificate, read with the length the store reports; null when the store
// reports no more than the terminator, or when no buffer could be had.
std::unique_ptr<char[]> ReadName(plat::PCCERT_CONTEXT cert, plat::DWORD type, plat::DWORD flags, const char* oid) {
  void* para = const_cast<char*>(oid);
  plat::DWORD length = plat::CertGetNameStringA(cert, type, flags, para, nullptr, 0);
  // The reported length includes the terminator, so 1 means an empty name. A five-letter name
  // reports 6 and gets a 7-byte buffer.
  if (length < 2) return nullptr;
  // One byte more than reported, zeroed: the text ends terminated whatever the store writes.
  std::unique_ptr<char[]> text = ZeroedText(static_cast<std::size_t>(length) + 1);
  if (!text) return nullptr;
  plat::CertGetNameStringA(cert, type, flags, para, text.get(), length);
  return text;
}

// The enhanced key usage of the certificate (extension and property), or null.
std::unique_ptr<plat::BYTE[]> ReadUsage(plat::PCCERT_CONTEXT cert) {
  plat::DWORD size = 0;
  if (!plat::CertGetEnhancedKeyUsage(cert, 0, nullptr, &size) || size < sizeof(plat::CERT_ENHKEY_USAGE)) return nullptr;
  std::unique_ptr<plat::BYTE[]> block(new (std::nothrow) plat::BYTE[size]);
  if (!block) return nullptr;
  if (!plat::CertGetEnhancedKeyUsage(cert, 0, reinterpret_cast<plat::CERT_ENHKEY_USAGE*>(block.get()), &size))
    return nullptr;
  return block;
}

template <typename Visit>
void ForEachUsage(plat::PCCERT_CONTEXT cert, Visit visit) {
  // The OID pointers handed to the visitor point into this block, so they are valid only during
  // the walk and must not be kept.
  std::unique_ptr<plat::BYTE[]> block = ReadUsage(cert);
  if (!block) return;
  const auto* usage = reinterpret_cast<const plat::CERT_ENHKEY_USAGE*>(block.get());
  if (usage->rgpszUsageIdentifier == nullptr) return;
  for (plat::DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    const char* oid = usage->rgpszUsageIdentifier[i];
    // The visitor returns false to end the walk early.
    if (oid != nullptr && !visit(oid)) return;
  }
}

// Reduces the usage list to one class whatever its order: smart-card logon beats client
// authentication, which beats the rest. An unrelated usage followed by client authentication goes
// from kUsageOther to kUsageClientAuth; in the reverse order the last test keeps kUsageClientAuth.
// A certificate that lists no usage stays kUsageNone.
plat::DWORD UsageClass(plat::PCCERT_CONTEXT cert) {
  plat::DWORD usageClass = kUsageNone;
  ForEachUsage(cert, [&](const char* oid) {
    if (std::strcmp(oid, plat::szOID_PKIX_KP_CLIENT_AUTH) == 0) {
      usageClass = kUsageClientAuth;
    } else if (std::strcmp(oid, plat::szOID_KP_SMARTCARD_LOGON) == 0) {
      usageClass = kUsageSmartCardLogon;
      return false;
    } else if (usageClass != kUsageClientAuth) {
      usageClass = kUsageOther;
    }
    return true;
  });
  return usageClass;
}

bool IsSmartCardLogon(plat::PCCERT_CONTEXT cert) {
  bool found = false;
  ForEachUsage(cert, [&](const char* oid) {
    // Overwritten on each visit, which is correct only because the walk stops at the first hit.
    found = std::strcmp(oid, plat::szOID_KP_SMARTCARD_LOGON) == 0;
    return !found;
  });
  return found;
}

// NotAfter in the current time zone: its date as a value, and as the user locale's short date
// for display (null when it cannot be formatted). False only when the text's buffer could
// not be had.
bool ReadExpiryDate(plat::PCCERT_CONTEXT cert, CertificateInfo& info) {
  if (cert->pCertInfo == nullptr) return true;
  plat::SYSTEMTIME utc{}, local{};
  if (!plat::FileTimeToSystemTime(&cert->pCertInfo->NotAfter, &utc) ||
      !plat::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return true;
  plat::SYSTEMTIME day = local;
  day.wHour = day.wMinute = day.wSecond = day.wMilliseconds = 0;
  info.bExpiryKnown = SystemTimeAsDate(day, &info.dExpiry);
  int length = plat::GetDateFormatA(plat::LOCALE_USER_DEFAULT, plat::DATE_SHORTDATE, &local, nullptr, nullptr, 0);
  if (length <= 0) return true;
  std::unique_ptr<char[]> text = ZeroedText(static_cast<std::size_t>(length) + 1);
  if (!text) return false;
  if (plat::GetDateFormatA(plat::LOCALE_USER_DEFAULT, plat::DATE_SHORTDATE, &local, nullptr, text.get(), length) > 0)
    info.pszExpiryDate = std::move(text);
  return true;
}

// The friendly-name property in the ANSI code page; false when it cannot be read after its
// length was reported.
bool ReadFriendlyName(plat::PCCERT_CONTEXT cert, std::unique_ptr<char[]>& out) {
  plat::DWORD size = 0;
  if (!plat::CertGetCertificateContextProperty(cert, plat::CERT_FRIENDLY_NAME_PROP_ID, nullptr, &size) || size == 0)
    return true;
  // Room for the reported bytes and a terminator after them.
  std::size_t units = size / sizeof(plat::WCHAR) + 1;
  std::unique_ptr<plat::WCHAR[]> wide(new (std::nothrow) plat::WCHAR[units]);
  if (!wide) return false;
  std::memset(wide.get(), 0, units * sizeof(plat::WCHAR));
  if (!plat::CertGetCertificateContextProperty(cert, plat::CERT_FRIENDLY_NAME_PROP_ID, wide.get(), &size)) return false;
  int length = plat::WideCharToMultiByte(plat::CP_ACP, 0, wide.get(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return true;
  std::unique_ptr<char[]> text = ZeroedText(static_cast<std::size_t>(length) + 1);
  if (!text) return true;
  if (plat::WideCharToMultiByte(plat::CP_ACP, 0, wide.get(), -1, text.get(), length, nullptr, nullptr) > 0)
    out = std::move(text);
  return true;
}

bool ReadHash(plat::PCCERT_CONTEXT cert, CertificateInfo& info) {
  plat::DWORD size = 0;
  // Checked before the second call, which writes up to this size straight into the record's fixed
  // array.
  if (!plat::CertGetCertificateContextProperty(cert, plat::CERT_HASH_PROP_ID, nullptr, &size) || size > kCertHashMax)
    return false;
  if (!plat::CertGetCertificateContextProperty(cert, plat::CERT_HASH_PROP_ID, info.rgbHash, &size) ||
      size > kCertHashMax)
    return false;
  info.cbHash = size;
  return true;
}

// The lengths must agree before bytes are compared, and a length of zero matches nothing. The
// upper limit keeps memcmp inside both arrays.
bool SameHash(const CertificateInfo& info, const CertificateHashBlob& blob) {
  return info.cbHash >= 1 && info.cbHash <= kCertHashMax && info.cbHash == blob.cbHash &&
         std::memcmp(info.rgbHash, blob.rgbHash, info.cbHash) == 0;
}

// The private key can be had silently, or is there and only needs the user. A key handed
// back is released at once, by the call of its kind.
class CPrivateKeyCheck {
 public:
  CPrivateKeyCheck() = default;
  CPrivateKeyCheck(const CPrivateKeyCheck&) = delete;
  CPrivateKeyCheck& operator=(const CPrivateKeyCheck&) = delete;

  bool Usable(plat::PCCERT_CONTEXT cert) {
    plat::HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    plat::DWORD keySpec = 0;
    plat::BOOL callerMustFree = plat::FALSE;
    // NTE_SILENT_CONTEXT means the provider would have had to ask the user, for instance for a
    // PIN, so the key counts as usable. Other errors reject the certificate.
    if (!plat::CryptAcquireCertificatePrivateKey(cert, kAcquireFlags, nullptr, &key, &keySpec, &callerMustFree))
      return plat::GetLastError() == plat::NTE_SILENT_CONTEXT;
    // When the flag is false the handle is not the caller's, and releasing it would take it from
    // its owner.
    if (callerMustFree && key != 0) {
      // A CNG key handle and a CryptoAPI provider handle share one variable but need different
      // release functions; keySpec tells them apart.
      if (keySpec == plat::CERT_NCRYPT_KEY_SPEC) {
        if (plat::PFN_NCryptFreeObject freeObject = NCryptFreeObject()) freeObject(key);
      } else {
        plat::CryptReleaseContext(key, 0);
      }
    }
    return true;
  }

 private:
  plat::PFN_NCryptFreeObject NCryptFreeObject() {
    // Loaded on the first CNG key that has to be freed. Once the library is loaded it is not
    // loaded again, even if the export was not found; a failed load is tried again on the next
    // call.
    if (m_pfnNCryptFreeObject == nullptr && !m_hNcrypt) {
      m_hNcrypt.Reset(LoadSystemLibrary("ncrypt.dll"));
      if (m_hNcrypt)
        m_pfnNCryptFreeObject =
            reinterpret_cast<plat::PFN_NCryptFreeObject>(plat::GetProcAddress(m_hNcrypt.Get(), "NCryptFreeObject"));
    }
    return m_pfnNCryptFreeObject;
  }

  CScopedLibrary m_hNcrypt;
  plat::PFN_NCryptFreeObject m_pfnNCryptFreeObject = nullptr;
};

std::uint64_t Ticks(const plat::FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// NotBefore < now < NotAfter, all in UTC: a local conversion would move the bounds by the
// daylight-saving difference between today and the bound's date.
bool WithinValidity(plat::PCCERT_CONTEXT cert) {
  if (cert->pCertInfo == nullptr) return false;
  plat::FILETIME now{};
  plat::GetSystemTimeAsFileTime(&now);
  const std::uint64_t current = Ticks(now);
  return Ticks(cert->pCertInfo->NotBefore) < current && current < Ticks(cert->pCertInfo->NotAfter);
}

// Case-insensitive equality and lower-casing of narrow text (ASCII letters fold).
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Null is treated as empty text, so the callers can pass missing record texts directly.
std::string LowerText(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) c = Lower(c);
  return out;
}
// A null first text matches nothing, not even an empty account name.
bool EqualNoCase(const char* a, const std::string& b) { return a != nullptr && LowerText(a) == LowerText(b.c_str()); }

}  // namespace

void CertificateInfoDeleter::operator()(CertificateInfo* info) const { FreeCertificateInfo(info); }

void FreeCertificateInfo(CertificateInfo* info) { delete info; }

CertificateInfoPtr BuildCertificateInfo(plat::PCCERT_CONTEXT cert) {
  if (cert == nullptr) return nullptr;
  CertificateInfoPtr info(new (std::nothrow) CertificateInfo());
  if (!info) return nullptr;

  info->pszDisplayName = ReadName(cert, plat::CERT_NAME_UPN_TYPE, kSubjectNameFlags, plat::szOID_NT_PRINCIPAL_NAME);
  if (!info->pszDisplayName)
    info->pszDisplayName = ReadName(cert, plat::CERT_NAME_SIMPLE_DISPLAY_TYPE, kSubjectNameFlags, nullptr);
  if (!info->pszDisplayName)
    info->pszDisplayName = ReadName(cert, plat::CERT_NAME_DNS_TYPE, kSubjectNameFlags, nullptr);

  // A longer UPN is cut to the buffer, one byte kept for the terminator.
  info->pszUpn = ZeroedText(kCertUpnBufferBytes);
  if (!info->pszUpn) return nullptr;
  plat::CertGetNameStringA(cert, plat::CERT_NAME_UPN_TYPE, kSubjectNameFlags,
                           const_cast<char*>(plat::szOID_NT_PRINCIPAL_NAME), info->pszUpn.get(), kCertUpnBufferBytes);
  info->pszUpn[kCertUpnBufferBytes - 1] = 0;

  info->pszIssuerDomain =
      ReadName(cert, plat::CERT_NAME_ATTR_TYPE, plat::CERT_NAME_ISSUER_FLAG, plat::szOID_DOMAIN_COMPONENT);
  info->pszIssuerName = ReadName(cert, plat::CERT_NAME_SIMPLE_DISPLAY_TYPE, plat::CERT_NAME_ISSUER_FLAG, nullptr);

  if (!ReadExpiryDate(cert, *info)) return nullptr;
  if (!ReadFriendlyName(cert, info->pszFriendlyName)) return nullptr;
  if (!ReadHash(cert, *info)) return nullptr;
  info->dwUsageClass = UsageClass(cert);
  return info;
}

CertificateInfoPtr FindCertificateByHash(const CertificateHashBlob& hash) {
  const CScopedCertStore personal(plat::CertOpenSystemStoreA(0, "MY"));
  if (!personal) return nullptr;
  const plat::HCERTSTORE store = personal.Get();
  CertificateInfoPtr result;
  // Each find gives back the context it is handed and hands out the next; the one the loop
  // stops at is the owner's to give back.
  CScopedCertContext found;
  plat::PCCERT_CONTEXT cert = nullptr;
  while ((cert = plat::CertFindCertificateInStore(store, plat::X509_ASN_ENCODING, 0, plat::CERT_FIND_PROPERTY,
                                                  &kKeyProvInfoPropId, found.Release())) != nullptr) {
    // Owned at once, so that each continue or break below leaves the context with an owner.
    found.Reset(cert);
    // Tested on the context itself, before the costlier record is built.
    if (IsSmartCardLogon(cert)) continue;
    CertificateInfoPtr info = BuildCertificateInfo(cert);
    // A certificate whose record cannot be built ends the search instead of being skipped.
    if (!info) break;
    if (SameHash(*info, hash)) {
      result = std::move(info);
      break;
    }
  }
  found.Reset();
  return result;
}

void GetUserClientCertificates(CertificateInfoList& list) {
  plat::ULONG length = 0;
  // This call only asks for the length; it is expected to fail for lack of a buffer, so its result
  // is not tested.
  plat::GetUserNameExA(plat::NameSamCompatible, nullptr, &length);
  if (length == 0) return;
  std::unique_ptr<char[]> name = ZeroedText(static_cast<std::size_t>(length) + 1);
  if (!name) return;
  plat::ULONG size = length + 1;
  if (!plat::GetUserNameExA(plat::NameSamCompatible, name.get(), &size)) return;
  std::string account = name.get();
  std::string user, domain;
  // CORP\alice gives the domain CORP and the user alice. Without a backslash both stay empty.
  std::size_t slash = account.find('\\');
  if (slash != std::string::npos) {
    domain = account.substr(0, slash);
    user = account.substr(slash + 1);
  }
  EnumerateClientCertificates(list, user.c_str(), domain.c_str());
}

plat::BOOL EnumerateClientCertificates(CertificateInfoList& list, const char* user, const char* domain) {
  CScopedCertStore personalStore(plat::CertOpenSystemStoreA(0, "MY"));
  CScopedCertStore intermediateStore(
      plat::CertOpenStore(plat::CERT_STORE_PROV_SYSTEM_W, 0, 0, plat::CERT_SYSTEM_STORE_CURRENT_USER, u"CA"));
  // Only the personal store is required. If the intermediate store did not open, its handle is
  // null and IsCertificateRevoked answers FALSE for it.
  if (!personalStore) return plat::FALSE;
  const plat::HCERTSTORE personal = personalStore.Get();
  const plat::HCERTSTORE intermediate = intermediateStore.Get();
  // One list per match class, indexed by dwMatchClass - 1, so the size must follow the kMatch
  // constants.
  CertificateInfoList byClass[4];
  // Shared by the whole loop so that the key library it loads serves all certificates.
  CPrivateKeyCheck keys;
  // As in FindCertificateByHash: the context the loop stops at is the owner's.
  CScopedCertContext found;
  plat::PCCERT_CONTEXT cert = nullptr;
  while ((cert = plat::CertFindCertificateInStore(personal, plat::X509_ASN_ENCODING, 0, plat::CERT_FIND_PROPERTY,
                                                  &kKeyProvInfoPropId, found.Release())) != nullptr) {
    found.Reset(cert);
    CertificateInfoPtr info = BuildCertificateInfo(cert);
    if (!info) break;
    // Skipped before the key check, so no private key is requested for a smart-card logon
    // certificate.
    if (info->dwUsageClass == kUsageSmartCardLogon) continue;
    if (!keys.Usable(cert)) continue;
    if (!WithinValidity(cert)) continue;
    if (IsCertificateRevoked(personal, cert) || IsCertificateRevoked(intermediate, cert)) continue;
    ClassifyUserMatch(*info, user, domain);
    // Copied before the record is moved: reading it from info in the same call as std::move(info)
    // could happen after the move.
    plat::DWORD usage = info->dwUsageClass;
    // This drops kUsageOther, leaving the two usages InsertByExpiry orders.
    if (usage != kUsageClientAuth && usage != kUsageNone) continue;
    CertificateInfoList& classList = byClass[info->dwMatchClass - 1];
    InsertByExpiry(classList, std::move(info), usage);
  }
  // Match class outranks usage and expiry: a name-and-domain match without a stated usage still
  // comes before a domain-only match for client authentication.
  for (CertificateInfoList& classList : byClass) {
    for (CertificateInfoPtr& info : classList) list.push_back(std::move(info));
  }
  // In this order, and the personal store's close is part of the result.
  intermediateStore.Reset();
  found.Reset();
  // Release gives up ownership, so the store is closed once, here, where the result can be read.
  const plat::BOOL closed = plat::CertCloseStore(personalStore.Release(), 0);
  return !list.empty() && closed ? plat::TRUE : plat::FALSE;
}

void ClassifyUserMatch(CertificateInfo& info, const char* user, const char* domain) {
  std::string account = user != nullptr ? user : "";
  std::string upnUser;
  if (info.pszUpn) {
    std::string upn = info.pszUpn.get();
    std::size_t at = upn.find('@');
    if (at != std::string::npos) upnUser = upn.substr(0, at);
  }
  bool nameMatch = EqualNoCase(info.pszDisplayName.get(), account) || EqualNoCase(info.pszUpn.get(), account) ||
                   EqualNoCase(upnUser.c_str(), account);
  std::string lowerDomain = LowerText(domain);
  bool domainMatch = LowerText(info.pszUpn.get()).find(lowerDomain) != std::string::npos ||
                     LowerText(info.pszIssuerDomain.get()).find(lowerDomain) != std::string::npos;
  if (nameMatch && domainMatch)
    info.dwMatchClass = kMatchNameAndDomain;
  else if (domainMatch)
    info.dwMatchClass = kMatchDomainOnly;
  else if (nameMatch)
    info.dwMatchClass = kMatchNameOnly;
  else
    info.dwMatchClass = kMatchNeither;
}

void InsertByExpiry(CertificateInfoList& classList, CertificateInfoPtr info, plat::DWORD usage) {
  auto it = classList.begin();
  while (it != classList.end() && (*it)->dwUsageClass != usage) ++it;
  if (it == classList.end()) {
    if (usage == kUsageClientAuth)
      classList.insert(classList.begin(), std::move(info));
    else
      classList.push_back(std::move(info));
    return;
  }
  for (; it != classList.end() && (*it)->dwUsageClass == usage; ++it) {
    if (!info->bExpiryKnown || !(*it)->bExpiryKnown) continue;
    const plat::DATE added = info->dExpiry, existing = (*it)->dExpiry;
    if (added > existing || std::abs(added - existing) < kHalfSecondInDays) break;
  }
  classList.insert(it, std::move(info));
}

// Consults only the CRLs already held in the given store.
plat::BOOL IsCertificateRevoked(plat::HCERTSTORE store, plat::PCCERT_CONTEXT cert) {
  if (store == nullptr || cert == nullptr) return plat::FALSE;
  plat::PCCRL_CONTEXT crl = nullptr;
  // Each call frees the CRL passed in, so a walk that runs to the end leaves nothing to free.
  while ((crl = plat::CertEnumCRLsInStore(store, crl)) != nullptr) {
    plat::CRL_ENTRY* entry = nullptr;
    // The search succeeds even when the certificate is not listed; only a non-null entry means it
    // is revoked.
    if (plat::CertFindCertificateInCRL(cert, crl, 0, nullptr, &entry) && entry != nullptr) {
      // Leaving early skips the enumeration call that would have freed this CRL.
      plat::CertFreeCRLContext(crl);
      return plat::TRUE;
    }
  }
  return plat::FALSE;
}

}  // namespace zoro
