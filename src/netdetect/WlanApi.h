// One capture's use of the native WLAN service: a client handle, the wireless interface to
// ask, and the query of that interface's current connection.
#pragma once

#include "netdetect/NetDetectProfile.h"
#include "platform/NativeWlan.h"
#include "runtime/Owners.h"

namespace zoro {

class CWlanApi {
 public:
  CWlanApi() = default;
  ~CWlanApi();
  CWlanApi(const CWlanApi&) = delete;
  CWlanApi& operator=(const CWlanApi&) = delete;

  // Opens the client handle and takes the first interface's GUID. Failures are traced and
  // leave the handle or the GUID zero: the connection query then fails in turn.
  void Open();
  void Close();
  // On 0 the record is replaced by the current connection.
  plat::DWORD CurrentConnection(CNetDetectProfile& record);

  CScopedWlanClient m_hClient;
  plat::GUID m_interfaceGuid{};

 private:
  plat::DWORD ChannelConnected(plat::ULONG& channel);
  plat::DWORD BandOf(const plat::WLAN_CONNECTION_ATTRIBUTES& connection);
};

}  // namespace zoro
