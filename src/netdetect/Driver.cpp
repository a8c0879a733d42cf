// The adapter's short list of known networks for NetDetect and Zozozuv Erivoru: the
// auto-connect profiles the user has really been connected to, the ten most recent of them
// in preferred-list order, stored under "NetDetectDriverContent" and programmed into the
// adapter only when it changed.
#include <algorithm>
#include <string>
#include <vector>

#include "core/WlanAdapter.h"
#include "netdetect/NetDetect.h"
#include "runtime/RegApi.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "vendorapi/KestoApi.h"

namespace zoro {

namespace {

constexpr std::size_t kMaxDriverEntries = 10;

bool SameDriverList(const std::vector<CNetDetectProfile>& a, const std::vector<CNetDetectProfile>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), IsSameDriverEntry);
}

// The history pruned to the networks that still have a profile; runs as the logged-on user.
// Only a complete picture of the profiles says that a network has none, and only the history
// read from this user's hive may be written back there: otherwise the history stays as it is.
void PruneHistory(NetDetectState& nd, const CNetDetectProfileSet& totalSet, plat::DWORD built)
    REQUIRES(NetDetectLock()) {
  if (built != 0 || ConnectionHistoryMatchesHive(1) == 0) return;
  CNetDetectProfileSet kept;
  std::set_intersection(nd.s_connectionHistory.begin(), nd.s_connectionHistory.end(), totalSet.begin(), totalSet.end(),
                        std::inserter(kept, kept.end()));
  if (kept.size() < nd.s_connectionHistory.size()) {
    nd.s_connectionHistory = std::move(kept);
    (void)WriteConnectionHistoryIntoRegistry();
  }
}

// The auto capability set after a build. A pass that failed says nothing about its list: its
// profiles keep the records of the last build that read them.
CNetDetectProfileSet MergeAutoSet(CNetDetectProfileSet built, const CNetDetectProfileSet& previous,
                                  plat::DWORD failedKinds) {
  if (failedKinds == 0) return built;
  for (const CNetDetectProfile& record : previous) {
    if ((record.dwProfileType & failedKinds) != 0) built.insert(record);
  }
  return built;
}

// The driver list: the auto-connect networks found in the history, with the history's
// timestamps, bands and channels; the ten most recent, in rank order.
std::vector<CNetDetectProfile> BuildDriverList(const NetDetectState& nd, const CNetDetectProfileSet& autoSet)
    REQUIRES(NetDetectLock()) {
  std::vector<CNetDetectProfile> selection;
  const CNetDetectProfileSet& history = nd.s_connectionHistory;
  // Both sets are in the same order: one walk finds every common network.
  auto h = history.begin();
  for (const CNetDetectProfile& record : autoSet) {
    while (h != history.end() && *h < record) ++h;
    if (h == history.end()) break;
    if (record < *h) continue;
    CNetDetectProfile selected = record;
    selected.timestamp = h->timestamp;
    if (selected.dwBandType == 0 || selected.dwBandType == 3) selected.dwBandType = h->dwBandType;
    selected.channelHints = h->channelHints;
    selection.push_back(std::move(selected));
  }

  std::stable_sort(selection.begin(), selection.end(), [](const CNetDetectProfile& a, const CNetDetectProfile& b) {
    return a.Timestamp64() > b.Timestamp64();
  });
  if (selection.size() > kMaxDriverEntries) selection.resize(kMaxDriverEntries);
  std::stable_sort(selection.begin(), selection.end(),
                   [](const CNetDetectProfile& a, const CNetDetectProfile& b) { return a.m_dwRank < b.m_dwRank; });
  for (CNetDetectProfile& record : selection) {
    record.timestamp = plat::FILETIME{0, 0};
    record.m_dwRank = 0;
  }
  return selection;
}

// The new list is stored beside the old one before the old one goes (WriteIntoRegistry): a
// write cut short leaves whole records of both. 0, or the write's error.
plat::DWORD WriteDriverListIntoRegistry(const std::vector<CNetDetectProfile>& driverList) {
  plat::LONG trimmed = 0;
  const plat::LONG written = WriteIntoRegistry(driverList, kNetDetectDriverContentKey, 0, &trimmed);
  if (trimmed != 0 && trimmed != static_cast<plat::LONG>(plat::ERROR_FILE_NOT_FOUND)) {
    ZTRACE(TRACE_ANOMALY, "ND: DeleteFromRegistry FAILED");
    // Entries of the older list are still in the key: the adapter would take them too.
    if (written == 0) return static_cast<plat::DWORD>(trimmed);
  }
  if (written == 0) return 0;
  ZTRACE(TRACE_FAILURE, "ND: WriteIntoRegistry FAILED");
  return static_cast<plat::DWORD>(written);
}

}  // namespace

