#include "netdetect/WlanApi.h"

#include <cstddef>
#include <cstring>

#include "runtime/Trace.h"

namespace zoro {

namespace {

// The version requested from WlanOpenHandle; the negotiated one it reports is not consulted.
constexpr plat::DWORD kClientVersion = 1;

// A block of the native service, released at the end of a scope.
using CWlanMemory = CScopedWlanMemory<void>;

// Turns a centre frequency in kHz into the record's band number. Channel 6 at 2437000 gives 1,
// channel 36 at 5180000 gives 2, and a frequency outside both ranges gives 0 with a trace.
plat::DWORD BandOfFrequency(plat::ULONG kHz) {
  if (kHz >= 2000001 && kHz <= 2999999) return 1;
  if (kHz >= 4500001 && kHz <= 6499999) return 2;
  ZTRACE(TRACE_ANOMALY, "ND: Unable to determine band type from WlanGetNetworkBssList");
  return 0;
}

}  // namespace

CWlanApi::~CWlanApi() { Close(); }

void CWlanApi::Open() {
  plat::DWORD negotiated = 0;
  plat::HANDLE client = nullptr;
  plat::DWORD result = plat::WlanOpenHandle(kClientVersion, nullptr, &negotiated, &client);
  if (result != 0) {
    // Drops a handle from an earlier Open too, so later queries cannot run on an old session.
    m_hClient.Reset();
    ZTRACE(TRACE_FAILURE, "ND:WlanOpenHandle failed:0x%x", static_cast<unsigned>(result));
    return;
  }
  // Owned before the interfaces are enumerated, so the handle is closed in the end even if
  // enumeration fails.
  m_hClient.Reset(client);
  CScopedWlanMemory<plat::WLAN_INTERFACE_INFO_LIST> list;
  result = plat::WlanEnumInterfaces(m_hClient.Get(), nullptr, list.Put());
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND:WlanEnumInterfaces failed:0x%x", static_cast<unsigned>(result));
  } else if (!list || list.Get()->dwNumberOfItems == 0) {
    ZTRACE(TRACE_FAILURE, "ND:No wireless adapter in the system");
  } else {
    // The first interface listed is the one queried from here on. Its GUID is copied because the
    // list is freed when this function returns.
    m_interfaceGuid = list.Get()->InterfaceInfo[0].InterfaceGuid;
  }
}

void CWlanApi::Close() { m_hClient.Reset(); }

namespace {

// The current connection's attributes as the record can take them: connected, with an
// authentication and a cipher the record knows, and an SSID clamped to the record's 32 bytes.
// 0, or ERROR_GEN_FAILURE with the reason traced.
plat::DWORD CheckConnectionAttributes(plat::WLAN_CONNECTION_ATTRIBUTES& connection) {
  if (connection.isState != plat::wlan_interface_state_connected) {
    ZTRACE(TRACE_FAILURE, "ND: WlanQueryInterface: Not Connected");
    return plat::ERROR_GEN_FAILURE;
  }
  const plat::WLAN_SECURITY_ATTRIBUTES& security = connection.wlanSecurityAttributes;
  if (security.dot11AuthAlgorithm < 1 || security.dot11AuthAlgorithm > 7) {
    ZTRACE(TRACE_FAILURE, "ND: WlanQueryInterface: Invalid dot11AuthAlgorithm: 0x%x",
           static_cast<unsigned>(security.dot11AuthAlgorithm));
    return plat::ERROR_GEN_FAILURE;
  }
  if (security.dot11CipherAlgorithm < 0 || security.dot11CipherAlgorithm > 0x101) {
    ZTRACE(TRACE_FAILURE, "ND: WlanQueryInterface: Invalid dot11CipherAlgorithm: 0x%x",
           static_cast<unsigned>(security.dot11CipherAlgorithm));
    return plat::ERROR_GEN_FAILURE;
  }
  plat::DOT11_SSID& ssid = connection.wlanAssociationAttributes.dot11Ssid;
  if (ssid.uSSIDLength > plat::DOT11_SSID_MAX_LENGTH) {
    // Never a copy length past the 32 bytes the record holds.
    ZTRACE(TRACE_ANOMALY, "ND: WlanQueryInterface: SSID length %u clamped to 32",
           static_cast<unsigned>(ssid.uSSIDLength));
    ssid.uSSIDLength = plat::DOT11_SSID_MAX_LENGTH;
  }
  return 0;
}

}  // namespace

