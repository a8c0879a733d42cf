#include "profilesync/ProfileStore.h"

#include "runtime/Trace.h"

namespace zoro {

ListRead ReadPreferredList(std::uint32_t kinds, CProfileList& list) {
  const vendor::RequestHeader header = vendor::MakeHeader(4);
  const std::uint32_t status = vendor::WifiGetPreferredProfileList(&header, list.Put(), kinds);
  if (status == vendor::kProfMgrSuccess && list) return ListRead::Read;
  list.Reset();
  // Success without a list counts as Empty too. The list is null for both Empty and Failed, so
  // only the result tells them apart.
  return status == vendor::kProfMgrNothing || status == vendor::kProfMgrSuccess ? ListRead::Empty : ListRead::Failed;
}

bool ReadProfileRecord(std::uint32_t store, const char* name, std::uint32_t type, vendor::ProfileRecord& record,
                       bool* opened) {
  record.Clear();
  CProfMgrSession session;
  if (opened != nullptr) *opened = session.IsOpen();
  // A failed selection would read the other store's profile of the same name.
  if (name == nullptr || !session.Select(store)) return false;
  const vendor::RequestHeader header = vendor::MakeHeader(vendor::ProfileRecord::kSize);
  if (vendor::WifiGetProfile(name, &header, &record, 0, type) == vendor::kProfMgrSuccess) return true;
  record.Clear();
  return false;
}

plat::DWORD DeleteFromNativeStore(const char* name, std::uint32_t type, bool traceFailure) {
  CProfMgrSession session;
  if (!session.IsOpen()) return 0;
  // A failed selection would delete the suite's copy instead.
  if (!session.Select(vendor::kStoreNative)) return 0;
  const std::uint32_t status = vendor::WifiCmdDeleteProfile(name, 0, type);
  if (status != vendor::kProfMgrSuccess && traceFailure)
    ZTRACE(TRACE_FAILURE, "WifiCmdDeleteProfile failed with %08x", status);
  return status;
}

}  // namespace zoro
