/*
 * Defines when two network records are the same, how they are ordered and how they are stored in
 * the registry. Identity rests on cipher, authentication and SSID, and the mapping functions bring
 * raw values to the few forms that can be compared. WriteIntoRegistry picks a hive through
 * CNetDetectRoot, has each record write its values into a numbered subkey, and only then lets
 * TrimSurplus delete what an older, longer sequence left. The shared option bit 0 in
 * NetDetectState decides whether the diagnostics values are stored too.
 */
#include "netdetect/NetDetectProfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

#include "netdetect/NetDetect.h"
#include "runtime/Owners.h"
#include "runtime/RegApi.h"
#include "runtime/Trace.h"

namespace zoro {

namespace {

constexpr std::size_t kMaxSsid = plat::DOT11_SSID_MAX_LENGTH;

// The fields can be assigned directly, past the constructor's limit, so every use as a copy or
// compare length goes through here: 40 becomes 32.
plat::ULONG BoundedLength(const plat::DOT11_SSID& ssid) {
  return std::min<plat::ULONG>(ssid.uSSIDLength, plat::DOT11_SSID_MAX_LENGTH);
}

bool DiagnosticsOn() { return (ND().s_dwOptions & 1u) != 0; }

plat::LONG SetDword(plat::HKEY key, const char* name, plat::DWORD value) {
  return plat::RegSetValueExA(key, name, 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value),
                              sizeof value);
}

// Stored as REG_BINARY without a terminator, so a reader has to rely on the size of the value.
plat::LONG SetBytes(plat::HKEY key, const char* name, const void* data, std::size_t size) {
  // A zero-length value still needs a valid pointer.
  static const plat::BYTE kNothing = 0;
  return plat::RegSetValueExA(key, name, 0, plat::REG_BINARY,
                              size == 0 ? &kNothing : static_cast<const plat::BYTE*>(data),
                              static_cast<plat::DWORD>(size));
}

std::string SubkeyPath(const char* keyName) { return std::string(kNetDetectRootKey) + "\\" + keyName; }

// Gives NDP0, NDP1 and so on. TrimSurplus compares in upper case, so a prefix with lower-case
// letters would make it delete the records just written.
std::string RecordName(std::size_t index) { return "NDP" + std::to_string(index); }

// The root of a NetDetect key: the machine hive, or the hive of the user the thread
// impersonates. Closes what it opened.
class CNetDetectRoot {
 public:
  // For the user hive the thread must already be impersonating, since RegOpenCurrentUser goes by
  // the thread's token.
  explicit CNetDetectRoot(plat::BOOL bCurrentUser) {
    if (bCurrentUser == 0) {
      m_hRoot = plat::HKEY_LOCAL_MACHINE;
      return;
    }
    m_lResult = plat::RegOpenCurrentUser(plat::KEY_ALL_ACCESS, m_userHive.Put());
    // On failure Get() stays null and Result() holds the error; callers test the first and return
    // the second.
    if (m_lResult != 0) {
      m_userHive.Reset();
      ZTRACE(TRACE_FAILURE, "ND: Failed to get ROOT HKEY of current user");
    } else {
      m_hRoot = m_userHive.Get();
    }
  }

  plat::HKEY Get() const { return m_hRoot; }
  plat::LONG Result() const { return m_lResult; }

