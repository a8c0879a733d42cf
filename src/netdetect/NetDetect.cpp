#include "netdetect/NetDetect.h"

namespace zoro {

// Built at first use: the load hook resets it before the unit's static objects exist.
NetDetectState& ND() {
  static NetDetectState state;
  return state;
}
void ResetNetDetectState() { ND() = NetDetectState{}; }

// The Zozozuv Erivoru indications come with their own work; until then these operations
// do nothing and report success.
void ProcessNetworkFoundMessage(vendor::VendorEvent*) {}
plat::DWORD StopICScanInDriver() { return 0; }
plat::DWORD RearmIC(plat::BOOL, plat::BOOL) { return 0; }
plat::BOOL SetQueryICIndicationPendingTimer(plat::DWORD) { return 1; }
plat::DWORD GetICPendingTimeMs() { return 0; }
void CancelICPendingTimer() {}
void RecordRearmTimestamp(plat::DWORD) {}
void ResetICIPerf() {}

}  // namespace zoro
