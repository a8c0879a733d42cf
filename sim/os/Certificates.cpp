// plat:: certificate stores, local time, the user's short date and the code-page
// conversions, on the world's certificate part. Every call first asks the world whether a
// fault is planned for it (the store calls also under "call:STORE", the name of the store):
// a planned failure sets that error and fails the call.
#include "platform/Certificates.h"

#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "sim/world/Certificates.h"
#include "sim/world/RegText.h"
#include "sim/world/Sessions.h"
#include "sim/world/TimeZone.h"
#include "sim/world/World.h"

namespace plat {

namespace {

sim::Certificates& C() { return sim::W().Certs(); }

// With an empty detail the world is asked by the call's name alone, so a store opened without a
// name is looked up as a plain call. Callers leave at once on a result, as the last error is then
// already set. Functions that return their error code, such as VarDateFromStr, ask the world
// directly instead.
std::optional<DWORD> Planned(const char* call, const std::string& detail = {}) {
  auto error = detail.empty() ? sim::W().CheckFault(call) : sim::W().CheckFault(call, detail);
  if (error) SetLastError(*error);
  return error;
}

template <typename T>
T Fail(DWORD error, T value) {
  SetLastError(error);
  return value;
}

constexpr DWORD kInvalidFlags = 1004;  // ERROR_INVALID_FLAGS
constexpr std::int64_t kTicksPerSecond = 10000000;
// FILETIME counts from 1601 and time_t from 1970: 134774 days lie between them, times 86400 gives
// this number.
constexpr std::int64_t kSecondsTo1970 = 11644473600;  // from 1601-01-01
constexpr std::int64_t kLastSecondOf3000 = 32535215999;
// Subtracting this turns a 1970-based day number into an OLE one: day 0, 1970-01-01, becomes
// 25569.
constexpr int kUnixDayOfOleZero = -25569;  // 1899-12-30 in days since 1970-01-01

// The bias in force at a UTC instant (seconds since 1970), in seconds.
std::int64_t BiasSecondsAt(std::int64_t utcSeconds, bool* daylight = nullptr) {
  // The bias is in minutes and is what must be added to local time to get UTC, so callers subtract
  // it from UTC. One hour east of Greenwich the bias is -60, giving -3600 here, and the
  // subtraction moves the clock an hour forward.
  return static_cast<std::int64_t>(sim::BiasAtUtc(C().CurrentTimeZone(), utcSeconds, daylight)) * 60;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
std::uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
FILETIME FromTicks(std::uint64_t t) { return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

// Calendar fields of a SYSTEMTIME, checked; seconds since 1970 (UTC fields) or nothing.
std::optional<std::int64_t> SecondsOf(const SYSTEMTIME& st) {
  // timegm would accept fields out of range and carry them over, turning minute 75 into a quarter
  // past the next hour, so they are refused first. wDayOfWeek is not looked at.
  if (st.wYear < 1601 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31 || st.wHour > 23 ||
      st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
    return std::nullopt;
  std::tm t{};
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  std::int64_t s = timegm(&t);
  // timegm rewrites its argument in normal form, which shows up a day the month does not have: 30
  // February 2024 comes back as 1 March, and 1 differs from 30.
  if (t.tm_mday != st.wDay) return std::nullopt;  // a day past the month's end
  return s;
}

// The inverse of SecondsOf. Callers that want local time pass seconds already shifted by the bias;
// gmtime_r then splits them without the host's own time zone coming in. Milliseconds travel
// separately because the seconds cannot carry them.
SYSTEMTIME FromSeconds(std::int64_t s, WORD ms) {
  auto tt = static_cast<std::time_t>(s);
  std::tm t{};
  gmtime_r(&tt, &t);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.tm_year + 1900);
  st.wMonth = static_cast<WORD>(t.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st.wDay = static_cast<WORD>(t.tm_mday);
  st.wHour = static_cast<WORD>(t.tm_hour);
  st.wMinute = static_cast<WORD>(t.tm_min);
  st.wSecond = static_cast<WORD>(t.tm_sec);
  st.wMilliseconds = ms;
  return st;
}

// Null gives an empty string. Each unit outside ASCII becomes one '?', which VarDateFromStr then
// rejects as a character that cannot stand in a date.
std::string Narrow(const WCHAR* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// UTF-8 to UTF-16 (the world keeps its texts in UTF-8).
std::u16string Utf16(const std::string& s) { return sim::Utf8ToUtf16(s); }

// Copies bytes out the crypt32 way: a size query, a short buffer (ERROR_MORE_DATA) or the data.
BOOL CopyProperty(const void* bytes, DWORD length, void* data, DWORD* size) {
  if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (data == nullptr) {
    *size = length;
    return TRUE;
  }
  // The size needed is reported along with the error, so the caller can retry: 16 bytes asked for
  // with a buffer of 8 leaves 16 in *size and copies nothing.
  if (*size < length) {
    *size = length;
    return Fail(ERROR_MORE_DATA, FALSE);
  }
  std::memcpy(data, bytes, length);
  *size = length;
  return TRUE;
}

}  // namespace

// ---- stores --------------------------------------------------------------------------------

HCERTSTORE CertOpenSystemStoreA(HCRYPTPROV_LEGACY provider, const char* subsystemProtocol) {
  // A null name is folded into the empty one so that it can serve as the fault's detail. The
  // planned fault comes before the check of the name and wins over ERROR_INVALID_PARAMETER.
  std::string name = subsystemProtocol != nullptr ? subsystemProtocol : "";
  if (Planned("CertOpenSystemStoreA", name)) return nullptr;
  if (name.empty()) return Fail<HCERTSTORE>(ERROR_INVALID_PARAMETER, nullptr);
  return C().OpenStore(sim::W().Sess().CurrentUser(), name);
}

// para is the store's name as a zero-terminated wide string, and null counts as empty. Of the
// flags, just the bits compared with CERT_SYSTEM_STORE_CURRENT_USER matter; provider and
// encodingType have no effect.
HCERTSTORE CertOpenStore(const char* storeProvider, DWORD encodingType, HCRYPTPROV_LEGACY provider, DWORD flags,
                         const void* para) {
  std::string name = Narrow(static_cast<const WCHAR*>(para));
  if (Planned("CertOpenStore", name)) return nullptr;
  // Only the current user's system stores are part of this world.
  if (storeProvider != CERT_STORE_PROV_SYSTEM_W || (flags & 0x00FF0000u) != CERT_SYSTEM_STORE_CURRENT_USER ||
      name.empty())
    return Fail<HCERTSTORE>(ERROR_INVALID_PARAMETER, nullptr);
  return C().OpenStore(sim::W().Sess().CurrentUser(), name);
}

BOOL CertCloseStore(HCERTSTORE store, DWORD flags) {
  if (Planned("CertCloseStore")) return FALSE;
  // Closing a null store succeeds, as on Windows, so clean-up code need not test whether the open
  // worked.
  if (store == nullptr) return TRUE;
  return C().CloseStore(store) ? TRUE : Fail(ERROR_INVALID_HANDLE, FALSE);
}

// ---- certificates ------------------------------------------------------------------------

PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE store, DWORD encodingType, DWORD findFlags, DWORD findType,
                                          const void* findPara, PCCERT_CONTEXT previous) {
  // The call takes over previous even when it fails, as on Windows. Both failing paths therefore
  // free it here, or a caller's loop that stops on null would leak the context.
  if (Planned("CertFindCertificateInStore")) {
    C().FreeContext(previous);
    return nullptr;
  }
  // The one search supported is for certificates that have a key provider. The order of the tests
  // matters: findPara is read as a property number just when the find type says it is one and it
  // is not null.
  bool byKeyProvider = findType == CERT_FIND_PROPERTY && findPara != nullptr &&
                       *static_cast<const DWORD*>(findPara) == CERT_KEY_PROV_INFO_PROP_ID;
  if (!byKeyProvider || (encodingType & X509_ASN_ENCODING) == 0) {
    C().FreeContext(previous);
    return Fail<PCCERT_CONTEXT>(static_cast<DWORD>(E_INVALIDARG), nullptr);
  }
  PCCERT_CONTEXT next = C().NextWithKeyProvider(store, previous);
  // This is also the normal end of an enumeration, so a caller has to look at the error to tell
  // the end from a failure.
  if (next == nullptr) SetLastError(CRYPT_E_NOT_FOUND);
  return next;
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT context) {
  sim::W().CheckFault("CertFreeCertificateContext");  // it cannot fail, only be late
  C().FreeContext(context);
  return TRUE;
}

DWORD CertGetNameStringA(PCCERT_CONTEXT context, DWORD type, DWORD flags, void* typePara, char* name, DWORD size) {
  // This function has no failing return value: an error looks like an empty name, whose length
  // with the terminator is 1. An unknown context ends the same way, through the empty text below.
  if (Planned("CertGetNameStringA")) {
    if (name != nullptr && size > 0) name[0] = 0;
    return 1;
  }
  auto cert = C().CertificateOf(context);
  std::string text;
  if (cert) {
    bool issuer = (flags & CERT_NAME_ISSUER_FLAG) != 0;
    const char* oid = static_cast<const char*>(typePara);
    switch (type) {
      case CERT_NAME_UPN_TYPE:
        text = issuer ? "" : cert->upn;
        break;
      case CERT_NAME_SIMPLE_DISPLAY_TYPE:
        text = issuer ? cert->issuerName : cert->displayName;
        break;
      case CERT_NAME_DNS_TYPE:
        text = issuer ? "" : cert->dnsName;
        break;
      case CERT_NAME_ATTR_TYPE:
        // The single attribute supported is the issuer's domain component. Another identifier, or
        // the same one asked of the subject, leaves the text empty.
        if (issuer && oid != nullptr && std::strcmp(oid, szOID_DOMAIN_COMPONENT) == 0) text = cert->issuerDomain;
        break;
      default:
        break;
    }
  }
  auto needed = static_cast<DWORD>(text.size() + 1);
  if (name == nullptr || size == 0) return needed;
  // A short buffer gets a cut name, still terminated, and no error. "Alice" into 4 bytes copies
  // min(5, 3) = 3 characters, stores "Ali" and returns 4, whereas a size query returns 6.
  DWORD n = std::min<DWORD>(static_cast<DWORD>(text.size()), size - 1);
  std::memcpy(name, text.data(), n);
  name[n] = 0;
  return n + 1;
}

BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, void* data, DWORD* size) {
  // The property number in decimal is the fault's detail, so one property can fail while the
  // others still work.
  if (Planned("CertGetCertificateContextProperty", std::to_string(propId))) return FALSE;
  auto cert = C().CertificateOf(context);
  if (!cert) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  switch (propId) {
    case CERT_KEY_PROV_INFO_PROP_ID: {
      if (!cert->keyProvider) break;
      // The block holds zeros, so callers learn from it that the property exists and how long it
      // is, but can read no provider out of it.
      static const BYTE kInfo[16] = {};
      return CopyProperty(kInfo, sizeof kInfo, data, size);
    }
    case CERT_HASH_PROP_ID: {
      std::vector<BYTE> hash = sim::Certificates::HashOf(*cert);
      return CopyProperty(hash.data(), static_cast<DWORD>(hash.size()), data, size);
    }
    case CERT_FRIENDLY_NAME_PROP_ID: {
      if (!cert->friendlyName) break;
      std::u16string wide = Utf16(*cert->friendlyName);
      // The length is in bytes and includes the terminator: with a two-byte WCHAR a name of 3
      // characters takes (3 + 1) * 2 = 8.
      return CopyProperty(wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR)), data, size);
    }
    default:
      break;
  }
  return Fail(CRYPT_E_NOT_FOUND, FALSE);
}

BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT context, DWORD flags, CERT_ENHKEY_USAGE* usage, DWORD* size) {
  if (Planned("CertGetEnhancedKeyUsage")) return FALSE;
  auto cert = C().CertificateOf(context);
  if (!cert || size == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // One block: the header, the array of pointers, then the identifiers they point to.
  std::size_t bytes = sizeof(CERT_ENHKEY_USAGE) + cert->usages.size() * sizeof(char*);
  // Each identifier needs its terminator too. With 8-byte pointers, "1.2.3" and "1.2.34" take 16
  // for the header, 16 for two pointers, then 6 and 7: 45 bytes.
  for (const auto& oid : cert->usages) bytes += oid.size() + 1;
  auto needed = static_cast<DWORD>(bytes);
  if (usage == nullptr) {
    *size = needed;
    return TRUE;
  }
  if (*size < needed) {
    *size = needed;
    return Fail(ERROR_MORE_DATA, FALSE);
  }
  // The pointers written below lead into the caller's own block, so it is freed in one piece, and
  // a bytewise copy of it would still point into the original. The sums here must match the size
  // computed above, or the texts would run past the end.
  auto* base = reinterpret_cast<BYTE*>(usage);
  auto** array = reinterpret_cast<char**>(base + sizeof(CERT_ENHKEY_USAGE));
  char* text = reinterpret_cast<char*>(array + cert->usages.size());
  usage->cUsageIdentifier = static_cast<DWORD>(cert->usages.size());
  usage->rgpszUsageIdentifier = cert->usages.empty() ? nullptr : array;
  for (std::size_t i = 0; i < cert->usages.size(); ++i) {
    array[i] = text;
    std::memcpy(text, cert->usages[i].c_str(), cert->usages[i].size() + 1);
    text += cert->usages[i].size() + 1;
  }
  *size = needed;
  // An empty list succeeds with this error set, which on Windows means that the certificate is not
  // restricted to particular uses. A size query returns earlier and does not set it.
  if (cert->usages.empty()) SetLastError(CRYPT_E_NOT_FOUND);
  return TRUE;
}

BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT context, DWORD flags, void* parameters,
                                       HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* key, DWORD* keySpec, BOOL* callerMustFree) {
  if (Planned("CryptAcquireCertificatePrivateKey")) return FALSE;
  auto cert = C().CertificateOf(context);
  if (!cert || key == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  constexpr DWORD kNoKeyProperty = 0x8009200Bu;  // CRYPT_E_NO_KEY_PROPERTY
  if (!cert->keyProvider) return Fail(kNoKeyProperty, FALSE);
  sim::CertKey kind = cert->key;
  if (kind == sim::CertKey::Missing) return Fail(NTE_BAD_KEYSET, FALSE);
  // As on Windows: a key of a CNG key storage provider is reached only when the caller allows it.
  if (kind == sim::CertKey::NCrypt && (flags & CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG) == 0)
    return Fail(NTE_BAD_KEYSET, FALSE);
  // Such a key needs a prompt, which a silent call forbids. Otherwise it counts as a Legacy key
  // from here on, so the handle, the key spec and the later release all agree on the kind.
  if (kind == sim::CertKey::NeedsUser) {
    if ((flags & CRYPT_ACQUIRE_SILENT_FLAG) != 0) return Fail(NTE_SILENT_CONTEXT, FALSE);
    kind = sim::CertKey::Legacy;  // the user typed the PIN
  }
  *key = C().AcquireKey(kind);
  // The key spec tells the caller how to free the handle: CERT_NCRYPT_KEY_SPEC goes to
  // NCryptFreeObject, AT_KEYEXCHANGE to CryptReleaseContext. Each of them hands ReleaseKey its own
  // kind.
  if (keySpec != nullptr) *keySpec = kind == sim::CertKey::NCrypt ? CERT_NCRYPT_KEY_SPEC : AT_KEYEXCHANGE;
  if (callerMustFree != nullptr) *callerMustFree = TRUE;
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
  if (Planned("CryptReleaseContext")) return FALSE;
  if (flags != 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return C().ReleaseKey(provider, sim::CertKey::Legacy) ? TRUE : Fail(ERROR_INVALID_HANDLE, FALSE);
}

namespace {

// Unlike the crypt32 calls this returns its status, so a planned error is passed back as the
// result and the last error stays untouched.
SECURITY_STATUS NCryptFreeObject(NCRYPT_HANDLE object) {
  constexpr auto kInvalidHandle = static_cast<SECURITY_STATUS>(0x80090026u);  // NTE_INVALID_HANDLE
  if (auto planned = sim::W().CheckFault("NCryptFreeObject")) return static_cast<SECURITY_STATUS>(*planned);
  return C().ReleaseKey(object, sim::CertKey::NCrypt) ? 0 : kInvalidHandle;
}

// The constructor runs during static initialisation, so RegisterSystemLibrary has to work that
// early. The inner static_cast makes the compiler check the signature against PFN_NCryptFreeObject
// before reinterpret_cast hides it.
struct NcryptLibrary {
  NcryptLibrary() {
    sim::RegisterSystemLibrary(sim::SystemLibrary{
        "ncrypt.dll",
        {{"NCryptFreeObject", reinterpret_cast<FARPROC>(static_cast<PFN_NCryptFreeObject>(&NCryptFreeObject))}}});
  }
} const s_ncryptLibrary;

}  // namespace

// ---- CRLs ----------------------------------------------------------------------------------

PCCRL_CONTEXT CertEnumCRLsInStore(HCERTSTORE store, PCCRL_CONTEXT previous) {
  // As with certificates, previous is used up even by a failing call and must be freed here.
  if (Planned("CertEnumCRLsInStore")) {
    C().FreeCrl(previous);
    return nullptr;
  }
  PCCRL_CONTEXT next = C().NextCrl(store, previous);
  if (next == nullptr) SetLastError(CRYPT_E_NOT_FOUND);
  return next;
}

BOOL CertFreeCRLContext(PCCRL_CONTEXT crl) {
  sim::W().CheckFault("CertFreeCRLContext");
  C().FreeCrl(crl);
  return TRUE;
}

BOOL CertFindCertificateInCRL(PCCERT_CONTEXT certificate, PCCRL_CONTEXT crl, DWORD flags, void* reserved,
                              CRL_ENTRY** entry) {
  if (Planned("CertFindCertificateInCRL")) return FALSE;
  if (entry == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *entry = nullptr;
  auto listed = C().CrlLists(crl, certificate);
  // An empty result means the question could not be answered. A certificate that is not on the
  // list is a success with a null *entry, so callers must test the entry and not just the return
  // value.
  if (!listed) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The entry lives as long as its CRL; the module only tests it.
  if (*listed) *entry = reinterpret_cast<CRL_ENTRY*>(const_cast<CRL_CONTEXT*>(crl));
  return TRUE;
}

// ---- local time, the user's locale ------------------------------------------------------

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (Planned("FileTimeToLocalFileTime")) return FALSE;
  if (utc == nullptr || local == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Windows converts with the bias in force now, not the one of the time converted.
  const auto now = static_cast<std::int64_t>(sim::W().FileTimeNow() / kTicksPerSecond) - kSecondsTo1970;
  // With a bias of -3600 seconds, 36000000000 ticks are added. West of Greenwich a time in the
  // first hours of 1601 would fall below zero and is refused by the next test.
  auto t = static_cast<std::int64_t>(Ticks(*utc)) - BiasSecondsAt(now) * kTicksPerSecond;
  if (t < 0 || Ticks(*utc) >= 0x8000000000000000ull) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *local = FromTicks(static_cast<std::uint64_t>(t));
  return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universal,
                                     SYSTEMTIME* local) {
  if (Planned("SystemTimeToTzSpecificLocalTime")) return FALSE;
  // Just the world's current zone is supported, which a null timeZone stands for. The bias is the
  // one in force at the converted time, so for a July date converted in January the result can
  // differ by an hour from FileTimeToLocalFileTime.
  if (timeZone != nullptr || universal == nullptr || local == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto seconds = SecondsOf(*universal);
  if (!seconds) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *local = FromSeconds(*seconds - BiasSecondsAt(*seconds), universal->wMilliseconds);
  return TRUE;
}

int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, const char* format, char* text, int size) {
  if (Planned("GetDateFormatA")) return 0;
  if (date == nullptr || size < 0 || (size > 0 && text == nullptr)) return Fail(ERROR_INVALID_PARAMETER, 0);
  if (format == nullptr && flags != DATE_SHORTDATE) return Fail(kInvalidFlags, 0);
  SYSTEMTIME st = *date;
  // The time of day plays no part in a date, so it is cleared and cannot make SecondsOf refuse a
  // valid day.
  st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
  if (!SecondsOf(st)) return Fail(ERROR_INVALID_PARAMETER, 0);
  std::string pattern = format != nullptr ? format : C().ShortDateFormat();
  std::string out;
  // The pattern is taken in runs of one repeated character. For 5 March 2024, "dd/MM/yyyy" gives
  // "05/03/2024" and "d.M.yy" gives "5.3.24"; a run of another character is copied as it stands.
  for (std::size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    auto number = [&](unsigned v, std::size_t width) {
      std::string digits = std::to_string(v);
      while (digits.size() < width) digits.insert(digits.begin(), '0');
      out += digits;
    };
    if (c == 'd')
      number(st.wDay, run >= 2 ? 2 : 1);
    else if (c == 'M')
      number(st.wMonth, run >= 2 ? 2 : 1);
    else if (c == 'y')
      number(run >= 3 ? st.wYear : st.wYear % 100u, run >= 3 ? 4 : run);
    else
      out.append(run, c);
    i += run;
  }
  auto needed = static_cast<int>(out.size() + 1);
  // The size query has to come before the comparison, or a size of 0 would be reported as too
  // small a buffer. Sizes include the terminator: "05/03/2024" needs 11.
  if (size == 0) return needed;
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  std::memcpy(text, out.c_str(), out.size() + 1);
  return needed;
}

HRESULT VarDateFromStr(const WCHAR* text, LCID locale, ULONG flags, DATE* date) {
  if (auto planned = sim::W().CheckFault("VarDateFromStr")) return static_cast<HRESULT>(*planned);
  if (text == nullptr || date == nullptr) return E_INVALIDARG;
  // The three numbers of the date, in the order the locale's short date pattern gives them.
  std::string pattern = C().ShortDateFormat();
  std::string order;
  for (char c : pattern) {
    // The first appearance of each letter counts: "dd/MM/yyyy" gives "dMy" and "M/d/yyyy" gives
    // "Mdy". A letter's place in this string is the index of its number below.
    if ((c == 'd' || c == 'M' || c == 'y') && order.find(c) == std::string::npos) order += c;
  }
  std::string s = Narrow(text);
  std::vector<long> numbers;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] >= '0' && s[i] <= '9') {
      // The limit of 6 digits keeps std::stol from overflowing. A longer run splits, so "20240305"
      // becomes 202403 and 5, and the count of three then fails.
      std::size_t j = i;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - i < 6) ++j;
      numbers.push_back(std::stol(s.substr(i, j - i)));
      i = j;
    } else if (s[i] == ' ' || s[i] == '/' || s[i] == '.' || s[i] == '-') {
      ++i;
    } else {
      return DISP_E_TYPEMISMATCH;
    }
  }
  // The test of order also guards the next line: with a letter missing, find would return npos and
  // index past the end.
  if (numbers.size() != 3 || order.size() != 3) return DISP_E_TYPEMISMATCH;
  long day = numbers[order.find('d')], month = numbers[order.find('M')], year = numbers[order.find('y')];
  // Two-digit years fall between 1930 and 2029: 29 becomes 2029 and 30 becomes 1930.
  if (year < 100) year += year < 30 ? 2000 : 1900;
  if (year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return DISP_E_TYPEMISMATCH;
  std::tm t{};
  t.tm_year = static_cast<int>(year - 1900);
  t.tm_mon = static_cast<int>(month - 1);
  t.tm_mday = static_cast<int>(day);
  // Midnight makes the division by 86400 exact, before 1970 as well. 2000-01-01 is 946684800
  // seconds, thus day 10957, and its DATE is 10957 + 25569 = 36526.
  std::int64_t seconds = timegm(&t);
  if (t.tm_mday != day) return DISP_E_TYPEMISMATCH;
  // Midnight of that day: a whole day number.
  const std::int64_t days = seconds / 86400 - kUnixDayOfOleZero;
  *date = static_cast<DATE>(days);
  return S_OK;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* wide, int size) {
  if (Planned("MultiByteToWideChar")) return 0;
  if (text == nullptr || size < 0) return Fail(ERROR_INVALID_PARAMETER, 0);
  // The world's ANSI code page maps each byte to the code point of the same value.
  std::size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
  // A negative length counts the terminator, so "abc" gives 4. With an explicit length of 3 the
  // result is 3 and no terminator is added.
  if (size == 0) return static_cast<int>(n);
  if (wide == nullptr || static_cast<std::size_t>(size) < n) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  // Without the cast a byte such as 0xE9 would be sign-extended where char is signed, and become
  // 0xFFE9.
  for (std::size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return static_cast<int>(n);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int length, char* text, int size,
                        const char* defaultChar, BOOL* usedDefault) {
  if (Planned("WideCharToMultiByte")) return 0;
  if (wide == nullptr || size < 0) return Fail(ERROR_INVALID_PARAMETER, 0);
  std::size_t n = 0;
  if (length < 0) {
    while (wide[n] != 0) ++n;
    ++n;
  } else {
    n = static_cast<std::size_t>(length);
  }
  if (usedDefault != nullptr) *usedDefault = FALSE;
  if (size == 0) return static_cast<int>(n);
  if (text == nullptr || static_cast<std::size_t>(size) < n) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  for (std::size_t i = 0; i < n; ++i) {
    // Units below 0x100 are the exact reverse of MultiByteToWideChar. Any other unit is replaced
    // one for one, so the length worked out above holds, and a surrogate pair becomes two default
    // characters.
    if (wide[i] < 0x100) {
      text[i] = static_cast<char>(wide[i]);
    } else {
      text[i] = defaultChar != nullptr ? *defaultChar : '?';
      if (usedDefault != nullptr) *usedDefault = TRUE;
    }
  }
  return static_cast<int>(n);
}

time64_t _time64(time64_t* time) {
  // The planned error is dropped, since this call reports the time whatever happens.
  sim::W().CheckFault("_time64");
  auto now = static_cast<time64_t>(sim::W().FileTimeNow() / kTicksPerSecond) - kSecondsTo1970;
  if (time != nullptr) *time = now;
  return now;
}

int _localtime64_s(std::tm* local, const time64_t* time) {
  constexpr int kEinval = 22;
  // The arguments are checked before the world is asked, so a refused call does not reach the
  // fault check.
  if (local == nullptr || time == nullptr || *time < 0 || *time > kLastSecondOf3000) return kEinval;
  if (sim::W().CheckFault("_localtime64_s")) return kEinval;
  bool daylight = false;
  // The instant is shifted to local time and split as if it were UTC, which keeps the host's time
  // zone out of the result.
  auto tt = static_cast<std::time_t>(*time - BiasSecondsAt(*time, &daylight));
  gmtime_r(&tt, local);
  local->tm_isdst = daylight ? 1 : 0;
  return 0;
}

time64_t _mktime64(std::tm* local) {
  if (local == nullptr || sim::W().CheckFault("_mktime64")) return -1;
  std::tm t = *local;
  // timegm reads the local fields as if they were UTC, and UtcOfLocal moves the result to the real
  // instant. It works on the copy t because timegm rewrites its argument; tm_isdst is taken from
  // the caller's struct, which is still unchanged.
  const std::int64_t seconds = sim::UtcOfLocal(C().CurrentTimeZone(), timegm(&t), local->tm_isdst);
  // The limit applies to the UTC instant, not to the local fields: an hour east of Greenwich,
  // 00:30 on 1970-01-01 is -1800 and fails. *local is then left as it was.
  if (seconds < 0 || seconds > kLastSecondOf3000) return -1;
  // The fields come back normalised, as the local time of the instant found.
  bool daylight = false;
  auto tt = static_cast<std::time_t>(seconds - BiasSecondsAt(seconds, &daylight));
  gmtime_r(&tt, &t);
  t.tm_isdst = daylight ? 1 : 0;
  *local = t;
  return seconds;
}

}  // namespace plat