 private:
  // Owns the user's hive only. The predefined machine key is never put here, so it is not closed.
  CScopedKey m_userHive;
  plat::HKEY m_hRoot = nullptr;  // the machine hive or m_userHive
  plat::LONG m_lResult = 0;
};

// Deletes every subkey of the sequence key but the records just written.
plat::LONG TrimSurplus(plat::HKEY root, const std::string& path, const std::set<std::string>& keep) {
  CRegApi key;
  plat::LONG result = key.OpenKey(root, path.c_str(), plat::KEY_ALL_ACCESS);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: OpenKey FAILED:%s:%d", path.c_str(), static_cast<int>(result));
    return result;
  }
  // Names are collected first and deleted afterwards: deleting during the enumeration would move
  // the next subkey to the current index, and the loop would step over it.
  std::vector<std::string> surplus;
  std::string name;
  // Any nonzero result ends the loop, the normal end of the list as well as an error.
  for (plat::DWORD index = 0; key.EnumKey(index, name) == 0; ++index) {
    // Registry key names ignore case, so the comparison uses an upper-case copy, while the name as
    // enumerated is kept for the delete.
    std::string upper = name;
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char above 127 may have.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (keep.count(upper) == 0) surplus.push_back(name);
  }
  // A failed delete does not stop the others; the last error is returned. A subkey that is already
  // gone counts as deleted.
  plat::LONG last = 0;
  for (const std::string& subkey : surplus) {
    plat::LONG deleted = key.RecurseDeleteKey(subkey.c_str());
    if (deleted != 0 && deleted != static_cast<plat::LONG>(plat::ERROR_FILE_NOT_FOUND)) {
      ZTRACE(TRACE_FAILURE, "ND: FAILED RecurseDeleteKey:%s(0x%x)", subkey.c_str(), static_cast<unsigned>(deleted));
      last = deleted;
    }
  }
  return last;
}

}  // namespace

// An SSID need not end in a zero byte, so the search for one stops at the bounded length. An SSID
// with a zero byte inside is cut there, which makes the text fit for traces but not for comparing
// networks.
std::string SsidText(const plat::DOT11_SSID& ssid) {
  const auto* bytes = reinterpret_cast<const char*>(ssid.ucSSID);
  return std::string(bytes, strnlen(bytes, BoundedLength(ssid)));
}

// A null pointer gives an empty SSID whatever the length, and anything past 32 bytes is dropped.
// The unused bytes are zero.
plat::DOT11_SSID MakeSsid(const void* bytes, std::size_t length) {
  plat::DOT11_SSID ssid{};
  length = std::min(length, kMaxSsid);
  if (bytes != nullptr && length != 0) std::memcpy(ssid.ucSSID, bytes, length);
  ssid.uSSIDLength = static_cast<plat::ULONG>(bytes != nullptr ? length : 0);
  return ssid;
}

// ---- CAbbreviatedWiFiProfile ----------------------------------------------------------------

CAbbreviatedWiFiProfile::CAbbreviatedWiFiProfile()
    : ssid{}, cipherAlgorithm(plat::DOT11_CIPHER_ALGO_NONE), authAlgorithm(plat::DOT11_AUTH_ALGO_80211_OPEN) {}

// Takes the authentication before the cipher, the reverse of the members' order.
CAbbreviatedWiFiProfile::CAbbreviatedWiFiProfile(const plat::DOT11_SSID& ssidIn, plat::DOT11_AUTH_ALGORITHM auth,
                                                 plat::DOT11_CIPHER_ALGORITHM cipher)
    : ssid(ssidIn), cipherAlgorithm(cipher), authAlgorithm(auth) {
  // The length is a copy length everywhere: never above the 32 bytes the SSID holds.
  ssid.uSSIDLength = BoundedLength(ssid);
}

// Orders by cipher, authentication, SSID length and then bytes, so a shorter SSID comes first: "b"
// before "aa". Neither record is less than the other exactly when IsSameNetwork holds; the two
// have to be changed together.
bool CAbbreviatedWiFiProfile::operator<(const CAbbreviatedWiFiProfile& other) const {
  if (cipherAlgorithm != other.cipherAlgorithm) return cipherAlgorithm < other.cipherAlgorithm;
  if (authAlgorithm != other.authAlgorithm) return authAlgorithm < other.authAlgorithm;
  const plat::ULONG length = BoundedLength(ssid), otherLength = BoundedLength(other.ssid);
  if (length != otherLength) return length < otherLength;
  // The lengths are equal here. For two empty SSIDs memcmp compares nothing and gives 0, so
  // neither is less.
  return std::memcmp(ssid.ucSSID, other.ssid.ucSSID, length) < 0;
}

