/*
 * Passes profiles to the vendor calls that apply them or write them to the native store, and
 * returns the vendor status so that callers can decide what follows.
 */
#include "autoapply/Util/Win7ProfileHelper.h"

#include "runtime/Trace.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/Quormalib.h"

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
  // A null name never reaches the vendor call; kNoAdapter is the one status here that does not
  // come from it.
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

namespace zoro {

// Selects the store, writes the record and tags it, each step only after the one before succeeded.
// A failed tag returns its error although the profile is already written, so an error does not
// mean that the store is unchanged.
plat::DWORD AddProfileToNativeStore(vendor::CProfMgrSession& session, const vendor::ProfileRecord& record) {
  const vendor::RequestHeader header = vendor::MakeHeader(vendor::ProfileRecord::kSize);
  const std::string name = record.Name();
  plat::DWORD status = session.SelectStore(vendor::kStoreNative);
  if (status == vendor::kProfMgrSuccess) {
    status = vendor::WifiSetProfile(&header, &record, 0, record.U32(vendor::ProfileRecord::kProfileType));
    if (status == vendor::kProfMgrSuccess) {
      // The size is passed explicitly because the marker contains zero bytes.
      status = vendor::WifiCmdSetMSProfileCustomUserData(name.c_str(), kSuiteMarker.data(), kSuiteMarkerSize);
      if (status != vendor::kProfMgrSuccess) {
        ZTRACE(TRACE_FAILURE, "WifiCmdSetMSProfileCustomUserData failed with %08x", status);
      }
    } else {
      ZTRACE(TRACE_FAILURE, "WifiSetProfile failed with %08x for profile %s", status, name.c_str());
    }
  }
  session.Close();
  return status;
}

}  // namespace zoro
