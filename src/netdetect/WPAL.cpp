// The capability sets: every profile of the profile manager's preferred lists as a network
// record, numbered in preferred-list order, and among them those that may be connected
// automatically.
#include <cstring>

#include "core/OperatingMode.h"
#include "core/ServiceRequests.h"
#include "netdetect/NetDetect.h"
#include "runtime/Owners.h"
#include "runtime/Trace.h"
#include "settings/ZoroITSettings.h"
#include "vendorapi/ListOwners.h"
#include "vendorapi/ProfMgrSession.h"
#include "vendorapi/Quormalib.h"

namespace zoro {

namespace {

using vendor::PreferredEntry;
using vendor::ProfileRecord;

// Order matters here: ranks rise across the lists in this sequence, and inserting into a set keeps
// the record already there. A network found in list 16 and again in list 1 therefore stays with
// kind 16 and its earlier, lower rank.
constexpr plat::DWORD kListKinds[] = {16, 2, 4, 1};
constexpr std::size_t kProfileBandOffset = 3648;
constexpr std::uint32_t kNothingToReturn = 0x8004329f;
// Printed beside the real result in the failure trace; no branch compares against it.
constexpr std::uint32_t kListFailureConstant = 0x80043298;

// Decides whether an entry may enter the automatic set; the total set takes entries without this
// test.
bool IsEligible(const PreferredEntry& entry) {
  return entry.U32(PreferredEntry::kMustBeNonZero) != 0 && entry.U32(PreferredEntry::kMustBeZero) == 0;
}

void TraceNotAdded(const char* setName, plat::DWORD kind, const CNetDetectProfile& record) {
  ZTRACE(TRACE_PROGRESS, setName, static_cast<int>(kind), static_cast<unsigned>(record.timestamp.dwHighDateTime),
         static_cast<unsigned>(record.timestamp.dwLowDateTime), SsidText(record.ssid).c_str(),
         static_cast<int>(record.ssid.uSSIDLength), static_cast<unsigned>(record.authAlgorithm),
         static_cast<unsigned>(record.cipherAlgorithm));
}

// False when a failed call kept the pass from adding the list's profiles.
bool RunPass(plat::DWORD kind, CNetDetectProfileSet& autoSet, CNetDetectProfileSet& totalSet)
    REQUIRES(NetDetectLock()) {
  ZFUNC_SCOPE("CWPAL::BuildAutoConnectCapabilitySet");
  vendor::CProfMgrSession session;
  if (!session.IsOpen()) {
    ZTRACE(TRACE_ANOMALY, "ND: WifiCmdInitProfMgr FAILED:0x%x", static_cast<unsigned>(session.OpenStatus()));
    return false;
  }
  bool read = true;
  ZTRACE(TRACE_PROGRESS, "ND: BuildAutoConnectCapabilitySet():WifiGetPreferredProfileList");
  CScopedProfileList list;
  const vendor::RequestHeader listHeader = vendor::MakeHeader(4);
  const std::uint32_t result = vendor::WifiGetPreferredProfileList(&listHeader, list.Put(), kind);
  if (result == kNothingToReturn) {
  } else if (!list) {
    ZTRACE(TRACE_FAILURE, "ND: pPPUserList is NULL");
    read = false;
  } else if (result != vendor::kProfMgrSuccess) {
    ZTRACE(TRACE_FAILURE, "ND: WifiGetPreferredProfileList FAILED(%u):0x%x(%x)", static_cast<unsigned>(kind),
           static_cast<unsigned>(result), static_cast<unsigned>(kListFailureConstant));
    read = false;
  } else {
    NetDetectState& nd = ND();
    const vendor::ListView<PreferredEntry> entries(list.Get());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const PreferredEntry entry = entries.at(i);
      // The SSID text, at most 32 bytes, whether or not a NUL ends it.
      const auto* ssidBytes = entry.data() + PreferredEntry::kSsid;
      const std::size_t ssidLength = strnlen(reinterpret_cast<const char*>(ssidBytes), plat::DOT11_SSID_MAX_LENGTH);
      const plat::DOT11_SSID ssid = MakeSsid(ssidBytes, ssidLength);

      plat::DWORD band = 0;
      const bool eligible = IsEligible(entry);
      const std::string name = entry.Text(PreferredEntry::kName, PreferredEntry::kNameSize);
      if (eligible) {
        ZTRACE(TRACE_PROGRESS, "ND: BuildAutoConnectCapabilitySet():WifiGetProfile");
        ProfileRecord profile;
        const vendor::RequestHeader header = vendor::MakeHeader(ProfileRecord::kSize);
        if (vendor::WifiGetProfile(name.c_str(), &header, &profile, 0, kind) == vendor::kProfMgrSuccess) {
          band = profile.U32(kProfileBandOffset);
        }
        profile.Wipe();
      }
      const plat::DWORD rank = ++nd.s_dwRankCounter;
      const CNetDetectProfile record(ssid, MapProfileAuthentication(entry.U32(PreferredEntry::kAuthentication)),
                                     MapProfileEncryption(entry.U32(PreferredEntry::kEncryption)), plat::FILETIME{0, 0},
                                     ChannelHintList{}, band, name.c_str(), kind, rank);
      if (eligible && !autoSet.insert(record).second) {
        TraceNotAdded("ND: Not added to auto capability set:(%d):(%u,%u)%s(%d):(0x%x,0x%x)", kind, record);
      }
      if (!totalSet.insert(record).second) {
        TraceNotAdded("ND: Not added to total capability set:(%d):(%u,%u)%s(%d):(0x%x,0x%x)", kind, record);
      }
    }
  }
  list.Reset();
  ZTRACE(TRACE_PROGRESS, "ND: BuildAutoConnectCapabilitySet():WifiCmdUnInitProfMgr");
  session.Close();
  return read;
}

}  // namespace

plat::DWORD CWPAL::BuildAutoConnectCapabilitySet(CNetDetectProfileSet& autoSet, CNetDetectProfileSet& totalSet,
                                                 plat::DWORD* pdwFailedKinds) {
  CNetDetectLockScope lock;
  if (pdwFailedKinds != nullptr) *pdwFailedKinds = 0;
  if (IsSolvane7Mode() != 0) {
    CITSettings* settings = GetITSettings();
    if (settings != nullptr && settings->m_dwAutoConnect.load() != 0) return kCapabilityBuildSkipped;
  }
  ND().s_dwRankCounter = 0;
  plat::DWORD failedKinds = 0;
  for (plat::DWORD kind : kListKinds) {
    // A stop does not wait for the kinds still to come: they count as not read, so nothing
    // is taken for gone because of them.
    if (ServiceStopRequested() || !RunPass(kind, autoSet, totalSet)) failedKinds |= kind;
  }
  if (pdwFailedKinds != nullptr) *pdwFailedKinds = failedKinds;
  return failedKinds == 0 ? 0 : plat::ERROR_GEN_FAILURE;
}

}  // namespace zoro