// Stops at the first failure, and the values after it keep what an older record left in the
// subkey.
plat::LONG CAbbreviatedWiFiProfile::WriteValuesIntoRegistry(plat::HKEY key) const {
  plat::LONG result = SetDword(key, "authAlgorithm", static_cast<plat::DWORD>(authAlgorithm));
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: write AUTHALGORITHM FAILED");
    return result;
  }
  result = SetDword(key, "cipherAlgorithm", static_cast<plat::DWORD>(cipherAlgorithm));
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: write CIPHERALGORITHM FAILED");
    return result;
  }
  // Taken once, so that the size of the ucSSID value and the uSSIDLength value below always agree.
  const plat::ULONG length = BoundedLength(ssid);
  result = SetBytes(key, "ucSSID", ssid.ucSSID, length);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: write UCSSID FAILED");
    return result;
  }
  ZTRACE(TRACE_PROGRESS, " ND: Wrote:%s", SsidText(ssid).c_str());
  result = SetDword(key, "uSSIDLength", length);
  if (result != 0) ZTRACE(TRACE_FAILURE, "ND: write USSIDLENGTH FAILED");
  return result;
}

// ---- CNetDetectProfile ------------------------------------------------------------------------

CNetDetectProfile::CNetDetectProfile(const plat::DOT11_SSID& ssidIn, plat::DOT11_AUTH_ALGORITHM auth,
                                     plat::DOT11_CIPHER_ALGORITHM cipher, plat::FILETIME time,
                                     const ChannelHintList& hints, plat::DWORD bandType, const char* name,
                                     plat::DWORD profileType, plat::DWORD rank)
    : CAbbreviatedWiFiProfile(ssidIn, auth, cipher),
      dwBandType(bandType),
      channelHints(hints),
      timestamp(time),
      profileName(name != nullptr ? name : ""),
      dwProfileType(profileType),
      m_dwRank(rank) {
  // IHV_START is what NormalizeDot11Auth gives for an unknown authentication, and here the cipher
  // narrows it down. A profile authentication of 9 with encryption 7 maps to IHV_START and CCMP,
  // which becomes RSNA. Fields assigned after construction do not pass through this.
  if (authAlgorithm == plat::DOT11_AUTH_ALGO_IHV_START) {
    switch (cipherAlgorithm) {
      case plat::DOT11_CIPHER_ALGO_TKIP:
        authAlgorithm = plat::DOT11_AUTH_ALGO_WPA;
        break;
      case plat::DOT11_CIPHER_ALGO_CCMP:
        authAlgorithm = plat::DOT11_AUTH_ALGO_RSNA;
        break;
      // Covers the 40 and 104 bit variants only once NormalizeDot11Cipher has folded them into
      // WEP.
      case plat::DOT11_CIPHER_ALGO_WEP:
        authAlgorithm = plat::DOT11_AUTH_ALGO_80211_OPEN;
        break;
      // Without a cipher to go by, the authentication stays IHV_START.
      default:
        break;
    }
  }
}

