// The native WLAN API subset the module uses, in the vocabulary and record layouts of Win32's
// wlanapi: a client handle, the wireless interfaces, queries of one interface (the current
// connection, the channel), the BSS list of one SSID, notification registration and the
// release of what the service hands out.
//
// Every function returns a Win32 error code (0 on success). Everything the service hands
// out is one block released with WlanFreeMemory. A registered notification callback runs on
// the native service's own thread, never on a thread of the caller; after
// WlanRegisterNotification with WLAN_NOTIFICATION_SOURCE_NONE (or WlanCloseHandle) returns,
// the callback is not called again for that handle.
#pragma once

#include <cstddef>

#include "platform/Kernel.h"

namespace plat {

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
// The wide character of Win32 records: two bytes on every platform, so the layouts match.
using WCHAR = char16_t;

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_INVALID_STATE = 5023;

constexpr ULONG DOT11_SSID_MAX_LENGTH = 32;
struct DOT11_SSID {
  ULONG uSSIDLength;
  UCHAR ucSSID[DOT11_SSID_MAX_LENGTH];
};
static_assert(sizeof(DOT11_SSID) == 36);

using DOT11_MAC_ADDRESS = UCHAR[6];

enum DOT11_BSS_TYPE : int {
  dot11_BSS_type_infrastructure = 1,
  dot11_BSS_type_independent = 2,
  dot11_BSS_type_any = 3,
};

using DOT11_PHY_TYPE = int;

// Authentication and cipher algorithms (values of DOT11_AUTH_ALGORITHM / DOT11_CIPHER_ALGORITHM).
using DOT11_AUTH_ALGORITHM = int;
constexpr DOT11_AUTH_ALGORITHM DOT11_AUTH_ALGO_80211_OPEN = 1;
constexpr DOT11_AUTH_ALGORITHM DOT11_AUTH_ALGO_80211_SHARED_KEY = 2;
constexpr DOT11_AUTH_ALGORITHM DOT11_AUTH_ALGO_WPA = 3;
constexpr DOT11_AUTH_ALGORITHM DOT11_AUTH_ALGO_WPA_PSK = 4;
constexpr DOT11_AUTH_ALGORITHM DOT11_AUTH_ALGO_WPA_NONE = 5;
constexpr DOT11_AUTH_ALGORITHM DOT11_AUTH_ALGO_RSNA = 6;
constexpr DOT11_AUTH_ALGORITHM DOT11_AUTH_ALGO_RSNA_PSK = 7;
constexpr DOT11_AUTH_ALGORITHM DOT11_AUTH_ALGO_IHV_START = static_cast<int>(0x80000000u);

using DOT11_CIPHER_ALGORITHM = int;
constexpr DOT11_CIPHER_ALGORITHM DOT11_CIPHER_ALGO_NONE = 0;
constexpr DOT11_CIPHER_ALGORITHM DOT11_CIPHER_ALGO_WEP40 = 1;
constexpr DOT11_CIPHER_ALGORITHM DOT11_CIPHER_ALGO_TKIP = 2;
constexpr DOT11_CIPHER_ALGORITHM DOT11_CIPHER_ALGO_CCMP = 4;
constexpr DOT11_CIPHER_ALGORITHM DOT11_CIPHER_ALGO_WEP104 = 5;
constexpr DOT11_CIPHER_ALGORITHM DOT11_CIPHER_ALGO_WEP = 0x101;
constexpr DOT11_CIPHER_ALGORITHM DOT11_CIPHER_ALGO_IHV_START = static_cast<int>(0x80000000u);

enum WLAN_INTERFACE_STATE : int {
  wlan_interface_state_not_ready = 0,
  wlan_interface_state_connected = 1,
  wlan_interface_state_ad_hoc_network_formed = 2,
  wlan_interface_state_disconnecting = 3,
  wlan_interface_state_disconnected = 4,
  wlan_interface_state_associating = 5,
  wlan_interface_state_discovering = 6,
  wlan_interface_state_authenticating = 7,
};

constexpr std::size_t WLAN_MAX_NAME_LENGTH = 256;

struct WLAN_INTERFACE_INFO {
  GUID InterfaceGuid;
  WCHAR strInterfaceDescription[WLAN_MAX_NAME_LENGTH];
  WLAN_INTERFACE_STATE isState;
};

struct WLAN_INTERFACE_INFO_LIST {
  DWORD dwNumberOfItems;
  DWORD dwIndex;
  WLAN_INTERFACE_INFO InterfaceInfo[1];  // dwNumberOfItems of them
};

enum WLAN_CONNECTION_MODE : int {
  wlan_connection_mode_profile = 0,
  wlan_connection_mode_temporary_profile = 1,
  wlan_connection_mode_discovery_secure = 2,
  wlan_connection_mode_discovery_unsecure = 3,
  wlan_connection_mode_auto = 4,
  wlan_connection_mode_invalid = 5,
};

struct WLAN_ASSOCIATION_ATTRIBUTES {
  DOT11_SSID dot11Ssid;
  DOT11_BSS_TYPE dot11BssType;
  DOT11_MAC_ADDRESS dot11Bssid;
  DOT11_PHY_TYPE dot11PhyType;
  ULONG uDot11PhyIndex;
  ULONG wlanSignalQuality;
  ULONG ulRxRate;
  ULONG ulTxRate;
};

struct WLAN_SECURITY_ATTRIBUTES {
  BOOL bSecurityEnabled;
  BOOL bOneXEnabled;
  DOT11_AUTH_ALGORITHM dot11AuthAlgorithm;
  DOT11_CIPHER_ALGORITHM dot11CipherAlgorithm;
};

struct WLAN_CONNECTION_ATTRIBUTES {
  WLAN_INTERFACE_STATE isState;
  WLAN_CONNECTION_MODE wlanConnectionMode;
  WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];
  WLAN_ASSOCIATION_ATTRIBUTES wlanAssociationAttributes;
  WLAN_SECURITY_ATTRIBUTES wlanSecurityAttributes;
};

