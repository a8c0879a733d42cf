// plat::Wlan* on the world's native WLAN service: its facts laid out as wlanapi's records.
// Every call first asks the world whether a fault is planned for it ("WlanQueryInterface"
// also by opcode: "WlanQueryInterface:current_connection", ":channel_number"); a planned
// failure returns its error. WlanFreeMemory cannot fail, only be delayed.
#include "platform/NativeWlan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "sim/world/NativeWlanService.h"
#include "sim/world/World.h"

namespace plat {

namespace {

sim::NativeWlanService& Service() { return sim::NativeWlan(); }

// An empty result means the call goes on. The callers ask before they check their arguments, so a
// planned error wins even over a null pointer or a closed handle, and the service is left
// untouched.
std::optional<DWORD> Planned(const char* call, const std::string& detail = {}) {
  if (auto error = sim::W().CheckFault(call, detail)) return *error;
  return std::nullopt;
}

// A plain byte copy, so the array holds the GUID as it lies in memory, not in the order of its
// printed text. FromGuid copies back the same way, so a GUID survives the round trip and two
// arrays compare equal exactly when the GUIDs do.
sim::WlanGuid ToGuid(const GUID& guid) {
  sim::WlanGuid g{};
  std::memcpy(g.data(), &guid, sizeof guid);
  return g;
}

GUID FromGuid(const sim::WlanGuid& g) {
  GUID guid{};
  std::memcpy(&guid, g.data(), sizeof guid);
  return guid;
}

std::uintptr_t HandleValue(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Asks the service for its list each time, so an interface that has gone since the caller
// enumerated it counts as unknown. Null is unknown too.
bool KnownInterface(const GUID* guid) {
  if (guid == nullptr) return false;
  for (const auto& i : Service().Interfaces()) {
    if (i.guid == ToGuid(*guid)) return true;
  }
  return false;
}

// The capacity counts WCHARs including the terminator and must be at least 1, or capacity - 1
// wraps round. Longer text is cut: 300 characters into 256 places leave 255 and the final 0.
void CopyWide(WCHAR* out, std::size_t capacity, const std::string& text) {
  std::size_t n = std::min(text.size(), capacity - 1);
  // Each byte becomes one WCHAR, with no UTF-8 decoding. Without the cast a byte of 0x80 or more
  // could be sign-extended: 0xE9 would become 0xFFE9 instead of 0x00E9.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[n] = 0;
}

// SSID bytes into a DOT11_SSID; the reported length may say more than the bytes hold.
void FillSsid(DOT11_SSID& out, const std::string& ssid, std::optional<std::uint32_t> length) {
  std::memset(&out, 0, sizeof out);
  std::memcpy(out.ucSSID, ssid.data(), std::min<std::size_t>(ssid.size(), DOT11_SSID_MAX_LENGTH));
  // A given length is passed on unclamped: with 40, uSSIDLength says 40 though ucSSID holds 32
  // bytes. Without one, the length is that of the bytes copied.
  out.uSSIDLength = length.value_or(static_cast<ULONG>(std::min<std::size_t>(ssid.size(), DOT11_SSID_MAX_LENGTH)));
}

// The service knows the client's callback only as an untyped pointer; this function gives it back
// its type. The record and its data live on this stack frame, so the client may use them only
// until its callback returns.
void DeliverToCallback(const sim::NativeNotification& n, void* callback, void* context) {
  WLAN_NOTIFICATION_DATA data{};
  data.NotificationSource = n.source;
  data.NotificationCode = n.code;
  data.InterfaceGuid = FromGuid(n.guid);
  // The callback gets a copy of its own; an empty one that is not "no data" still has an
  // address to give.
  std::vector<std::uint8_t> copy = n.data;
  // Reserving a byte makes the vector allocate, so data() is not null while the size stays 0.
  if (copy.empty() && n.emptyData) copy.reserve(1);
  data.dwDataSize = static_cast<DWORD>(copy.size());
  // Three cases reach the client: bytes with their size, an address with size 0 (emptyData), or
  // null with size 0.
  data.pData = copy.empty() && !n.emptyData ? nullptr : copy.data();
  reinterpret_cast<WLAN_NOTIFICATION_CALLBACK>(callback)(&data, context);
}

}  // namespace

DWORD WlanOpenHandle(DWORD clientVersion, void* reserved, DWORD* negotiatedVersion, HANDLE* clientHandle) {
  if (auto planned = Planned("WlanOpenHandle")) return *planned;
  if (reserved != nullptr || negotiatedVersion == nullptr || clientHandle == nullptr) return ERROR_INVALID_PARAMETER;
  if (clientVersion != 1 && clientVersion != WLAN_API_VERSION_2_0) return ERROR_NOT_SUPPORTED;
  *negotiatedVersion = clientVersion;
  *clientHandle = reinterpret_cast<HANDLE>(Service().OpenHandle());
  return ERROR_SUCCESS;
}

DWORD WlanCloseHandle(HANDLE clientHandle, void* reserved) {
  if (auto planned = Planned("WlanCloseHandle")) return *planned;
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  // A planned failure has returned above without asking the service, so the handle is then still
  // open.
  return Service().CloseHandle(HandleValue(clientHandle)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

DWORD WlanEnumInterfaces(HANDLE clientHandle, void* reserved, WLAN_INTERFACE_INFO_LIST** interfaceList) {
  if (auto planned = Planned("WlanEnumInterfaces")) return *planned;
  if (reserved != nullptr || interfaceList == nullptr) return ERROR_INVALID_PARAMETER;
  if (!Service().IsOpen(HandleValue(clientHandle))) return ERROR_INVALID_HANDLE;
  const auto interfaces = Service().Interfaces();
  // The record declares its array with one element, so the size is the header plus one element per
  // interface. With no interfaces there is still room for one, so that the block covers the whole
  // declared struct.
  const std::size_t bytes = offsetof(WLAN_INTERFACE_INFO_LIST, InterfaceInfo) +
                            std::max<std::size_t>(interfaces.size(), 1) * sizeof(WLAN_INTERFACE_INFO);
  auto* list = static_cast<WLAN_INTERFACE_INFO_LIST*>(Service().Allocate(bytes));
  if (list == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  list->dwNumberOfItems = static_cast<DWORD>(interfaces.size());
  list->dwIndex = 0;
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    WLAN_INTERFACE_INFO& info = list->InterfaceInfo[i];
    info.InterfaceGuid = FromGuid(interfaces[i].guid);
    CopyWide(info.strInterfaceDescription, WLAN_MAX_NAME_LENGTH, interfaces[i].description);
    // An interface without a connection is listed as disconnected; otherwise the service's state
    // number is taken over as it is, so it must use the values of WLAN_INTERFACE_STATE.
    auto connection = Service().CurrentConnection(interfaces[i].guid);
    info.isState =
        connection ? static_cast<WLAN_INTERFACE_STATE>(connection->state) : wlan_interface_state_disconnected;
  }
  *interfaceList = list;
  return ERROR_SUCCESS;
}

DWORD WlanQueryInterface(HANDLE clientHandle, const GUID* interfaceGuid, WLAN_INTF_OPCODE opCode, void* reserved,
                         DWORD* dataSize, void** data, WLAN_OPCODE_VALUE_TYPE* opcodeValueType) {
  // Every opcode not named here shares the detail "other" in a plan.
  const char* opName = opCode == wlan_intf_opcode_current_connection ? "current_connection"
                       : opCode == wlan_intf_opcode_channel_number   ? "channel_number"
                                                                     : "other";
  if (auto planned = Planned("WlanQueryInterface", opName)) return *planned;
  if (reserved != nullptr || dataSize == nullptr || data == nullptr || interfaceGuid == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!Service().IsOpen(HandleValue(clientHandle))) return ERROR_INVALID_HANDLE;
  if (!KnownInterface(interfaceGuid)) return ERROR_NOT_FOUND;
  *data = nullptr;
  *dataSize = 0;
  if (opcodeValueType != nullptr) *opcodeValueType = wlan_opcode_value_type_query_only;

  auto connection = Service().CurrentConnection(ToGuid(*interfaceGuid));
  switch (opCode) {
    case wlan_intf_opcode_current_connection: {
      if (!connection) return ERROR_INVALID_STATE;
      // Success with the null pointer and zero size set above: a caller must check the pointer as
      // well as the result.
      if (connection->noData) return ERROR_SUCCESS;
      auto* attributes =
          static_cast<WLAN_CONNECTION_ATTRIBUTES*>(Service().Allocate(sizeof(WLAN_CONNECTION_ATTRIBUTES)));
      if (attributes == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      attributes->isState = static_cast<WLAN_INTERFACE_STATE>(connection->state);
      attributes->wlanConnectionMode = wlan_connection_mode_profile;
      // The SSID serves as the profile name too.
      CopyWide(attributes->strProfileName, WLAN_MAX_NAME_LENGTH, connection->ssid);
      WLAN_ASSOCIATION_ATTRIBUTES& association = attributes->wlanAssociationAttributes;
      FillSsid(association.dot11Ssid, connection->ssid, connection->ssidLength);
      association.dot11BssType = dot11_BSS_type_infrastructure;
      std::memcpy(association.dot11Bssid, connection->bssid.data(), 6);
      association.wlanSignalQuality = 80;
      WLAN_SECURITY_ATTRIBUTES& security = attributes->wlanSecurityAttributes;
      // Derived from the cipher alone; the authentication algorithm has no say in it.
      security.bSecurityEnabled = connection->cipherAlgorithm != DOT11_CIPHER_ALGO_NONE ? TRUE : FALSE;
      security.dot11AuthAlgorithm = connection->authAlgorithm;
      security.dot11CipherAlgorithm = connection->cipherAlgorithm;
      *data = attributes;
      *dataSize = sizeof(WLAN_CONNECTION_ATTRIBUTES);
      return ERROR_SUCCESS;
    }
    case wlan_intf_opcode_channel_number: {
      if (!connection) return ERROR_INVALID_STATE;
      if (connection->channelNoData) return ERROR_SUCCESS;
      auto* channel = static_cast<ULONG*>(Service().Allocate(sizeof(ULONG)));
      if (channel == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      *channel = connection->channel;
      *data = channel;
      *dataSize = sizeof(ULONG);
      return ERROR_SUCCESS;
    }
    default:
      return ERROR_NOT_SUPPORTED;
  }
}

DWORD WlanGetNetworkBssList(HANDLE clientHandle, const GUID* interfaceGuid, const DOT11_SSID* ssid,
                            DOT11_BSS_TYPE bssType, BOOL securityEnabled, void* reserved, WLAN_BSS_LIST** bssList) {
  if (auto planned = Planned("WlanGetNetworkBssList")) return *planned;
  if (reserved != nullptr || bssList == nullptr || interfaceGuid == nullptr) return ERROR_INVALID_PARAMETER;
  // Bounds the read of ucSSID below, which trusts this length.
  if (ssid != nullptr && ssid->uSSIDLength > DOT11_SSID_MAX_LENGTH) return ERROR_INVALID_PARAMETER;
  if (!Service().IsOpen(HandleValue(clientHandle))) return ERROR_INVALID_HANDLE;
  if (!KnownInterface(interfaceGuid)) return ERROR_NOT_FOUND;
  *bssList = nullptr;
  std::optional<std::string> wanted;
  // No SSID leaves the filter unset, which BssList can tell from an SSID of length 0; the noted
  // request shows both as empty text.
  if (ssid != nullptr) wanted = std::string(reinterpret_cast<const char*>(ssid->ucSSID), ssid->uSSIDLength);
  // Noted before the null-list case, so that such a request is recorded as well.
  Service().NoteBssListRequest(wanted.value_or(""), securityEnabled != 0);
  if (Service().BssListNull()) return ERROR_SUCCESS;
  std::vector<sim::NativeWlanService::BssEntry> entries;
  // Another BSS type gives an empty list and success, not an error.
  if (bssType == dot11_BSS_type_infrastructure || bssType == dot11_BSS_type_any) {
    entries = Service().BssList(ToGuid(*interfaceGuid), wanted);
  }
  const std::size_t bytes =
      offsetof(WLAN_BSS_LIST, wlanBssEntries) + std::max<std::size_t>(entries.size(), 1) * sizeof(WLAN_BSS_ENTRY);
  auto* list = static_cast<WLAN_BSS_LIST*>(Service().Allocate(bytes));
  if (list == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  // Counts the allocated block, so an empty list still includes its one spare entry.
  list->dwTotalSize = static_cast<DWORD>(bytes);
  list->dwNumberOfItems = static_cast<DWORD>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    WLAN_BSS_ENTRY& e = list->wlanBssEntries[i];
    FillSsid(e.dot11Ssid, entries[i].ssid, std::nullopt);
    std::memcpy(e.dot11Bssid, entries[i].bssid.data(), 6);
    e.dot11BssType = dot11_BSS_type_infrastructure;
    // Signal, quality and beacon period are the same for every entry; only SSID, BSSID and
    // frequency come from the service.
    e.lRssi = -50;
    e.uLinkQuality = 80;
    e.bInRegDomain = 1;
    e.usBeaconPeriod = 100;
    e.ulChCenterFrequency = entries[i].centreFrequencyKHz;
  }
  *bssList = list;
  return ERROR_SUCCESS;
}

DWORD WlanRegisterNotification(HANDLE clientHandle, DWORD notificationSource, BOOL ignoreDuplicate,
                               WLAN_NOTIFICATION_CALLBACK callback, void* callbackContext, void* reserved,
                               DWORD* previousNotificationSource) {
  (void)ignoreDuplicate;
  if (auto planned = Planned("WlanRegisterNotification")) return *planned;
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  // The callback may be null only with source NONE, which asks for no notifications.
  if (notificationSource != WLAN_NOTIFICATION_SOURCE_NONE && callback == nullptr) return ERROR_INVALID_PARAMETER;
  std::uint32_t previous = 0;
  // The service gets DeliverToCallback as the function to call and the client's callback as a
  // plain pointer to hand back to it. It also judges the handle, so there is no IsOpen check here.
  if (!Service().Register(HandleValue(clientHandle), notificationSource, &DeliverToCallback,
                          reinterpret_cast<void*>(callback), callbackContext, &previous)) {
    return ERROR_INVALID_HANDLE;
  }
  if (previousNotificationSource != nullptr) *previousNotificationSource = previous;
  return ERROR_SUCCESS;
}

void WlanFreeMemory(void* memory) {
  (void)sim::W().CheckFault("WlanFreeMemory");
  // Takes blocks that the calls above got from Allocate; null is ignored.
  if (memory != nullptr) Service().Free(memory);
}

}  // namespace plat