// The result speaks for the derived values only; a failure in the base part shows up just in the
// trace.
plat::LONG CNetDetectProfile::WriteValuesIntoRegistry(plat::HKEY key) const {
  // The derived values are written whatever the base part gave.
  (void)CAbbreviatedWiFiProfile::WriteValuesIntoRegistry(key);
  // BuildDriverList zeroes timestamp and rank, so the records of the driver list carry 0 in these
  // values.
  plat::LONG result = SetDword(key, "dwHighDateTime", timestamp.dwHighDateTime);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: write DWHIGHDATETIME FAILED");
    return result;
  }
  result = SetDword(key, "dwLowDateTime", timestamp.dwLowDateTime);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: write DWLOWDATETIME FAILED");
    return result;
  }
  result = SetDword(key, "dwBandType", dwBandType);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: write BANDTYPE FAILED");
    return result;
  }
  // Only the channel numbers are stored, as text: channels 1, 6 and 11 become "1,6,11,". An empty
  // list gives a zero-length value.
  const std::string hints = FormatChannelHints(channelHints);
  result = SetBytes(key, "channelHints", hints.data(), hints.size());
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: write CHANNELHINTS FAILED");
    return result;
  }
  // Here result is 0, and the outcome of the deletes is ignored, since the values are absent in a
  // new subkey.
  if (!DiagnosticsOn()) {
    // Written over an older record: its diagnostics values go with it.
    for (const char* name : {"profileName", "dwProfileType", "dwRank"}) plat::RegDeleteValueA(key, name);
    return result;
  }
  result = SetBytes(key, "profileName", profileName.data(), profileName.size());
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: write profileName FAILED");
    return result;
  }
  result = SetDword(key, "dwProfileType", dwProfileType);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: write dwProfileType FAILED");
    return result;
  }
  result = SetDword(key, "dwRank", m_dwRank);
  if (result != 0) ZTRACE(TRACE_FAILURE, "ND: write m_dwRank FAILED");
  return result;
}

// ---- comparisons and mappings -------------------------------------------------------------------

bool IsSameNetwork(const CAbbreviatedWiFiProfile& a, const CAbbreviatedWiFiProfile& b) {
  // One length serves both sides, because the && chain reaches memcmp only after the lengths have
  // been found equal.
  const plat::ULONG length = BoundedLength(a.ssid);
  return a.cipherAlgorithm == b.cipherAlgorithm && a.authAlgorithm == b.authAlgorithm &&
         length == BoundedLength(b.ssid) && std::memcmp(a.ssid.ucSSID, b.ssid.ucSSID, length) == 0;
}

// Channel hints count, so a change in them alone makes UpdateProfilesInDriver program the adapter
// again. Band, profile name and type do not count; when the lists are equal, the caller still
// moves the new one into the cache, which keeps names and types current.
bool IsSameDriverEntry(const CNetDetectProfile& a, const CNetDetectProfile& b) {
  return IsSameNetwork(a, b) && a.channelHints == b.channelHints;
}

// Relies on the numeric order of the constants: everything from open up to RSNA_PSK passes
// unchanged, both ends included, and the rest becomes IHV_START.
plat::DOT11_AUTH_ALGORITHM NormalizeDot11Auth(plat::DOT11_AUTH_ALGORITHM value) {
  return value >= plat::DOT11_AUTH_ALGO_80211_OPEN && value <= plat::DOT11_AUTH_ALGO_RSNA_PSK
             ? value
             : plat::DOT11_AUTH_ALGO_IHV_START;
}

// The three WEP forms become one, so that a profile and a connection naming different key lengths
// compare equal. Whatever is not WEP, TKIP or CCMP becomes NONE and can no longer be told from an
// unencrypted network.
plat::DOT11_CIPHER_ALGORITHM NormalizeDot11Cipher(plat::DOT11_CIPHER_ALGORITHM value) {
  switch (value) {
    case plat::DOT11_CIPHER_ALGO_WEP40:
    case plat::DOT11_CIPHER_ALGO_WEP104:
    case plat::DOT11_CIPHER_ALGO_WEP:
      return plat::DOT11_CIPHER_ALGO_WEP;
    case plat::DOT11_CIPHER_ALGO_TKIP:
    case plat::DOT11_CIPHER_ALGO_CCMP:
      return value;
    default:
      return plat::DOT11_CIPHER_ALGO_NONE;
  }
}