plat::DWORD CDriver::UpdateProfilesInDriver(plat::BOOL bRebuild) {
  ZFUNC_SCOPE("CDriver::UpdateProfilesInDriver");
  ZTRACE(TRACE_PROGRESS, "ND: UpdateProfilesInDriver():%d", static_cast<int>(GetActiveSessionId()));
  ZTRACE(TRACE_PROGRESS, "ND: UpdateProfilesInDriver():Entering lock");
  CNetDetectLockScope lock;
  NetDetectState& nd = ND();
  CNetDetectProfileSet autoSet, totalSet;

  if (bRebuild != 0) {
    const bool impersonate = GetActiveSessionId() != 0;
    CImpersonationScope asUser(impersonate);
    if (impersonate && asUser.Impersonated() == 0) {
      ZTRACE(TRACE_FAILURE, "ND: Failed to impersonate logon user");
      return plat::ERROR_GEN_FAILURE;
    }
    ZTRACE(TRACE_PROGRESS, "ND: UpdateProfilesInDriver():Entering BuildAutoConnectCapabilitySet");
    plat::DWORD failedKinds = 0;
    const plat::DWORD built = CWPAL::BuildAutoConnectCapabilitySet(autoSet, totalSet, &failedKinds);
    PruneHistory(nd, totalSet, built);
    if ((nd.s_dwOptions & 1u) != 0) {
      std::vector<CNetDetectProfile> records(autoSet.begin(), autoSet.end());
      (void)WriteIntoRegistry(SortedByTimestamp(std::move(records)), kAutoConnectCapabilityKey, 1);
    }
    nd.s_autoCapabilitySet = MergeAutoSet(std::move(autoSet), nd.s_autoCapabilitySet, failedKinds);
  }

  autoSet = nd.s_autoCapabilitySet;
  if (nd.s_currentConnectionRecord.ssid.uSSIDLength != 0 && autoSet.insert(nd.s_currentConnectionRecord).second) {
    ZTRACE(TRACE_PROGRESS, "ND: Current connection added");
  }
  std::vector<CNetDetectProfile> driverList = BuildDriverList(nd, autoSet);

  const plat::DWORD result = WriteDriverListIntoRegistry(driverList);
  if (result != 0) {
    // The adapter reads its list from the key: one not written whole is not given to it, and
    // nothing says it holds this list until a later update stores and programs it.
    nd.s_driverContentCache.clear();
    ZTRACE(TRACE_FAILURE, "ND: NetDetectDriverContent not stored; WriteNetDetectProfileListIntoDriver SKIPPED");
    return result;
  }

  if (SameDriverList(driverList, nd.s_driverContentCache)) {
    nd.s_driverContentCache = std::move(driverList);
    ZTRACE(TRACE_PROGRESS, "ND: ND profile list unchanged; WriteNetDetectProfileListIntoDriver SKIPPED");
    return 0;
  }
  if (nd.s_bICEnabled.load() == 0) {
    ZTRACE(TRACE_PROGRESS, "ND: UpdateProfilesInDriver(): !s_bICEnabled");
    return 1;
  }
  if (nd.s_bICIndicationPending.load() != 0) {
    ZTRACE(TRACE_PROGRESS, "IC: UpdateProfilesInDriver(): s_bICIndicationPending");
    return 1;
  }
  ZTRACE(TRACE_PROGRESS, "ND: UpdateProfilesInDriver():Entering WriteNetDetectProfileListIntoDriver");
  const plat::DWORD status = WriteNetDetectProfileListIntoDriver(driverList);
  if (status == 0) {
    ZTRACE(TRACE_PROGRESS, "ND: WriteNetDetectProfileListIntoDriver SUCCESS");
  } else {
    ZTRACE(TRACE_FAILURE, "ND: WriteNetDetectProfileListIntoDriver FAILED:0x%x", static_cast<unsigned>(status));
  }
  return result;
}

plat::DWORD CDriver::WriteNetDetectProfileListIntoDriver(const std::vector<CNetDetectProfile>& driverList) {
  CNetDetectLockScope lock;
  NetDetectState& nd = ND();
  std::uint32_t adapterId = 0;
  if (!CurrentAdapterId(&adapterId)) {
    ZTRACE(TRACE_FAILURE, "ND: WriteNetDetectProfileListIntoDriver Cannot get hAdapter");
    return plat::ERROR_GEN_FAILURE;
  }
  const std::uint32_t programmed = vendor::WifiSetICProfileList(adapterId, 0);
  if (programmed != 0) {
    // The next update programs the adapter again, even with the same list.
    nd.s_driverContentCache.clear();
    ZTRACE(TRACE_FAILURE, "ND: WifiSetICProfileList FAILED:0x%x", static_cast<unsigned>(programmed));
    return plat::ERROR_GEN_FAILURE;
  }
  nd.s_driverContentCache = driverList;
  return 0;
}

plat::DWORD CDriver::ClearDriverContentCache() {
  ZTRACE(TRACE_PROGRESS, "ND: ClearDriverContentCache");
  CNetDetectLockScope lock;
  ND().s_driverContentCache.clear();
  (void)DeleteFromRegistry(kNetDetectDriverContentKey, 0);
  return 0;
}

plat::DWORD CDriver::ReadNetDetectSettings() {
  const std::string path = std::string(kNetDetectRootKey) + "\\" + kNetDetectSettingsKey;
  CRegApi key;
  plat::LONG result = key.OpenKey(plat::HKEY_LOCAL_MACHINE, path.c_str(), plat::KEY_READ);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: OpenKey FAILED:%s:%d", path.c_str(), static_cast<int>(result));
    return static_cast<plat::DWORD>(result);
  }
  CNetDetectLockScope lock;
  NetDetectState& nd = ND();
  plat::DWORD value = 0;
  result = key.QueryValue("dwOptions", value);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: read OPTIONS FAILED");
    return static_cast<plat::DWORD>(result);
  }
  nd.s_dwOptions = value;
  result = key.QueryValue("ICIPendingTimerLength", value);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: read ICI_PENDING_TIMER_LENGTH FAILED");
    return static_cast<plat::DWORD>(result);
  }
  nd.s_dwICIPendingTimerLength = value;
  return 0;
}

}  // namespace zoro
