// The network record of NetDetect and Zozozuv Erivoru: a wireless network identified by its
// SSID, authentication and unicast cipher, with what the service knows about it (band,
// recent channels, last connection, profile, rank). Value types, ordered by network
// identity; sequences of them are stored in the registry as numbered NDP subkeys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/NativeWlan.h"
#include "platform/Registry.h"

namespace zoro {

constexpr const char* kNetDetectRootKey = "SOFTWARE\\Varnel\\Wireless";
constexpr const char* kConnectionHistoryKey = "ConnectionHistory";
constexpr const char* kAutoConnectCapabilityKey = "AutoConnectCapability";
constexpr const char* kNetDetectDriverContentKey = "NetDetectDriverContent";
constexpr const char* kNetDetectSettingsKey = "NetDetect";

// A channel the network was connected on; the first word is reserved and always 0.
struct ChannelHint {
  plat::DWORD dwReserved = 0;
  plat::DWORD uChannelNumber = 0;
  bool operator==(const ChannelHint&) const = default;
};
static_assert(sizeof(ChannelHint) == 8);

using ChannelHintList = std::vector<ChannelHint>;

// The SSID's text for a trace line: at most its 32 bytes, up to the first NUL, terminated.
std::string SsidText(const plat::DOT11_SSID& ssid);
// An SSID from bytes; more than 32 bytes are cut to 32.
plat::DOT11_SSID MakeSsid(const void* bytes, std::size_t length);

class CAbbreviatedWiFiProfile {
 public:
  CAbbreviatedWiFiProfile();
  CAbbreviatedWiFiProfile(const plat::DOT11_SSID& ssidIn, plat::DOT11_AUTH_ALGORITHM auth,
                          plat::DOT11_CIPHER_ALGORITHM cipher);
  CAbbreviatedWiFiProfile(const CAbbreviatedWiFiProfile&) = default;
  CAbbreviatedWiFiProfile& operator=(const CAbbreviatedWiFiProfile&) = default;

  // Writes this record's values into an open key; a Win32 error code, 0 on success.
  virtual plat::LONG WriteValuesIntoRegistry(plat::HKEY key) const;

  // The less-than of every ordered set of records: cipher, authentication (both signed),
  // SSID length, SSID bytes.
  bool operator<(const CAbbreviatedWiFiProfile& other) const;

  plat::DOT11_SSID ssid;
  plat::DOT11_CIPHER_ALGORITHM cipherAlgorithm;
  plat::DOT11_AUTH_ALGORITHM authAlgorithm;

 protected:
  ~CAbbreviatedWiFiProfile() = default;
};

class CNetDetectProfile final : public CAbbreviatedWiFiProfile {
 public:
  CNetDetectProfile() = default;
  // Full construction; an authentication the system cannot name is derived from the cipher.
  CNetDetectProfile(const plat::DOT11_SSID& ssidIn, plat::DOT11_AUTH_ALGORITHM auth,
                    plat::DOT11_CIPHER_ALGORITHM cipher, plat::FILETIME time, const ChannelHintList& hints,
                    plat::DWORD bandType, const char* name, plat::DWORD profileType, plat::DWORD rank);
  CNetDetectProfile(const CNetDetectProfile&) = default;
  CNetDetectProfile& operator=(const CNetDetectProfile&) = default;
  ~CNetDetectProfile() = default;

  plat::LONG WriteValuesIntoRegistry(plat::HKEY key) const override;

  std::uint64_t Timestamp64() const {
    return (static_cast<std::uint64_t>(timestamp.dwHighDateTime) << 32) | timestamp.dwLowDateTime;
  }

  plat::DWORD dwBandType = 0;
  ChannelHintList channelHints;
  plat::FILETIME timestamp{0, 0};
  std::string profileName;
  plat::DWORD dwProfileType = 1;
  plat::DWORD m_dwRank = 0;
};

// Same SSID, authentication and cipher.
bool IsSameNetwork(const CAbbreviatedWiFiProfile& a, const CAbbreviatedWiFiProfile& b);
// Same network and the same channel hints in the same order.
bool IsSameDriverEntry(const CNetDetectProfile& a, const CNetDetectProfile& b);

// Value mappings.
plat::DOT11_AUTH_ALGORITHM NormalizeDot11Auth(plat::DOT11_AUTH_ALGORITHM value);
plat::DOT11_CIPHER_ALGORITHM NormalizeDot11Cipher(plat::DOT11_CIPHER_ALGORITHM value);
plat::DOT11_AUTH_ALGORITHM MapProfileAuthentication(plat::DWORD value);
plat::DOT11_CIPHER_ALGORITHM MapProfileEncryption(plat::DWORD value);

// "1,6,11," for channels 1, 6, 11; no terminator.
std::string FormatChannelHints(const ChannelHintList& hints);
// Every number followed by a comma, from the start, until an empty token or no comma. A
// token that is not an unsigned 32-bit decimal number ends the parse like an empty one.
void ParseChannelHints(const std::string& text, ChannelHintList& hints);

// Stores records under "SOFTWARE\Varnel\Wireless\<keyName>" as NDP0 ... NDP(n-1), never
// writing over a stored record (see the definition). 0 when the sequence was stored whole;
// else the first failure that stopped it (the older records all stay), the error of opening
// the user hive, or the last failure of renumbering. *pTrimResult (when given) receives the
// result of deleting the older records.
plat::LONG WriteIntoRegistry(const std::vector<CNetDetectProfile>& records, const char* keyName,
                             plat::BOOL bCurrentUser, plat::LONG* pTrimResult = nullptr);
// Deletes the key with everything under it and creates it again, empty.
plat::LONG DeleteFromRegistry(const char* keyName, plat::BOOL bCurrentUser);

// The records in the order they are stored in: most recently connected first.
std::vector<CNetDetectProfile> SortedByTimestamp(std::vector<CNetDetectProfile> records);

}  // namespace zoro
