// The current user's certificate stores (crypt32): the personal store's certificates and
// their facts (names, validity, properties, enhanced key usages, private keys), the CRLs of
// a store; the local time-zone conversions, the C runtime's 64-bit time, the user locale's
// short date and its parsing back, and the code-page conversions the facts need. In the
// vocabulary of Win32; the module's ranking and day arithmetic are not here.
//
// "Current user" is the identity of the calling thread: the impersonated user while the
// thread impersonates, the service's own account otherwise.
//
// NCryptFreeObject is reached as an "ncrypt.dll" export through LoadLibraryA /
// GetProcAddress, with PFN_NCryptFreeObject.
#pragma once

#include <ctime>

#include "platform/Kernel.h"

namespace plat {

using WCHAR = char16_t;  // UTF-16 code unit, as Windows' wide characters
using LCID = DWORD;
using DATE = double;  // OLE date: days since 1899-12-30, the time of day as fraction
using time64_t = std::int64_t;
using SECURITY_STATUS = LONG;
using HCERTSTORE = void*;
using HCRYPTPROV = std::uintptr_t;
using HCRYPTPROV_LEGACY = std::uintptr_t;
using NCRYPT_HANDLE = std::uintptr_t;
using HCRYPTPROV_OR_NCRYPT_KEY_HANDLE = std::uintptr_t;

// ---- certificate contexts, laid out as crypt32's ----------------------------------------
struct CRYPT_INTEGER_BLOB {
  DWORD cbData;
  BYTE* pbData;
};
using CERT_NAME_BLOB = CRYPT_INTEGER_BLOB;
using CRYPT_OBJID_BLOB = CRYPT_INTEGER_BLOB;
struct CRYPT_ALGORITHM_IDENTIFIER {
  char* pszObjId;
  CRYPT_OBJID_BLOB Parameters;
};
struct CRYPT_BIT_BLOB {
  DWORD cbData;
  BYTE* pbData;
  DWORD cUnusedBits;
};
struct CERT_PUBLIC_KEY_INFO {
  CRYPT_ALGORITHM_IDENTIFIER Algorithm;
  CRYPT_BIT_BLOB PublicKey;
};
struct CERT_EXTENSION;
struct CERT_INFO {
  DWORD dwVersion;
  CRYPT_INTEGER_BLOB SerialNumber;
  CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
  CERT_NAME_BLOB Issuer;
  FILETIME NotBefore;  // UTC
  FILETIME NotAfter;   // UTC
  CERT_NAME_BLOB Subject;
  CERT_PUBLIC_KEY_INFO SubjectPublicKeyInfo;
  CRYPT_BIT_BLOB IssuerUniqueId;
  CRYPT_BIT_BLOB SubjectUniqueId;
  DWORD cExtension;
  CERT_EXTENSION* rgExtension;
};
struct CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;
  DWORD cbCertEncoded;
  CERT_INFO* pCertInfo;
  HCERTSTORE hCertStore;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;
// Only passed back to crypt32.
struct CRL_CONTEXT;
using PCCRL_CONTEXT = const CRL_CONTEXT*;
struct CRL_ENTRY;

struct CERT_ENHKEY_USAGE {
  DWORD cUsageIdentifier;
  char** rgpszUsageIdentifier;
};

// ---- constants ------------------------------------------------------------------------
constexpr DWORD X509_ASN_ENCODING = 0x00000001u;
constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000u;
constexpr DWORD CERT_FIND_PROPERTY = 5u << 16;  // CERT_COMPARE_PROPERTY << CERT_COMPARE_SHIFT
// A provider number in the place of a name, as wincrypt.h gives it.
inline const char* const CERT_STORE_PROV_SYSTEM_W =
    reinterpret_cast<const char*>(static_cast<std::uintptr_t>(10));  // NOLINT(performance-no-int-to-ptr)
constexpr DWORD CERT_SYSTEM_STORE_CURRENT_USER = 0x00010000u;

constexpr DWORD CERT_KEY_PROV_INFO_PROP_ID = 2;
constexpr DWORD CERT_HASH_PROP_ID = 3;
constexpr DWORD CERT_FRIENDLY_NAME_PROP_ID = 11;

constexpr DWORD CERT_NAME_ATTR_TYPE = 3;
constexpr DWORD CERT_NAME_SIMPLE_DISPLAY_TYPE = 4;
constexpr DWORD CERT_NAME_DNS_TYPE = 6;
constexpr DWORD CERT_NAME_UPN_TYPE = 8;
constexpr DWORD CERT_NAME_ISSUER_FLAG = 0x1u;
constexpr DWORD CERT_NAME_DISABLE_IE4_UTF8_FLAG = 0x00010000u;
inline constexpr const char* szOID_NT_PRINCIPAL_NAME = "1.3.6.1.4.1.311.20.2.3";
inline constexpr const char* szOID_DOMAIN_COMPONENT = "0.9.2342.19200300.100.1.25";
inline constexpr const char* szOID_PKIX_KP_CLIENT_AUTH = "1.3.6.1.5.5.7.3.2";
inline constexpr const char* szOID_KP_SMARTCARD_LOGON = "1.3.6.1.4.1.311.20.2.2";

constexpr DWORD CRYPT_ACQUIRE_NO_HEALING = 0x00000008u;
constexpr DWORD CRYPT_ACQUIRE_SILENT_FLAG = 0x00000040u;
constexpr DWORD CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG = 0x00010000u;
constexpr DWORD AT_KEYEXCHANGE = 1;
constexpr DWORD AT_SIGNATURE = 2;
constexpr DWORD CERT_NCRYPT_KEY_SPEC = 0xFFFFFFFFu;

// Results (GetLastError of the crypt32 calls, HRESULTs of VarDateFromStr).
constexpr DWORD NTE_BAD_KEYSET = 0x80090016u;
constexpr DWORD NTE_SILENT_CONTEXT = 0x80090022u;
constexpr DWORD CRYPT_E_NOT_FOUND = 0x80092004u;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);

constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr DWORD DATE_SHORTDATE = 0x1u;
constexpr UINT CP_ACP = 0;

// ---- stores ------------------------------------------------------------------------------
[[nodiscard]] HCERTSTORE CertOpenSystemStoreA(HCRYPTPROV_LEGACY provider, const char* subsystemProtocol);
// The system store named by para (UTF-16, for CERT_STORE_PROV_SYSTEM_W).
[[nodiscard]] HCERTSTORE CertOpenStore(const char* storeProvider, DWORD encodingType, HCRYPTPROV_LEGACY provider,
                                       DWORD flags, const void* para);
BOOL CertCloseStore(HCERTSTORE store, DWORD flags);

// ---- certificates ------------------------------------------------------------------------
// CERT_FIND_PROPERTY: the next certificate after previous (null: the first) that carries the
// property *findPara. previous is freed, whatever the result; null at the end.
[[nodiscard]] PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE store, DWORD encodingType, DWORD findFlags,
                                                        DWORD findType, const void* findPara, PCCERT_CONTEXT previous);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);
// Characters written or needed, terminator included; 1 (an empty text) when there is no
// such name. name null or size 0: only the length.
DWORD CertGetNameStringA(PCCERT_CONTEXT context, DWORD type, DWORD flags, void* typePara, char* name, DWORD size);
// data null: *size is set to the length needed. FALSE with CRYPT_E_NOT_FOUND when absent.
BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, void* data, DWORD* size);
// flags 0: the extension and the property together. No usage at all: TRUE with a count of
// 0 (and CRYPT_E_NOT_FOUND as the last error). The identifiers point into the buffer.
BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT context, DWORD flags, CERT_ENHKEY_USAGE* usage, DWORD* size);
BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT context, DWORD flags, void* parameters,
                                       HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* key, DWORD* keySpec, BOOL* callerMustFree);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
using PFN_NCryptFreeObject = SECURITY_STATUS (*)(NCRYPT_HANDLE object);

// ---- CRLs ----------------------------------------------------------------------------------
// The next CRL after previous (freed); null at the end.
[[nodiscard]] PCCRL_CONTEXT CertEnumCRLsInStore(HCERTSTORE store, PCCRL_CONTEXT previous);
BOOL CertFreeCRLContext(PCCRL_CONTEXT crl);
// TRUE and *entry set when the CRL lists the certificate, TRUE and null when not.
BOOL CertFindCertificateInCRL(PCCERT_CONTEXT certificate, PCCRL_CONTEXT crl, DWORD flags, void* reserved,
                              CRL_ENTRY** entry);

// ---- local time, the user's locale ------------------------------------------------------
struct TIME_ZONE_INFORMATION;
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
// timeZone null: the current time zone.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universal,
                                     SYSTEMTIME* local);
// Characters written or needed (size 0), terminator included; 0 on failure.
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, const char* format, char* text, int size);
HRESULT VarDateFromStr(const WCHAR* text, LCID locale, ULONG flags, DATE* date);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* wide, int size);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int length, char* text, int size,
                        const char* defaultChar, BOOL* usedDefault);

// The C runtime's 64-bit time: seconds since 1970-01-01 UTC; local calendar fields and back
// (tm_isdst -1: the system decides). _mktime64 gives -1 past 3000-12-31 23:59:59 UTC.
time64_t _time64(time64_t* time);
int _localtime64_s(std::tm* local, const time64_t* time);
time64_t _mktime64(std::tm* local);

}  // namespace plat