enum WLAN_INTF_OPCODE : int {
  wlan_intf_opcode_autoconf_enabled = 1,
  wlan_intf_opcode_background_scan_enabled = 2,
  wlan_intf_opcode_radio_state = 4,
  wlan_intf_opcode_bss_type = 5,
  wlan_intf_opcode_interface_state = 6,
  wlan_intf_opcode_current_connection = 7,
  wlan_intf_opcode_channel_number = 8,
};

enum WLAN_OPCODE_VALUE_TYPE : int {
  wlan_opcode_value_type_query_only = 0,
  wlan_opcode_value_type_set_by_group_policy = 1,
  wlan_opcode_value_type_set_by_user = 2,
  wlan_opcode_value_type_invalid = 3,
};

constexpr std::size_t DOT11_RATE_SET_MAX_LENGTH = 126;
struct WLAN_RATE_SET {
  ULONG uRateSetLength;
  USHORT usRateSet[DOT11_RATE_SET_MAX_LENGTH];
};

struct WLAN_BSS_ENTRY {
  DOT11_SSID dot11Ssid;
  ULONG uPhyId;
  DOT11_MAC_ADDRESS dot11Bssid;
  DOT11_BSS_TYPE dot11BssType;
  DOT11_PHY_TYPE dot11BssPhyType;
  LONG lRssi;
  ULONG uLinkQuality;
  BOOLEAN bInRegDomain;
  USHORT usBeaconPeriod;
  ULONGLONG ullTimestamp;
  ULONGLONG ullHostTimestamp;
  USHORT usCapabilityInformation;
  ULONG ulChCenterFrequency;  // kHz
  WLAN_RATE_SET wlanRateSet;
  ULONG ulIeOffset;
  ULONG ulIeSize;
};

struct WLAN_BSS_LIST {
  DWORD dwTotalSize;
  DWORD dwNumberOfItems;
  WLAN_BSS_ENTRY wlanBssEntries[1];  // dwNumberOfItems of them
};

