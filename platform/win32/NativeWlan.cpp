// The native WLAN API on Win32: wlanapi.dll, loaded from the system directory at first use
// (a machine without the wireless service still loads the module; every call then fails
// with ERROR_SERVICE_DOES_NOT_EXIST, which no retry can mend). The seam's records are
// wlanapi's own layouts.
#include "platform/NativeWlan.h"

#include "WinApi.h"

#include <wlanapi.h>

#include <cstddef>
#include <string>

namespace plat {

static_assert(sizeof(plat::GUID) == sizeof(::GUID));
static_assert(sizeof(plat::DOT11_SSID) == sizeof(::DOT11_SSID));
static_assert(sizeof(plat::WLAN_INTERFACE_INFO) == sizeof(::WLAN_INTERFACE_INFO));
static_assert(offsetof(plat::WLAN_INTERFACE_INFO, isState) == offsetof(::WLAN_INTERFACE_INFO, isState));
static_assert(offsetof(plat::WLAN_INTERFACE_INFO_LIST, InterfaceInfo) ==
              offsetof(::WLAN_INTERFACE_INFO_LIST, InterfaceInfo));
static_assert(sizeof(plat::WLAN_ASSOCIATION_ATTRIBUTES) == sizeof(::WLAN_ASSOCIATION_ATTRIBUTES));
static_assert(offsetof(plat::WLAN_ASSOCIATION_ATTRIBUTES, dot11Bssid) ==
              offsetof(::WLAN_ASSOCIATION_ATTRIBUTES, dot11Bssid));
static_assert(sizeof(plat::WLAN_SECURITY_ATTRIBUTES) == sizeof(::WLAN_SECURITY_ATTRIBUTES));
static_assert(sizeof(plat::WLAN_CONNECTION_ATTRIBUTES) == sizeof(::WLAN_CONNECTION_ATTRIBUTES));
static_assert(offsetof(plat::WLAN_CONNECTION_ATTRIBUTES, wlanAssociationAttributes) ==
              offsetof(::WLAN_CONNECTION_ATTRIBUTES, wlanAssociationAttributes));
static_assert(offsetof(plat::WLAN_CONNECTION_ATTRIBUTES, wlanSecurityAttributes) ==
              offsetof(::WLAN_CONNECTION_ATTRIBUTES, wlanSecurityAttributes));
static_assert(sizeof(plat::WLAN_BSS_ENTRY) == sizeof(::WLAN_BSS_ENTRY));
static_assert(offsetof(plat::WLAN_BSS_ENTRY, dot11Bssid) == offsetof(::WLAN_BSS_ENTRY, dot11Bssid));
static_assert(offsetof(plat::WLAN_BSS_ENTRY, ulChCenterFrequency) == offsetof(::WLAN_BSS_ENTRY, ulChCenterFrequency));
static_assert(offsetof(plat::WLAN_BSS_LIST, wlanBssEntries) == offsetof(::WLAN_BSS_LIST, wlanBssEntries));
static_assert(sizeof(plat::WLAN_NOTIFICATION_DATA) == sizeof(::WLAN_NOTIFICATION_DATA));
static_assert(offsetof(plat::WLAN_NOTIFICATION_DATA, pData) == offsetof(::WLAN_NOTIFICATION_DATA, pData));
static_assert(static_cast<int>(plat::wlan_intf_opcode_current_connection) ==
              static_cast<int>(::wlan_intf_opcode_current_connection));
static_assert(static_cast<int>(plat::wlan_intf_opcode_channel_number) ==
              static_cast<int>(::wlan_intf_opcode_channel_number));
static_assert(static_cast<int>(plat::wlan_interface_state_connected) ==
              static_cast<int>(::wlan_interface_state_connected));

namespace {

// Each pointer takes its type from the declaration in wlanapi.h, so calls are checked against the
// real signatures. decltype does not evaluate its operand, so naming the functions here creates no
// import and the program can start without the DLL.
struct WlanApi {
  decltype(&::WlanOpenHandle) open = nullptr;
  decltype(&::WlanCloseHandle) close = nullptr;
  decltype(&::WlanEnumInterfaces) enumInterfaces = nullptr;
  decltype(&::WlanQueryInterface) query = nullptr;
  decltype(&::WlanGetNetworkBssList) bssList = nullptr;
  decltype(&::WlanRegisterNotification) registerNotification = nullptr;
  decltype(&::WlanFreeMemory) freeMemory = nullptr;
  // True once every pointer except bssList is resolved. The wrappers test it before they call
  // through a pointer.
  bool complete = false;
};

template <typename Fn>
void Resolve(::HMODULE library, const char* name, Fn& fn) {
  // The step through void* keeps compilers from warning about a cast between unlike function
  // types. A missing export leaves fn null, which LoadWlanApi checks later.
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

WlanApi LoadWlanApi() {
  WlanApi api;
  char directory[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryA(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return api;
  const std::string path = std::string(directory, length) + "\\wlanapi.dll";
  ::HMODULE library = ::LoadLibraryExA(path.c_str(), nullptr, 0);
  if (library == nullptr) return api;
  Resolve(library, "WlanOpenHandle", api.open);
  Resolve(library, "WlanCloseHandle", api.close);
  Resolve(library, "WlanEnumInterfaces", api.enumInterfaces);
  Resolve(library, "WlanQueryInterface", api.query);
  Resolve(library, "WlanGetNetworkBssList", api.bssList);
  Resolve(library, "WlanRegisterNotification", api.registerNotification);
  Resolve(library, "WlanFreeMemory", api.freeMemory);
  api.complete = api.open && api.close && api.enumInterfaces && api.query && api.registerNotification && api.freeMemory;
  return api;
}

// Loaded once by full path, never through the search path. A function-local static rather
// than std::call_once: clang's mingw-w64 build cannot link libstdc++'s call_once.
const WlanApi& Api() {
  // The language runs this initialiser once even when several threads arrive together; the others
  // wait for it. A failed load is kept too, so later calls do not try again.
  static const WlanApi api = LoadWlanApi();
  return api;
}

}  // namespace

DWORD WlanOpenHandle(DWORD clientVersion, void* reserved, DWORD* negotiatedVersion, HANDLE* clientHandle) {
  const WlanApi& api = Api();
  if (!api.complete) return ERROR_SERVICE_DOES_NOT_EXIST;
  // The casts of DWORD pointers, here and in the wrappers below, need both types to have the same
  // width.
  static_assert(sizeof(::DWORD) == sizeof(DWORD));
  return api.open(clientVersion, reserved, reinterpret_cast<::PDWORD>(negotiatedVersion), clientHandle);
}

DWORD WlanCloseHandle(HANDLE clientHandle, void* reserved) {
  const WlanApi& api = Api();
  // Without a complete API WlanOpenHandle cannot have given out a handle, so whatever is passed
  // here is not a valid one.
  if (!api.complete) return ERROR_INVALID_HANDLE;
  return api.close(clientHandle, reserved);
}

DWORD WlanEnumInterfaces(HANDLE clientHandle, void* reserved, WLAN_INTERFACE_INFO_LIST** interfaceList) {
  const WlanApi& api = Api();
  if (!api.complete) return ERROR_SERVICE_DOES_NOT_EXIST;
  // On success the list is wlanapi's own allocation, handed out without a copy; the caller
  // releases it with WlanFreeMemory.
  return api.enumInterfaces(clientHandle, reserved, reinterpret_cast<::PWLAN_INTERFACE_INFO_LIST*>(interfaceList));
}

DWORD WlanQueryInterface(HANDLE clientHandle, const GUID* interfaceGuid, WLAN_INTF_OPCODE opCode, void* reserved,
                         DWORD* dataSize, void** data, WLAN_OPCODE_VALUE_TYPE* opcodeValueType) {
  const WlanApi& api = Api();
  if (!api.complete) return ERROR_SERVICE_DOES_NOT_EXIST;
  // The buffer returned through data also belongs to wlanapi's allocator and goes back through
  // WlanFreeMemory. What it holds depends on opCode, so the caller must cast it to match the
  // opcode it asked for.
  return api.query(clientHandle, reinterpret_cast<const ::GUID*>(interfaceGuid),
                   static_cast<::WLAN_INTF_OPCODE>(opCode), reserved, reinterpret_cast<::PDWORD>(dataSize), data,
                   reinterpret_cast<::PWLAN_OPCODE_VALUE_TYPE>(opcodeValueType));
}

DWORD WlanGetNetworkBssList(HANDLE clientHandle, const GUID* interfaceGuid, const DOT11_SSID* ssid,
                            DOT11_BSS_TYPE bssType, BOOL securityEnabled, void* reserved, WLAN_BSS_LIST** bssList) {
  const WlanApi& api = Api();
  // Windows XP's client has no BSS list: the band is then unknown.
  if (!api.complete || api.bssList == nullptr) return ERROR_NOT_SUPPORTED;
  return api.bssList(clientHandle, reinterpret_cast<const ::GUID*>(interfaceGuid),
                     const_cast<::PDOT11_SSID>(reinterpret_cast<const ::DOT11_SSID*>(ssid)),
                     static_cast<::DOT11_BSS_TYPE>(bssType), securityEnabled, reserved,
                     reinterpret_cast<::PWLAN_BSS_LIST*>(bssList));
}

DWORD WlanRegisterNotification(HANDLE clientHandle, DWORD notificationSource, BOOL ignoreDuplicate,
                               WLAN_NOTIFICATION_CALLBACK callback, void* callbackContext, void* reserved,
                               DWORD* previousNotificationSource) {
  const WlanApi& api = Api();
  if (!api.complete) return ERROR_SERVICE_DOES_NOT_EXIST;
  // On 64-bit Windows the callback's calling convention is the one of every function.
  return api.registerNotification(clientHandle, notificationSource, ignoreDuplicate,
                                  reinterpret_cast<::WLAN_NOTIFICATION_CALLBACK>(reinterpret_cast<void*>(callback)),
                                  callbackContext, reserved, reinterpret_cast<::PDWORD>(previousNotificationSource));
}

void WlanFreeMemory(void* memory) {
  const WlanApi& api = Api();
  // With an incomplete API none of the wrappers above can have returned memory to free, so doing
  // nothing loses nothing.
  if (api.complete && memory != nullptr) api.freeMemory(memory);
}

}  // namespace plat
