// The current user's certificate stores, local time, the user's short date and the
// code-page conversions on Win32 (crypt32, oleaut32, the C runtime's 64-bit time).
#include "platform/Certificates.h"

#include "WinApi.h"

#include <oleauto.h>
#include <wincrypt.h>

#include <cstddef>
#include <ctime>

namespace plat {

// Apart from the search by property, the functions hand their arguments to the Win32 or C runtime
// function of the same name and return its result, so error codes stay the system's own.
// Structures cross by pointer cast, not by copy, which works only while both layouts agree; these
// assertions stop the build when a checked size or offset drifts. A caller opens a store, walks
// its certificates or CRLs by passing the last context back in, frees a context it stops at, and
// closes the store.
static_assert(sizeof(plat::CERT_CONTEXT) == sizeof(::CERT_CONTEXT));
static_assert(offsetof(plat::CERT_CONTEXT, pCertInfo) == offsetof(::CERT_CONTEXT, pCertInfo));
static_assert(offsetof(plat::CERT_CONTEXT, hCertStore) == offsetof(::CERT_CONTEXT, hCertStore));
static_assert(sizeof(plat::CERT_INFO) == sizeof(::CERT_INFO));
static_assert(offsetof(plat::CERT_INFO, NotBefore) == offsetof(::CERT_INFO, NotBefore));
static_assert(offsetof(plat::CERT_INFO, NotAfter) == offsetof(::CERT_INFO, NotAfter));
static_assert(offsetof(plat::CERT_INFO, rgExtension) == offsetof(::CERT_INFO, rgExtension));
static_assert(sizeof(plat::CERT_ENHKEY_USAGE) == sizeof(::CERT_ENHKEY_USAGE));
static_assert(offsetof(plat::CERT_ENHKEY_USAGE, rgpszUsageIdentifier) ==
              offsetof(::CERT_ENHKEY_USAGE, rgpszUsageIdentifier));
// Equal widths let text buffers be cast in place, with lengths in characters meaning the same on
// both sides.
static_assert(sizeof(plat::WCHAR) == sizeof(::WCHAR));
static_assert(sizeof(plat::DATE) == sizeof(::DATE));
static_assert(sizeof(plat::time64_t) == sizeof(::__time64_t));

namespace {

::PCCERT_CONTEXT Native(plat::PCCERT_CONTEXT context) { return reinterpret_cast<::PCCERT_CONTEXT>(context); }
::PCCRL_CONTEXT Native(plat::PCCRL_CONTEXT crl) { return reinterpret_cast<::PCCRL_CONTEXT>(crl); }

}  // namespace

// ---- stores --------------------------------------------------------------------------------

HCERTSTORE CertOpenSystemStoreA(HCRYPTPROV_LEGACY provider, const char* subsystemProtocol) {
  return ::CertOpenSystemStoreA(provider, subsystemProtocol);
}

HCERTSTORE CertOpenStore(const char* storeProvider, DWORD encodingType, HCRYPTPROV_LEGACY provider, DWORD flags,
                         const void* para) {
  // The provider may be a small predefined number carried in the pointer instead of a string, so
  // it must not be read as text here. It also decides what para points to.
  return ::CertOpenStore(storeProvider, encodingType, provider, flags, para);
}

BOOL CertCloseStore(HCERTSTORE store, DWORD flags) { return ::CertCloseStore(store, flags); }

// ---- certificates ------------------------------------------------------------------------

namespace {

// Wine's crypt32 (8.0) finds nothing by property, not even a certificate that has it.
bool IsWine() {
  static const bool wine = [] {
    const ::HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// The next certificate after previous (which it gives back) that has the property.
::PCCERT_CONTEXT WalkToProperty(HCERTSTORE store, DWORD encodingType, ::DWORD propId, ::PCCERT_CONTEXT previous) {
  ::PCCERT_CONTEXT cert = previous;
  while ((cert = ::CertEnumCertificatesInStore(store, cert)) != nullptr) {
    ::DWORD size = 0;
    if ((cert->dwCertEncodingType & encodingType) != 0 &&
        ::CertGetCertificateContextProperty(cert, propId, nullptr, &size))
      return cert;
  }
  ::SetLastError(static_cast<::DWORD>(CRYPT_E_NOT_FOUND));
  return nullptr;
}

}  // namespace

PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE store, DWORD encodingType, DWORD findFlags, DWORD findType,
                                          const void* findPara, PCCERT_CONTEXT previous) {
  const bool byProperty = findType == CERT_FIND_PROPERTY && findPara != nullptr;
  if (!byProperty || !IsWine()) {
    return reinterpret_cast<PCCERT_CONTEXT>(
        ::CertFindCertificateInStore(store, encodingType, findFlags, findType, findPara, Native(previous)));
  }
  // Under Wine the genuine search runs too (the find gives back what it is handed, so the
  // walk gets a copy of previous); only when it finds nothing does the walk of the store look.
  ::PCCERT_CONTEXT kept = ::CertDuplicateCertificateContext(Native(previous));
  ::PCCERT_CONTEXT found =
      ::CertFindCertificateInStore(store, encodingType, findFlags, findType, findPara, Native(previous));
  if (found != nullptr) {
    if (kept != nullptr) ::CertFreeCertificateContext(kept);
    return reinterpret_cast<PCCERT_CONTEXT>(found);
  }
  return reinterpret_cast<PCCERT_CONTEXT>(
      WalkToProperty(store, encodingType, *static_cast<const ::DWORD*>(findPara), kept));
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT context) { return ::CertFreeCertificateContext(Native(context)); }

DWORD CertGetNameStringA(PCCERT_CONTEXT context, DWORD type, DWORD flags, void* typePara, char* name, DWORD size) {
  // The count returned includes the terminator, so 1 means an empty name. A null buffer or zero
  // size asks for the length needed.
  return ::CertGetNameStringA(Native(context), type, flags, typePara, name, size);
}

BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, void* data, DWORD* size) {
  return ::CertGetCertificateContextProperty(Native(context), propId, data, reinterpret_cast<::DWORD*>(size));
}

BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT context, DWORD flags, CERT_ENHKEY_USAGE* usage, DWORD* size) {
  // The identifier strings lie in the same buffer behind the structure, so it must have the size
  // reported for a null usage, not just sizeof.
  return ::CertGetEnhancedKeyUsage(Native(context), flags, reinterpret_cast<::PCERT_ENHKEY_USAGE>(usage),
                                   reinterpret_cast<::DWORD*>(size));
}

BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT context, DWORD flags, void* parameters,
                                       HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* key, DWORD* keySpec, BOOL* callerMustFree) {
  // The caller releases the key only if callerMustFree comes back TRUE, and keySpec tells whether
  // it is a CryptoAPI provider, for CryptReleaseContext, or a CNG key, which is freed differently.
  return ::CryptAcquireCertificatePrivateKey(Native(context), flags, parameters, key,
                                             reinterpret_cast<::DWORD*>(keySpec), callerMustFree);
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) { return ::CryptReleaseContext(provider, flags); }

// ---- CRLs ----------------------------------------------------------------------------------

PCCRL_CONTEXT CertEnumCRLsInStore(HCERTSTORE store, PCCRL_CONTEXT previous) {
  // As with certificates, previous is freed here, so a loop that runs to null has nothing left to
  // free.
  return reinterpret_cast<PCCRL_CONTEXT>(::CertEnumCRLsInStore(store, Native(previous)));
}

BOOL CertFreeCRLContext(PCCRL_CONTEXT crl) { return ::CertFreeCRLContext(Native(crl)); }

BOOL CertFindCertificateInCRL(PCCERT_CONTEXT certificate, PCCRL_CONTEXT crl, DWORD flags, void* reserved,
                              CRL_ENTRY** entry) {
  // TRUE only says that the search worked; the certificate is listed in the CRL when entry comes
  // back non-null. The entry belongs to the CRL context and must not be used after that is freed.
  return ::CertFindCertificateInCRL(Native(certificate), Native(crl), flags, reserved,
                                    reinterpret_cast<::PCRL_ENTRY*>(entry));
}

// ---- local time, the user's locale ------------------------------------------------------

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  // Uses the daylight-saving offset in force now, not the one on the given date, so a January time
  // converted in July gets the summer offset.
  return ::FileTimeToLocalFileTime(reinterpret_cast<const ::FILETIME*>(utc), reinterpret_cast<::FILETIME*>(local));
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universal,
                                     SYSTEMTIME* local) {
  // A null timeZone means the current zone, and daylight saving is chosen by the date being
  // converted.
  return ::SystemTimeToTzSpecificLocalTime(reinterpret_cast<const ::TIME_ZONE_INFORMATION*>(timeZone),
                                           reinterpret_cast<const ::SYSTEMTIME*>(universal),
                                           reinterpret_cast<::SYSTEMTIME*>(local));
}

int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, const char* format, char* text, int size) {
  return ::GetDateFormatA(locale, flags, reinterpret_cast<const ::SYSTEMTIME*>(date), format, text, size);
}

HRESULT VarDateFromStr(const WCHAR* text, LCID locale, ULONG flags, DATE* date) {
  // The text is only read.
  return ::VarDateFromStr(const_cast<OLECHAR*>(reinterpret_cast<const OLECHAR*>(text)), locale, flags, date);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* wide, int size) {
  // A length of -1 converts the terminator too: "abc" gives 4, but with length 3 it gives 3 and no
  // terminator is written.
  return ::MultiByteToWideChar(codePage, flags, text, length, reinterpret_cast<::WCHAR*>(wide), size);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int length, char* text, int size,
                        const char* defaultChar, BOOL* usedDefault) {
  return ::WideCharToMultiByte(codePage, flags, reinterpret_cast<const ::WCHAR*>(wide), length, text, size, defaultChar,
                               usedDefault);
}

time64_t _time64(time64_t* time) { return ::_time64(time); }

int _localtime64_s(std::tm* local, const time64_t* time) { return ::_localtime64_s(local, time); }

// Also normalizes the caller's structure, so January 32 becomes February 1.
time64_t _mktime64(std::tm* local) { return ::_mktime64(local); }

}  // namespace plat