// Notifications.
constexpr DWORD WLAN_NOTIFICATION_SOURCE_NONE = 0;
constexpr DWORD WLAN_NOTIFICATION_SOURCE_ONEX = 0x00000004;
constexpr DWORD WLAN_NOTIFICATION_SOURCE_ACM = 0x00000008;
constexpr DWORD WLAN_NOTIFICATION_SOURCE_MSM = 0x00000010;
constexpr DWORD WLAN_NOTIFICATION_SOURCE_SECURITY = 0x00000020;
constexpr DWORD WLAN_NOTIFICATION_SOURCE_IHV = 0x00000040;
constexpr DWORD WLAN_NOTIFICATION_SOURCE_HNWK = 0x00000080;
constexpr DWORD WLAN_NOTIFICATION_SOURCE_ALL = 0x0000FFFF;

struct WLAN_NOTIFICATION_DATA {
  DWORD NotificationSource;
  DWORD NotificationCode;
  GUID InterfaceGuid;
  DWORD dwDataSize;
  void* pData;
};

// pData of the ACM connection notifications (start, complete, attempt fail).
struct WLAN_CONNECTION_NOTIFICATION_DATA {
  WLAN_CONNECTION_MODE wlanConnectionMode;
  WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];
  DOT11_SSID dot11Ssid;
  DOT11_BSS_TYPE dot11BssType;
  BOOL bSecurityEnabled;
  DWORD wlanReasonCode;
  DWORD dwFlags;
  WCHAR strProfileXml[1];
};

// pData of the MSM notifications.
struct WLAN_MSM_NOTIFICATION_DATA {
  WLAN_CONNECTION_MODE wlanConnectionMode;
  WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];
  DOT11_SSID dot11Ssid;
  DOT11_BSS_TYPE dot11BssType;
  DOT11_MAC_ADDRESS dot11MacAddr;
  BOOL bSecurityEnabled;
  BOOL bFirstPeer;
  BOOL bLastPeer;
  DWORD wlanReasonCode;
};

// The 802.1X result update: pData starts with the authentication status (ONEX_AUTH_STATUS).
constexpr DWORD OneXNotificationTypeResultUpdate = 1;
constexpr DWORD OneXAuthSuccess = 3;
constexpr DWORD OneXAuthFailure = 4;

// Runs on the native service's notification thread; data is valid only during the call.
using WLAN_NOTIFICATION_CALLBACK = void (*)(WLAN_NOTIFICATION_DATA* data, void* context);

// The client version of Windows Vista and later.
constexpr DWORD WLAN_API_VERSION_2_0 = 2;

DWORD WlanOpenHandle(DWORD clientVersion, void* reserved, DWORD* negotiatedVersion, HANDLE* clientHandle);
DWORD WlanCloseHandle(HANDLE clientHandle, void* reserved);
DWORD WlanEnumInterfaces(HANDLE clientHandle, void* reserved, WLAN_INTERFACE_INFO_LIST** interfaceList);
// *data is a block of *dataSize bytes: for wlan_intf_opcode_current_connection a
// WLAN_CONNECTION_ATTRIBUTES, for wlan_intf_opcode_channel_number a ULONG.
DWORD WlanQueryInterface(HANDLE clientHandle, const GUID* interfaceGuid, WLAN_INTF_OPCODE opCode, void* reserved,
                         DWORD* dataSize, void** data, WLAN_OPCODE_VALUE_TYPE* opcodeValueType);
// ssid null: every BSS the interface knows; else those of that SSID, BSS type and security.
DWORD WlanGetNetworkBssList(HANDLE clientHandle, const GUID* interfaceGuid, const DOT11_SSID* ssid,
                            DOT11_BSS_TYPE bssType, BOOL securityEnabled, void* reserved, WLAN_BSS_LIST** bssList);
DWORD WlanRegisterNotification(HANDLE clientHandle, DWORD notificationSource, BOOL ignoreDuplicate,
                               WLAN_NOTIFICATION_CALLBACK callback, void* callbackContext, void* reserved,
                               DWORD* previousNotificationSource);
void WlanFreeMemory(void* memory);

}  // namespace plat