plat::DOT11_AUTH_ALGORITHM MapProfileAuthentication(plat::DWORD value) {
  // The start value is also the result for unknown numbers; the record's constructor may then
  // replace it according to the cipher.
  plat::DOT11_AUTH_ALGORITHM mapped = plat::DOT11_AUTH_ALGO_IHV_START;
  switch (value) {
    case 1: mapped = plat::DOT11_AUTH_ALGO_80211_OPEN; break;
    case 2: mapped = plat::DOT11_AUTH_ALGO_80211_SHARED_KEY; break;
    case 3: mapped = plat::DOT11_AUTH_ALGO_WPA; break;
    case 4: mapped = plat::DOT11_AUTH_ALGO_WPA_PSK; break;
    case 5: mapped = plat::DOT11_AUTH_ALGO_RSNA; break;
    case 6: mapped = plat::DOT11_AUTH_ALGO_RSNA_PSK; break;
    default: break;
  }
  return NormalizeDot11Auth(mapped);
}

plat::DOT11_CIPHER_ALGORITHM MapProfileEncryption(plat::DWORD value) {
  // Neither this start value nor the one for 4 and 5 is known to NormalizeDot11Cipher, so unknown
  // numbers, 4 and 5 all end as NONE, like 1. The values 2 and 3 both end as WEP.
  plat::DOT11_CIPHER_ALGORITHM mapped = static_cast<int>(0xFFFFFFFFu);
  switch (value) {
    case 1: mapped = plat::DOT11_CIPHER_ALGO_NONE; break;
    case 2: mapped = plat::DOT11_CIPHER_ALGO_WEP40; break;
    case 3: mapped = plat::DOT11_CIPHER_ALGO_WEP104; break;
    case 4:
    case 5: mapped = static_cast<int>(0x80010000u); break;
    case 6: mapped = plat::DOT11_CIPHER_ALGO_TKIP; break;
    case 7: mapped = plat::DOT11_CIPHER_ALGO_CCMP; break;
    default: break;
  }
  return NormalizeDot11Cipher(mapped);
}

// ---- channel hints --------------------------------------------------------------------------------

std::string FormatChannelHints(const ChannelHintList& hints) {
  // The comma follows every number, the last one too, because ParseChannelHints accepts only
  // numbers that a comma ends.
  std::string text;
  for (const ChannelHint& hint : hints) {
    text += std::to_string(hint.uChannelNumber);
    text += ',';
  }
  return text;
}

// Reads up to the first malformed item and keeps what came before it: "1,6,x,11," gives 1 and 6,
// and "1,6" gives only 1. The old content of hints is dropped in any case.
void ParseChannelHints(const std::string& text, ChannelHintList& hints) {
  hints.clear();
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = text.find(',', at);
    // Ends at the text's end, at a last number without a comma, and at an empty item such as the
    // second one in "1,,6,".
    if (comma == std::string::npos || comma == at) return;
    std::uint64_t value = 0;
    for (std::size_t i = at; i < comma; ++i) {
      const char c = text[i];
      if (c < '0' || c > '9') return;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Tested after each digit, so value is at most 4294967295 before the next multiplication and
      // the 64-bit product cannot overflow, however long the digits run.
      if (value > std::numeric_limits<plat::DWORD>::max()) return;
    }
    // The text holds no more than the channel number, so the other member is set to 0.
    hints.push_back(ChannelHint{0, static_cast<plat::DWORD>(value)});
    at = comma + 1;
  }
}

// Newest first; records with equal times keep the order they came in. The vector is taken by
// value, so a caller can move its own in and avoid a copy.
std::vector<CNetDetectProfile> SortedByTimestamp(std::vector<CNetDetectProfile> records) {
  std::stable_sort(records.begin(), records.end(), [](const CNetDetectProfile& a, const CNetDetectProfile& b) {
    return a.Timestamp64() > b.Timestamp64();
  });
  return records;
}

// ---- registry sequences ------------------------------------------------------------------------------