plat::DWORD CWlanApi::CurrentConnection(CNetDetectProfile& record) {
  CWlanMemory data;
  plat::DWORD size = 0;
  plat::DWORD result =
      plat::WlanQueryInterface(m_hClient.Get(), &m_interfaceGuid, plat::wlan_intf_opcode_current_connection, nullptr,
                               &size, data.Put(), nullptr);
  // Being disconnected is an ordinary state: it is traced as progress and its code is passed on,
  // so the caller can tell it from a failure.
  if (result == plat::ERROR_INVALID_STATE) {
    ZTRACE(TRACE_PROGRESS, "ND: WlanQueryInterface is disconnected");
    return result;
  }
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: WlanQueryInterface failed:0x%x", static_cast<unsigned>(result));
    return result;
  }
  // A block smaller than the record is no data either: nothing is read past what was given.
  if (data.Get() == nullptr || size < sizeof(plat::WLAN_CONNECTION_ATTRIBUTES)) {
    ZTRACE(TRACE_FAILURE, "ND: WlanQueryInterface returned NO DATA");
    return plat::ERROR_GEN_FAILURE;
  }
  // Works on a local copy because the check may shorten the SSID; the service's block stays as
  // delivered.
  plat::WLAN_CONNECTION_ATTRIBUTES connection;
  std::memcpy(&connection, data.Get(), sizeof connection);
  if (const plat::DWORD checked = CheckConnectionAttributes(connection); checked != 0) return checked;
  const plat::WLAN_SECURITY_ATTRIBUTES& security = connection.wlanSecurityAttributes;
  const plat::DOT11_SSID& ssid = connection.wlanAssociationAttributes.dot11Ssid;

  plat::FILETIME now{};
  plat::GetSystemTimeAsFileTime(&now);

  plat::ULONG channel = 0;
  result = ChannelConnected(channel);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: ChannelConnected failed: 0x%x", static_cast<unsigned>(result));
    return result;
  }
  // A successful query can still yield channel 0, which would make a useless hint, so the capture
  // fails instead.
  if (channel == 0) {
    ZTRACE(TRACE_FAILURE, "ND: !channelConnected.uChannelNumber");
    return plat::ERROR_GEN_FAILURE;
  }

  // The band is optional: when it cannot be determined it is 0 and the record is still produced.
  const plat::DWORD band = BandOf(connection);
  // The hint list holds one entry, the reserved word 0 followed by the channel. No profile name is
  // known at this point, so the type is 1 and the rank 0.
  record = CNetDetectProfile(ssid, NormalizeDot11Auth(security.dot11AuthAlgorithm),
                             NormalizeDot11Cipher(security.dot11CipherAlgorithm), now, ChannelHintList{{0, channel}},
                             band, nullptr, 1, 0);
  return 0;
}

// Writes the channel on success alone; the size is checked first so that the copy stays inside the
// returned block.
plat::DWORD CWlanApi::ChannelConnected(plat::ULONG& channel) {
  CWlanMemory data;
  plat::DWORD size = 0;
  plat::DWORD result = plat::WlanQueryInterface(
      m_hClient.Get(), &m_interfaceGuid, plat::wlan_intf_opcode_channel_number, nullptr, &size, data.Put(), nullptr);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: ChannelConnected failed:0x%x", static_cast<unsigned>(result));
    return result;
  }
  if (data.Get() == nullptr || size < sizeof(plat::ULONG)) {
    ZTRACE(TRACE_FAILURE, "ND: ChannelConnected pData is NULL");
    return plat::ERROR_GEN_FAILURE;
  }
  std::memcpy(&channel, data.Get(), sizeof channel);
  return 0;
}

// One SSID may be served by several access points on different bands, so the SSID alone does not
// settle the band. The entry whose BSSID equals that of the current association decides; a failed
// query or no match gives 0.
plat::DWORD CWlanApi::BandOf(const plat::WLAN_CONNECTION_ATTRIBUTES& connection) {
  const plat::WLAN_ASSOCIATION_ATTRIBUTES& association = connection.wlanAssociationAttributes;
  CScopedWlanMemory<plat::WLAN_BSS_LIST> bssList;
  // The service filters the list by this flag together with the SSID, so it has to agree with the
  // connection's own cipher.
  const plat::BOOL secured =
      connection.wlanSecurityAttributes.dot11CipherAlgorithm != plat::DOT11_CIPHER_ALGO_NONE ? 1 : 0;
  plat::DWORD result =
      plat::WlanGetNetworkBssList(m_hClient.Get(), &m_interfaceGuid, &association.dot11Ssid,
                                  plat::dot11_BSS_type_infrastructure, secured, nullptr, bssList.Put());
  if (result != 0) {
    ZTRACE(TRACE_ANOMALY, "ND: WlanGetNetworkBssList failed:0x%x", static_cast<unsigned>(result));
    return 0;
  }
  if (!bssList) {
    ZTRACE(TRACE_FAILURE, "ND: pWlanBssList is NULL");
    return 0;
  }
  const plat::WLAN_BSS_LIST* list = bssList.Get();
  // The count comes from outside: never past the block's own size.
  std::size_t count = list->dwNumberOfItems;
  const std::size_t header = offsetof(plat::WLAN_BSS_LIST, wlanBssEntries);
  // Comparing with the header size first prevents the unsigned subtraction from wrapping. A block
  // with room for two entries but a count of five is read for two.
  const std::size_t room = list->dwTotalSize > header ? (list->dwTotalSize - header) / sizeof(plat::WLAN_BSS_ENTRY) : 0;
  if (count > room) count = room;
  plat::DWORD band = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const plat::WLAN_BSS_ENTRY& entry = list->wlanBssEntries[i];
    if (std::memcmp(entry.dot11Bssid, association.dot11Bssid, sizeof(plat::DOT11_MAC_ADDRESS)) == 0) {
      band = BandOfFrequency(entry.ulChCenterFrequency);
      break;
    }
  }
  return band;
}

}  // namespace zoro
