/*
 * Runs one automatic-connection pass for the current WLAN adapter. InitiateAutoConnection checks
 * that the adapter is ready, fills the thread object's m_candidates from the preferred profile
 * lists, requests an active scan for hidden networks and rebuilds the adapter's m_scanCache. It
 * then tries the last applied profile, and unless that brings the link up, MatchFound walks the
 * candidates in order and applies the first one that fits a scanned network. The order of the
 * steps matters, because matching reads only those two stores and does not ask the adapter for
 * networks itself.
 */
#include "autoapply/AutoConnection.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "core/AdapterLock.h"
#include "core/WlanAdapter.h"
#include "runtime/Owners.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "settings/ZoroITSettings.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/ListOwners.h"
#include "vendorapi/Lumbrix.h"
#include "vendorapi/ProfMgrSession.h"
#include "vendorapi/Quormalib.h"

namespace zoro {

namespace {

using vendor::PreferredEntry;
using vendor::ProfileRecord;
using vendor::ScanEntry;

constexpr plat::DWORD kAssociationReady = 2;
// Values of the network-kind filter that WifiIsReadyForProfile fills in: 1 keeps both kinds, 3
// keeps kind 1 and 4 keeps kind 2.
constexpr plat::DWORD kFilterBothKinds = 1;
constexpr plat::DWORD kFilterKind1Only = 3;
constexpr plat::DWORD kFilterKind2Only = 4;
// Stands when WifiGetAdapterMode leaves its output untouched. Mode 6 takes network types 1 and 2
// but not 3.
constexpr plat::DWORD kDefaultAdapterMode = 6;
constexpr plat::DWORD kEncryptionNone = 1;

constexpr std::uint32_t kEventTypeRecord = 64;
constexpr std::uint32_t kAutoConnectEventId = 0x46BFC;

void WriteEventRecord(const char* text) {
  vendor::EvTraceString(TraceProvider(), kEventTypeRecord, kAutoConnectEventId, text, nullptr, nullptr, 0);
}

std::string ToUpper(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char above 0x7F can have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// "%02X%02X%02X%02X%02X%02X" of the scan entry's six BSSID bytes.
std::string BssidHex(const ScanEntry& scanEntry) {
  const std::uint8_t* b = scanEntry.data() + ScanEntry::kBssid;
  // Twelve hex digits and the terminating zero.
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

// Reads one preferred list of the suite database and appends its usable entries.
void ReadCandidateList(std::vector<PreferredEntry>& candidates, plat::DWORD kind, const CandidatePolicy& policy) {
  const vendor::RequestHeader header = vendor::MakeHeader(4);
  CScopedProfileList list;
  plat::DWORD result = vendor::WifiGetPreferredProfileList(&header, list.Put(), kind);
  // A list that cannot be read adds nothing, and the caller still goes on to the next kind.
  if (result == vendor::kProfMgrSuccess) AppendCandidates(candidates, list.Get(), kind, policy);
}

}  // namespace

// ---- rules ------------------------------------------------------------------------------

CandidatePolicy ReadCandidatePolicy() {
  CandidatePolicy policy;
  if (CITSettings* settings = GetITSettings()) {
    policy.dwPfConnectivity = settings->dwPfConnectivity;
    policy.dwSSOPolicy = settings->dwSSOPolicy;
    policy.dwITSetting210 = settings->dwITSetting210;
    policy.dwEAPTypesDisabled = settings->dwEAPTypesDisabled;
  }
  return policy;
}

// Group policy comes first in every case. With both settings non-zero the result is group policy,
// SSO; with only dwSSOPolicy set it is group policy, SSO, user; with dwSSOPolicy 0 it is group
// policy, user. Candidates are appended list by list, so this is also their order of trial.
std::vector<plat::DWORD> CandidateListKinds(const CandidatePolicy& policy) {
  std::vector<plat::DWORD> kinds{vendor::kTypeGroupPolicy};
  if (policy.dwPfConnectivity != 0 && policy.dwSSOPolicy != 0) {
    kinds.push_back(vendor::kTypeSso);  // user profiles are not tried under this policy
  } else {
    if (policy.dwSSOPolicy != 0) kinds.push_back(vendor::kTypeSso);
    kinds.push_back(vendor::kTypeUser);
  }
  return kinds;
}

bool IsEligibleForAutoConnect(const PreferredEntry& entry) {
  return !entry.Ssid().empty() && entry.U32(PreferredEntry::kMustBeNonZero) != 0 &&
         entry.U32(PreferredEntry::kMustBeZero) == 0;
}

// Bit k of dwEAPTypesDisabled bars EAP type k + 1: the value 0x04 has bit 2 set and so bars type
// 3. Types above 8 have no bit here, and an entry without 802.1X skips this test whatever its EAP
// type field holds.
plat::BOOL IsProfileAllowedByPolicy(const PreferredEntry& entry, const CandidatePolicy& policy) {
  const bool uses8021x = entry.U32(PreferredEntry::k8021x) != 0;
  const plat::DWORD eapType = entry.U32(PreferredEntry::kEapType);
  const plat::DWORD authentication = entry.U32(PreferredEntry::kAuthentication);
  if (uses8021x) {
    for (plat::DWORD k = 0; k < 8; ++k) {
      if ((policy.dwEAPTypesDisabled >> k & 1u) != 0 && eapType == k + 1) return 0;
    }
  }
  // The value 2 bars authentication 3 and 5 outright, but 1 and 2 only together with 802.1X, so
  // authentication 1 without 802.1X still passes.
  if (policy.dwITSetting210 == 2) {
    if (authentication == 3 || authentication == 5) return 0;
    if (uses8021x && (authentication == 1 || authentication == 2)) return 0;
  }
  return 1;
}

// Reads the settings on each call. A loop over entries should read the policy once and use the
// other overload, as the candidate list does.
plat::BOOL IsProfileAllowedByPolicy(const PreferredEntry& entry) {
  return IsProfileAllowedByPolicy(entry, ReadCandidatePolicy());
}

void AppendCandidates(std::vector<PreferredEntry>& candidates, const void* list, plat::DWORD kind,
                      const CandidatePolicy& policy) {
  vendor::ListView<PreferredEntry> entries(list);
  // In this mode the first entry alone decides: if it is not eligible, nothing is added and the
  // later entries are not looked at.
  const bool singleSso = kind == vendor::kTypeSso && policy.dwPfConnectivity == 2 && policy.dwSSOPolicy != 0;
  if (singleSso) {
    // Only the first single-sign-on profile, and without the EAP policy test.
    if (!entries.empty() && IsEligibleForAutoConnect(entries.at(0))) candidates.push_back(entries.at(0));
    return;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PreferredEntry entry = entries.at(i);
    // Entries of another type in the group-policy list are dropped. The test is for equality, so a
    // type value that carries further bits is dropped too.
    if (kind == vendor::kTypeGroupPolicy && entry.U32(PreferredEntry::kProfileType) != vendor::kTypeGroupPolicy) {
      continue;
    }
    if (IsEligibleForAutoConnect(entry) && IsProfileAllowedByPolicy(entry, policy)) candidates.push_back(entry);
  }
}

// Modes 4 and 8 take all three network types, while mode 5 takes types 2 and 3 only. A type
// outside 1 to 3 suits no mode, so such a network can never match a candidate.
bool NetworkTypeSuitsAdapterMode(plat::DWORD networkType, plat::DWORD adapterMode) {
  switch (networkType) {
    case 1:
      return adapterMode == 1 || adapterMode == 4 || adapterMode == 6 || adapterMode == 7 || adapterMode == 8;
    case 2:
      return adapterMode == 2 || (adapterMode >= 4 && adapterMode <= 8);
    case 3:
      return (adapterMode >= 2 && adapterMode <= 5) || adapterMode == 8;
    default:
      return false;
  }
}

bool FilterKeepsScanEntry(const ScanEntry& scanEntry, plat::DWORD filter) {
  const plat::DWORD kind = scanEntry.U32(ScanEntry::kNetworkKind);
  switch (filter) {
    case kFilterBothKinds:
      return true;
    case kFilterKind1Only:
      return kind == 1;
    case kFilterKind2Only:
      return kind == 2;
    // An unknown filter, including the 0 that RefreshScanList starts with, keeps nothing and so
    // leaves the scan cache empty.
    default:
      return false;
  }
}

// The kind is refused only when the filter asks for the other one, so a record whose kind is
// neither 1 nor 2 gets past the filter, unlike in KeepSameNetworkKind. The blocked field counts
// only when it is exactly 1, the allowed field with any non-zero value.
bool IsLastProfileUsable(const ProfileRecord& record, plat::DWORD filter) {
  const plat::DWORD kind = record.U32(ProfileRecord::kNetworkKind);
  if (kind == 1 && filter == kFilterKind2Only) return false;
  if (kind == 2 && filter == kFilterKind1Only) return false;
  if (record.U32(ProfileRecord::kAutoConnectBlocked) == 1) return false;
  return record.U32(ProfileRecord::kAutoConnectAllowed) != 0;
}

// Besides the name, fills just the fields that FindScannedNetwork and SecurityMatches read. The
// network kind is not copied, so the result does not suit KeepSameNetworkKind; IsLastProfileUsable
// checks the kind on the record instead.
PreferredEntry CandidateFromProfile(const ProfileRecord& record) {
  PreferredEntry entry;
  entry.SetText(PreferredEntry::kName, PreferredEntry::kNameSize, record.Name());
  entry.SetText(PreferredEntry::kSsid, PreferredEntry::kSsidSize, record.Ssid());
  entry.SetText(PreferredEntry::kBssid, PreferredEntry::kBssidSize, record.BssidText());
  entry.SetU32(PreferredEntry::kEncryption, record.U32(ProfileRecord::kEncryption));
  entry.SetU32(PreferredEntry::kAuthentication, record.U32(ProfileRecord::kAuthentication));
  return entry;
}

// Tests privacy, authentication and cipher in turn, and the first mismatch ends the comparison.
// Authentication and encryption values without a case below make no demand on the capability bits.
plat::BOOL SecurityMatches(const PreferredEntry& candidate, const ScanEntry& scanEntry) {
  const plat::DWORD encryption = candidate.U32(PreferredEntry::kEncryption);
  const plat::DWORD authentication = candidate.U32(PreferredEntry::kAuthentication);
  const bool open = scanEntry.U32(ScanEntry::kPrivacy) == 0;
  // An open network fits only encryption 1, and a protected network fits only the other values.
  if (open != (encryption == kEncryptionNone)) return 0;

  const plat::DWORD authCaps = scanEntry.U32(ScanEntry::kAuthCaps);
  plat::DWORD neededAuth = 0;
  switch (authentication) {
    case 3:
      neededAuth = 0x02;
      break;
    case 4:
      neededAuth = 0x04;
      break;
    case 5:
      neededAuth = 0x20;
      break;
    case 6:
      neededAuth = 0x40;
      break;
    default:
      break;
  }
  // For authentication 5 the network must offer bit 0x20: authCaps 0x22 passes, 0x02 does not.
  if (neededAuth != 0 && (authCaps & neededAuth) == 0) return 0;

  const plat::DWORD cipherCaps = scanEntry.U32(ScanEntry::kCipherCaps);
  // A mask may hold two bits, and one of them is enough: encryption 4 accepts cipherCaps 0x02 or
  // 0x40, but not 0x20 alone.
  plat::DWORD anyCipher = 0;
  switch (encryption) {
    case 4:
      anyCipher = 0x40 | 0x02;
      break;
    case 5:
      anyCipher = 0x40 | 0x20;
      break;
    case 6:
      anyCipher = 0x04;
      break;
    case 7:
      anyCipher = 0x10;
      break;
    default:
      break;
  }
  if (anyCipher != 0 && (cipherCaps & anyCipher) == 0) return 0;
  return 1;
}

// Takes the first cache entry that passes all tests, without ranking several hits. The index is a
// position in m_scanCache and so holds only until the next RefreshScanList; it may be null and is
// written only on success.
plat::BOOL FindScannedNetwork(CWlanAdapter* pWlanAdapter, const PreferredEntry& candidate, plat::DWORD adapterMode,
                              plat::DWORD* index) {
  if (pWlanAdapter == nullptr) return 0;
  const std::string ssid = candidate.Ssid();
  // BssidHex writes upper-case digits, so the candidate's text has to be brought to the same case.
  const std::string bssid = ToUpper(candidate.BssidText());
  const std::vector<ScanEntry>& cache = pWlanAdapter->m_scanCache;
  for (std::size_t i = 0; i < cache.size(); ++i) {
    const ScanEntry& scanEntry = cache[i];
    if (!NetworkTypeSuitsAdapterMode(scanEntry.U32(ScanEntry::kNetworkType), adapterMode)) continue;
    if (ssid != scanEntry.Ssid()) continue;
    if (!SecurityMatches(candidate, scanEntry)) continue;
    // A candidate without a BSSID takes any access point with its SSID. Otherwise its text must
    // begin with the entry's 12 hex digits, and characters after them are ignored.
    if (!bssid.empty() && bssid.rfind(BssidHex(scanEntry), 0) != 0) continue;
    if (index != nullptr) *index = static_cast<plat::DWORD>(i);
    return 1;
  }
  return 0;
}

// Edits the list in place and tells whether anything is left. An entry stays when its kind is 1 or
// 2, equals the scanned kind and is not shut out by the filter: kind 2 against kind 2 is still
// dropped under filter 3.
plat::BOOL KeepSameNetworkKind(std::vector<PreferredEntry>& entries, const ScanEntry& scanEntry, plat::DWORD filter) {
  const plat::DWORD scanKind = scanEntry.U32(ScanEntry::kNetworkKind);
  std::erase_if(entries, [&](const PreferredEntry& entry) {
    const plat::DWORD kind = entry.U32(PreferredEntry::kNetworkKind);
    const bool keep = (kind == 1 && scanKind == 1 && filter != kFilterKind2Only) ||
                      (kind == 2 && scanKind == 2 && filter != kFilterKind1Only);
    return !keep;
  });
  return entries.empty() ? 0 : 1;
}

// ---- the pass ---------------------------------------------------------------------------

plat::DWORD RetrievePreferredProfileList(CAutoApplyThread* instance) {
  if (instance == nullptr) return 1;
  const CandidatePolicy policy = ReadCandidatePolicy();
  ZTRACE(TRACE_PROGRESS, "Retrieving preferred profile list!");
  // Cleared before anything can fail, so a session that does not open leaves an empty list and not
  // the candidates of the previous pass.
  instance->m_candidates.clear();

  // Declared outside the session's scope, so the session is destroyed first and the impersonation
  // is reverted after it.
  CUserImpersonationStep asUser;
  if (vendor::CProfMgrSession session; session.IsOpen()) {
    session.SelectStore(vendor::kStoreSuite);
    for (plat::DWORD kind : CandidateListKinds(policy)) {
      // Only traces: in this case CandidateListKinds has already left the user list out.
      if (kind == vendor::kTypeSso && policy.dwPfConnectivity != 0 && policy.dwSSOPolicy != 0) {
        ZTRACE(TRACE_PROGRESS, "Skipping user profiles for AutoApply: dwPfConnectivity %d", policy.dwPfConnectivity);
      }
      ReadCandidateList(instance->m_candidates, kind, policy);
    }
  }
  return 1;
}

// Gives 1 even without an adapter or after a failed request, because the pass goes on with the
// ordinary scan list either way.
plat::BOOL RequestActiveScan(const vendor::ActiveScanRequest& request) {
  CWlanAdapter* adapter = CurrentAdapter();
  if (adapter == nullptr || !adapter->HasRecord()) return 1;
  const vendor::RequestHeader header = vendor::MakeHeader(4);
  // Its contents are not needed: the list goes back at once.
  CScopedWifiMemory list;
  if (vendor::WifiGetActiveScanList(adapter->AdapterId(), &header, &request, list.Put()) != 0) {
    ZTRACE(TRACE_PROGRESS, "WifiGetActiveScanList - Failure");
  }
  return 1;
}

plat::DWORD RefreshScanList(CWlanAdapter* pWlanAdapter) {
  if (pWlanAdapter == nullptr || !pWlanAdapter->HasRecord()) return 0;
  const plat::DWORD adapterId = pWlanAdapter->AdapterId();
  plat::DWORD filter = 0;
  // Without a valid filter both kinds are kept, since a leftover 0 would drop every entry.
  if (vendor::WifiIsReadyForProfile(adapterId, &filter) != 0) filter = kFilterBothKinds;

  // Cleared before the query, so that after a failure no candidate can match a network from an
  // older scan.
  pWlanAdapter->m_scanCache.clear();
  const vendor::RequestHeader header = vendor::MakeHeader(4);
  CScopedWifiMemory list;
  if (vendor::WifiGetScanList(adapterId, &header, list.Put()) != 0) return 0;
  vendor::ListView<ScanEntry> entries(list.Get());
  ZTRACE(TRACE_PROGRESS, "Scanned networks found : %d\n", static_cast<plat::DWORD>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ScanEntry entry = entries.at(i);
    if (FilterKeepsScanEntry(entry, filter)) pWlanAdapter->m_scanCache.push_back(entry);
  }
  list.Reset();
  return static_cast<plat::DWORD>(pWlanAdapter->m_scanCache.size());
}

// Turns the vendor's 0 for success into 1. The record's contents count only when the result is 1.
plat::BOOL GetLastAppliedProfile(CAutoApplyThread* instance, CWlanAdapter* pWlanAdapter, ProfileRecord* record) {
  if (instance == nullptr || record == nullptr || pWlanAdapter == nullptr || !pWlanAdapter->HasRecord()) return 0;
  CUserImpersonationStep asUser;
  plat::DWORD result = vendor::WifiGetLastAppliedProfile(pWlanAdapter->AdapterId(), &instance->m_requestHeader, record);
  if (result == 0) {
    ZTRACE(TRACE_PROGRESS, "Last Profile applied was %s", record->Name().c_str());
  } else {
    ZTRACE(TRACE_FAILURE, "WifiGetLastAppliedProfile failed");
  }
  return result == 0 ? 1 : 0;
}

// Gives Aborted for unusable arguments, Failed when no candidate fits, and otherwise the outcome
// of ApplyAndWait.
ApplyResult MatchFound(CAutoApplyThread* instance, CWlanAdapter* pWlanAdapter, const std::string& lastName) {
  if (instance == nullptr || pWlanAdapter == nullptr || !pWlanAdapter->HasRecord()) return ApplyResult::Aborted;
  ZTRACE(TRACE_PROGRESS, "-----Entering MatchFound----");
  const plat::DWORD adapterId = pWlanAdapter->AdapterId();
  plat::DWORD filter = kFilterBothKinds;
  vendor::WifiIsReadyForProfile(adapterId, &filter);
  plat::DWORD adapterMode = kDefaultAdapterMode;
  vendor::WifiGetAdapterMode(adapterId, &adapterMode);

  ApplyResult result = ApplyResult::Failed;
  for (const PreferredEntry& candidate : instance->m_candidates) {
    const std::string name = candidate.Name();
    // ApplyLastProfile has already dealt with this profile in the same pass. When the last profile
    // was not usable, lastName is empty and no candidate is skipped.
    if (!lastName.empty() && lastName == name) {
      ZTRACE(TRACE_PROGRESS, "MatchFound: Profile [%s] is lastApplyProfile.", lastName.c_str());
      continue;
    }
    plat::DWORD index = 0;
    if (!FindScannedNetwork(pWlanAdapter, candidate, adapterMode, &index)) continue;
    // A list of one turns KeepSameNetworkKind into a yes-or-no test of this candidate against the
    // cache entry just found.
    std::vector<PreferredEntry> same{candidate};
    if (!KeepSameNetworkKind(same, pWlanAdapter->m_scanCache[index], filter)) continue;
    ZTRACE(TRACE_PROGRESS, "MatchFound: Found network for Profile [%s]", name.c_str());
    ZTRACE(TRACE_PROGRESS, "Profile %s is a good match.", candidate.Ssid().c_str());
    plat::DWORD status = 0;
    result = instance->ApplyAndWait(pWlanAdapter, name, candidate.U32(PreferredEntry::kProfileType), &status);
    break;  // one apply per search, whatever its outcome
  }
  ZTRACE(TRACE_PROGRESS, "-----Exiting MatchFound----");
  return result;
}

namespace {

// The adapter and its radio are on, and the adapter is ready for a profile.
bool AdapterReadyForPass(plat::DWORD adapterId) {
  // Both start at 0, so a query that leaves its output untouched counts as switched off.
  plat::DWORD adapterEnabled = 0;
  plat::DWORD radioEnabled = 0;
  vendor::WifiGetAdapterState(adapterId, &adapterEnabled);
  vendor::WifiGetRadioState(adapterId, &radioEnabled);
  // Asked only when the first query reports 1. It writes to the same variable, so its answer
  // replaces the first one and can still stop the pass.
  if (radioEnabled == 1) vendor::WifiGetRadioStateEx(adapterId, &radioEnabled);
  ZTRACE(TRACE_PROGRESS, "RadioEnabled %d, AdapterEnabled %d, SolvaneEnable %d", radioEnabled, adapterEnabled, 1);
  if (radioEnabled == 0 || adapterEnabled == 0) return false;

  plat::DWORD assocStatus = 0;
  vendor::WifiGetAssociationStatus(adapterId, &assocStatus);
  ZTRACE(TRACE_PROGRESS, "assocStatus %d, bReadyForProfile %d", assocStatus, 1);
  return assocStatus == kAssociationReady;
}

// An active scan for the hidden candidates, as many as one request holds.
void ScanForHiddenCandidates(const CAutoApplyThread& instance) {
  vendor::ActiveScanRequest request;
  for (const PreferredEntry& candidate : instance.m_candidates) {
    // Candidates are added in their order of trial, so when the request is full it is the later
    // hidden ones that are left out.
    if (request.Count() >= vendor::ActiveScanRequest::kMaxSsids) break;
    if (candidate.U32(PreferredEntry::kHidden) == 0) continue;
    const std::string ssid = candidate.Ssid();
    ZTRACE(TRACE_PROGRESS, "MatchFound -adding network for inclusion in active scan: %s ", ssid.c_str());
    request.Add(ssid);
  }
  if (request.Count() > 0) RequestActiveScan(request);
}

// Applies the last profile when its network is in the scan; Failed when it is not.
ApplyResult ApplyLastProfile(CAutoApplyThread* instance, CWlanAdapter* adapter, const ProfileRecord& last)
    REQUIRES(AdapterLock()) {
  const std::string lastName = last.Name();
  plat::DWORD adapterMode = kDefaultAdapterMode;
  vendor::WifiGetAdapterMode(adapter->AdapterId(), &adapterMode);
  const PreferredEntry candidate = CandidateFromProfile(last);
  plat::DWORD index = 0;
  if (!FindScannedNetwork(adapter, candidate, adapterMode, &index)) {
    ZTRACE(TRACE_PROGRESS, "Network not available - skipping last profile: %s", lastName.c_str());
    return ApplyResult::Failed;
  }
  ZTRACE(TRACE_PROGRESS, "Applying last profile: %s", lastName.c_str());
  WriteEventRecord("Applying last profile.");
  plat::DWORD status = 0;
  return instance->ApplyAndWait(adapter, lastName, last.U32(ProfileRecord::kProfileType), &status);
}

}  // namespace

void InitiateAutoConnection(CAutoApplyThread* instance) {
  ZTRACE(TRACE_PROGRESS, "InitiateAutoConnection -- Begin");
  CWlanAdapter* adapter = CurrentAdapter();
  if (instance == nullptr || adapter == nullptr || !adapter->HasRecord()) {
    ZTRACE(TRACE_PROGRESS, "Invalid parameter. pWlanAdapter %08x",
           static_cast<plat::DWORD>(reinterpret_cast<std::uintptr_t>(adapter)));
    return;
  }
  if (WTSGetSessionCount() == 0) {
    ZTRACE(TRACE_PROGRESS, "No active user logged on. InitiateAutoConnection -- End");
    return;
  }
  // Keeps an abort signalled before this pass from carrying over into it.
  if (instance->m_hAbortEvent) plat::ResetEvent(instance->m_hAbortEvent.Get());

  const plat::DWORD adapterId = adapter->AdapterId();
  if (!AdapterReadyForPass(adapterId)) return;

  plat::DWORD filter = kFilterBothKinds;
  if (vendor::WifiIsReadyForProfile(adapterId, &filter) != 0) filter = kFilterBothKinds;

  RetrievePreferredProfileList(instance);

  // Needs the candidates just read, and runs before RefreshScanList so that hidden networks the
  // active scan turns up can reach the cache.
  ScanForHiddenCandidates(*instance);

  RefreshScanList(adapter);

  ProfileRecord last;
  bool useLast = false;
  // A missing last profile does not end the pass: useLast stays false and the candidate search
  // still runs.
  if (!GetLastAppliedProfile(instance, adapter, &last)) {
    WriteEventRecord("Failed to get last profile!");
  } else {
    useLast = IsLastProfileUsable(last, filter);
  }

  // The state may have changed while the lists were read and the scan ran, so it is asked again
  // before any profile is applied.
  plat::DWORD assocStatus = 0;
  vendor::WifiGetAssociationStatus(adapterId, &assocStatus);
  ZTRACE(TRACE_PROGRESS, "Checking Again for Assoc Info: assocStatus %d, bReadyForProfile %d", assocStatus, 1);
  if (assocStatus != kAssociationReady) return;

  const std::string lastName = useLast ? last.Name() : std::string();
  const ApplyResult result = useLast ? ApplyLastProfile(instance, adapter, last) : ApplyResult::Failed;
  // The name was copied into lastName above, so the record is no longer needed once the search
  // starts.
  last.Wipe();
  if (result == ApplyResult::LinkUp) return;

  ZTRACE(TRACE_PROGRESS, "InitiateAutoConnection - Looking for a matching profile or stealth profile.");
  MatchFound(instance, adapter, lastName);
}

}  // namespace zoro
