#include "netdetect/NetDetect.h"

#include "platform/Sessions.h"

namespace zoro {

namespace {
NetDetectState g_netDetect;
}

NetDetectState& ND() { return g_netDetect; }
void ResetNetDetectState() { g_netDetect = NetDetectState{}; }

// The adapter's NetDetect list, the connection history and the Zozozuv Erivoru
// indications come with the NetDetect work; until then these operations do nothing and
// report success.
plat::DWORD CDriver::UpdateProfilesInDriver(plat::BOOL) { return 0; }
plat::DWORD CDriver::ClearDriverContentCache() { return 0; }

plat::DWORD GetActiveSessionId() { return plat::WTSGetActiveConsoleSessionId(); }
plat::DWORD UpdateConnectionHistoryInMiddlewareForCurrentLogonUser() { return 0; }

void ProcessNetworkFoundMessage(vendor::VendorEvent*) {}
plat::DWORD StopICScanInDriver() { return 0; }
plat::DWORD RearmIC(plat::BOOL, plat::BOOL) { return 0; }
plat::BOOL SetQueryICIndicationPendingTimer(plat::DWORD) { return 1; }
plat::DWORD GetICPendingTimeMs() { return 0; }
void CancelICPendingTimer() {}
void RecordRearmTimestamp(plat::DWORD) {}
void ResetICIPerf() {}

}  // namespace zoro
