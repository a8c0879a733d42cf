#include "autoapply/Util/Win7ProfileHelper.h"

#include "runtime/Trace.h"
#include "service/vendorapi/KestoApi.h"

namespace zoro {

plat::DWORD ApplyProfile(plat::DWORD adapterId, const vendor::RequestHeader& header,
                         const vendor::ProfileRecord& record) {
  plat::DWORD result = vendor::WiFiCmdApplyProfile(adapterId, &header, &record, 0xFFFFFFFFu, nullptr, nullptr);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "WiFiCmdApplyProfile failed with error %08x", result);
  } else {
    ZTRACE(TRACE_PROGRESS, "WiFiCmdApplyProfile succeeded");
  }
  return result;
}

plat::DWORD ApplyACMProfile(plat::DWORD adapterId, const char* name, plat::DWORD type) {
  if (name == nullptr) return vendor::kNoAdapter;
  plat::DWORD result = vendor::WifiCmdApplyProfileIC(adapterId, name, type);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "WifiCmdApplyProfileIC failed with error 0x%08x", result);
  } else {
    ZTRACE(TRACE_PROGRESS, "WifiCmdApplyProfileIC succeeded");
  }
  return result;
}

}  // namespace zoro