plat::LONG WriteIntoRegistry(const std::vector<CNetDetectProfile>& records, const char* keyName,
                             plat::BOOL bCurrentUser, plat::LONG* pTrimResult) {
  ZTRACE(TRACE_PROGRESS, "ND: WriteIntoRegistry:%s(%d)", keyName, static_cast<int>(bCurrentUser));
  CNetDetectRoot root(bCurrentUser);
  // Without a root nothing is written or deleted, and the caller gets the same error in both
  // results.
  if (root.Get() == nullptr) {
    if (pTrimResult != nullptr) *pTrimResult = root.Result();
    return root.Result();
  }
  const std::string path = SubkeyPath(keyName);
  {
    // The sequence key itself, also for an empty sequence.
    CRegApi key;
    // A failure here is only traced: the record keys below are created by their full path and
    // report their own results.
    plat::LONG created = key.CreateKey(root.Get(), path.c_str(), plat::KEY_ALL_ACCESS);
    if (created != 0) ZTRACE(TRACE_FAILURE, "ND: CreateKey FAILED:%s:%d\n", path.c_str(), static_cast<int>(created));
  }

  plat::LONG last = 0;
  // The names TrimSurplus must keep. A subkey that was created counts even if one of its values
  // failed.
  std::set<std::string> written;
  // If NDP1 of three records cannot be created, NDP0 and NDP2 are still written, and TrimSurplus
  // then tries to remove an NDP1 left from before.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string name = RecordName(i);
    std::string recordPath = path;
    recordPath.append("\\").append(name);
    CRegApi key;
    plat::LONG result = key.CreateKey(root.Get(), recordPath.c_str(), plat::KEY_ALL_ACCESS);
    if (result != 0) {
      ZTRACE(TRACE_FAILURE, "ND: CreateKey FAILED:%s:%d\n", recordPath.c_str(), static_cast<int>(result));
      last = result;
      continue;  // the index is not reused: this record leaves a gap
    }
    result = records[i].WriteValuesIntoRegistry(key.Key());
    if (result != 0) ZTRACE(TRACE_FAILURE, "ND: WriteIntoRegistry FAILED");
    written.insert(name);
    last = result;
  }

  // Only now, with every new record in place, the records of the older sequence beyond the
  // new one (and a record whose subkey could not be written) go.
  const plat::LONG trimmed = TrimSurplus(root.Get(), path, written);
  // Reported apart from the return value, so that a caller can tell a leftover old record from a
  // failed write.
  if (pTrimResult != nullptr) *pTrimResult = trimmed;
  return last;
}

// Empties a sequence by deleting its key with everything below and creating it anew. A result of 0
// means that the key exists and holds no records.
plat::LONG DeleteFromRegistry(const char* keyName, plat::BOOL bCurrentUser) {
  CNetDetectRoot root(bCurrentUser);
  if (root.Get() == nullptr) return root.Result();
  CRegApi base;
  // Opened, not created: if the NetDetect root is missing, its error is returned and no sequence
  // key is made.
  plat::LONG result = base.OpenKey(root.Get(), kNetDetectRootKey, plat::KEY_ALL_ACCESS);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: OpenKey FAILED:%s:%d", kNetDetectRootKey, static_cast<int>(result));
    return result;
  }
  result = base.RecurseDeleteKey(keyName);
  // A missing key is no failure; control goes on to the creation below.
  if (result == static_cast<plat::LONG>(plat::ERROR_FILE_NOT_FOUND)) {
    ZTRACE(TRACE_ANOMALY, "ND: RecurseDeleteKey:%s not found", keyName);
  } else if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: FAILED RecurseDeleteKey:%s(0x%x)", keyName, static_cast<unsigned>(result));
    // After a failed delete the key is not created again, and what is left of the old sequence
    // stays.
    return result;
  }
  const std::string path = SubkeyPath(keyName);
  CRegApi key;
  // Leaves an empty key in place of the old one, as WriteIntoRegistry does for an empty sequence.
  result = key.CreateKey(root.Get(), path.c_str(), plat::KEY_ALL_ACCESS);
  if (result != 0) ZTRACE(TRACE_FAILURE, "ND: CreateKey FAILED:%s:%d\n", path.c_str(), static_cast<int>(result));
  return result;
}

}  // namespace zoro
