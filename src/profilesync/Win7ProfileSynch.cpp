#include "profilesync/Win7ProfileSynch.h"

#include <cstring>
#include <string>

#include "autoapply/Util/Win7ProfileHelper.h"
#include "core/AdapterLock.h"
#include "profilesync/EapProfileTransfer.h"
#include "profilesync/ProfileStore.h"
#include "runtime/Trace.h"

namespace zoro {

namespace {

// Any type with neither managed bit counts as a user profile, including one with other bits set.
bool IsUserType(std::uint32_t type) { return (type & (vendor::kTypeGroupPolicy | vendor::kTypeIt)) == 0; }

void RememberRemovedGpp(const std::string& name) {
  CAdapterLockScope lock;
  CProfileSynchPart* part = ModuleProfileSynch();
  if (part == nullptr) return;
  try {
    part->removedGpp.insert(name);
  } catch (...) {
    // Without room to remember it, the next synchronisation takes it for withdrawn.
  }
}

void ForgetRemovedGpp(const std::string& name) {
  CAdapterLockScope lock;
  if (CProfileSynchPart* part = ModuleProfileSynch(); part != nullptr) part->removedGpp.erase(name);
}

bool WasRemovedByUs(const std::string& name) {
  CAdapterLockScope lock;
  const CProfileSynchPart* part = ModuleProfileSynch();
  return part != nullptr && part->removedGpp.count(name) != 0;
}

}  // namespace

// Compares the native profile's custom user data with the suite's marker. Every failure answers 0,
// so a profile whose data cannot be read is handled as foreign: it is copied or refreshed, and not
// assumed to be the suite's own.
plat::BOOL CWin7ProfileSynch::IsSuiteMarkedProfile(const char* name) {
  CProfMgrSession session;
  if (!session.IsOpen() || name == nullptr) return 0;
  if (!session.Select(vendor::kStoreNative)) return 0;
  CProfileList data;
  std::uint32_t length = 0;
  if (vendor::WifiGetMSProfileCustomUserData(name, data.Put(), &length) != vendor::kProfMgrSuccess) {
    ZTRACE(TRACE_ANOMALY, "WifiGetMSProfileCustomUserData failed");
    return 0;
  }
  if (length == 0) {
    ZTRACE(TRACE_PROGRESS, "WifiGetMSProfileCustomUserData  len == 0");
    return 0;
  }
  // The length is compared first, so memcmp cannot run past a shorter buffer.
  return length == kSuiteMarkerSize && data.Get() != nullptr &&
                 std::memcmp(data.Get(), kSuiteMarker.data(), kSuiteMarkerSize) == 0
             ? 1
             : 0;
}

namespace {

// Brings one native profile into the suite database: a profile of the suite's own only has its
// EAP data refreshed; a foreign one is copied. False when a foreign profile could not be
// carried over, so that its only copy stays where it is.
enum class Carry { Kept, Carried, Removed };

Carry FromTransfer(plat::DWORD transfer) {
  if (transfer == kTransferCopied) return Carry::Carried;
  return transfer == kTransferRemoved ? Carry::Removed : Carry::Kept;
}

Carry CarryIntoSuiteDatabase(const std::string& name, std::uint32_t type, bool ours) {
  if (ours) {
    ZTRACE(TRACE_PROGRESS, "SynchPreferredProfileList --- Same CUD.");
    SynchEAPProfile(name.c_str(), type);
    return Carry::Carried;
  }
  ZTRACE(TRACE_PROGRESS, "Found a profile in ACM database for whom CUD is not Varnel CUD.");
  if (IsUserType(type)) {
    ZTRACE(TRACE_PROGRESS,
           "Found a user profile in ACM database for whom CUD is not Varnel CUD. Adding it in Solvane database.");
    return FromTransfer(TransferProfileInSolvaneDatabase(name.c_str(), type));
  }
  std::uint32_t find = 0;
  {
    CProfMgrSession session;
    if (!session.Select(vendor::kStoreSuite)) return Carry::Kept;
    find = vendor::WifiFindProfile(name.c_str(), type);
  }
  if (find == vendor::kProfileExists) {
    SynchEAPProfile(name.c_str(), type);
    ZTRACE(TRACE_PROGRESS, "Synching IT profile from ACM db to Solvane db.");
    return Carry::Carried;
  }
  ZTRACE(TRACE_PROGRESS, "Found a Interface profile in ACM database. Adding it in Solvane database.");
  return FromTransfer(TransferProfileInSolvaneDatabase(name.c_str(), type));
}

// The native store keeps only the current profile, and whatever could not be carried over.
// A profile the transfer already removed for the administrator's rules is not removed twice.
void RemoveFromNativeStoreUnlessNeeded(const std::string& name, std::uint32_t type, bool isCurrent, Carry carried) {
  if (isCurrent) {
    ZTRACE(TRACE_PROGRESS, "Skip removing profile which is current profile");
    return;
  }
  if (carried == Carry::Removed) return;
  if (carried == Carry::Kept) {
    ZTRACE(TRACE_ANOMALY, "Profile %s kept in ACM database: it could not be carried into Solvane database",
           name.c_str());
    return;
  }
  ZTRACE(TRACE_PROGRESS, "Profile %s not needed in ACM databse. Removing it.", name.c_str());
  if ((type & vendor::kTypeGroupPolicy) != 0) {
    if (DeleteNativeProfileAsService(name.c_str(), type) != 0) RememberRemovedGpp(name);
  } else {
    DeleteFromNativeStore(name.c_str(), type, true);
  }
}

}  // namespace

plat::DWORD CWin7ProfileSynch::SynchPreferredProfileList(const void* list, const char* currentProfile) {
  if (list == nullptr) {
    ZTRACE(TRACE_PROGRESS, "SynchPreferredProfileList pPPList is NULL");
    return kSynchNoCurrent;
  }
  const std::string current = currentProfile != nullptr ? currentProfile : "";
  bool found = false;
  const vendor::ListView<vendor::PreferredEntry> entries(list);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const vendor::PreferredEntry entry = entries.at(i);
    const std::string name = entry.Name();
    const std::uint32_t type = entry.U32(vendor::PreferredEntry::kProfileType);
    const bool isCurrent = name == current;
    if (isCurrent) found = true;
    const bool ours = IsSuiteMarkedProfile(name.c_str()) != 0;
    ZTRACE(TRACE_PROGRESS, "SynchPreferredProfileList Profile %s, Type %d", name.c_str(), type);
    const Carry carried = CarryIntoSuiteDatabase(name, type, ours);
    RemoveFromNativeStoreUnlessNeeded(name, type, isCurrent, carried);
  }
  if (found) return kSynchRan;
  ZTRACE(TRACE_PROGRESS, "SynchPreferredProfileList CURRENT_PROFILE_NOT_FOUND_IN_ACM_DB");
  return kSynchCurrentNotFound;
}

plat::DWORD CWin7ProfileSynch::SynchGppProfiles(const char* currentProfile) {
  CProfileList suiteGpp, nativeGpp;
  {
    CProfMgrSession session;
    if (session.IsOpen()) {
      // The suite's copies are deleted only when the native list is known: a store that
      // could not be read says nothing about which profiles left it.
      bool mirror = false;
      if (session.Select(vendor::kStoreSuite)) {
        ReadPreferredList(vendor::kTypeGroupPolicy, suiteGpp);
        if (session.Select(vendor::kStoreNative)) {
          mirror = ReadPreferredList(vendor::kTypeGroupPolicy, nativeGpp) != ListRead::Failed;
          mirror = session.Select(vendor::kStoreSuite) && mirror;
        }
      }
      // A profile group policy placed in the native store again is its own once more.
      if (mirror) {
        const vendor::ListView<vendor::PreferredEntry> nativeEntries = Entries(nativeGpp);
        for (std::size_t j = 0; j < nativeEntries.size(); ++j) ForgetRemovedGpp(nativeEntries.at(j).Name());
      }
      if (mirror && suiteGpp) {
        const vendor::ListView<vendor::PreferredEntry> suiteEntries = Entries(suiteGpp);
        const vendor::ListView<vendor::PreferredEntry> nativeEntries = Entries(nativeGpp);
        for (std::size_t i = 0; i < suiteEntries.size(); ++i) {
          const vendor::PreferredEntry entry = suiteEntries.at(i);
          if (entry.U32(vendor::PreferredEntry::kProfileType) != vendor::kTypeGroupPolicy) continue;
          const std::string name = entry.Name();
          bool inNative = false;
          for (std::size_t j = 0; j < nativeEntries.size() && !inNative; ++j)
            inNative = nativeEntries.at(j).Name() == name;
          if (inNative || WasRemovedByUs(name)) continue;
          vendor::WifiCmdDeleteProfile(name.c_str(), 1, vendor::kTypeGroupPolicy);
          ZTRACE(TRACE_PROGRESS, "SynchSolvaneProfileDatabase Deleted GPP profile from Solvane database %s",
                 name.c_str());
        }
      }
    }
  }
  plat::DWORD result = kSynchCurrentNotFound;
  if (nativeGpp) {
    result = SynchPreferredProfileList(nativeGpp.Get(), currentProfile);
    const std::size_t count = Entries(nativeGpp).size();
    if (count > 0)
      ZTRACE(TRACE_PROGRESS, "SynchSolvaneProfileDatabase ITListCount( aka GPP profiles) %d", static_cast<int>(count));
  }
  return result;
}

plat::DWORD CWin7ProfileSynch::SynchSolvaneProfileDatabase(const char* currentProfile, plat::BOOL bGppOnly,
                                                           plat::BOOL bRequireCurrent) {
  ZFUNC_SCOPE("CWin7ProfileSynch::SynchSolvaneProfileDatabase");
  CAdapterLockScope lock;
  const char* current = currentProfile != nullptr ? currentProfile : "";

  // Runs ahead of both early returns, so group-policy profiles are synchronised even when no
  // current profile is known.
  const plat::DWORD gpp = SynchGppProfiles(current);
  if (bGppOnly != 0) return kSynchGppOnly;
  if (bRequireCurrent != 0 && current[0] == '\0') {
    ZTRACE(TRACE_PROGRESS, "SynchSolvaneProfileDatabase CurrentProfile is empty");
    return kSynchNoCurrent;
  }

  ZTRACE(TRACE_PROGRESS, "SynchSolvaneProfileDatabase CurrentProfile %s", current);
  // This value also stands when the manager or the native store is unavailable; only a search that
  // misses the current profile changes it.
  plat::DWORD result = kSynchRan;
  CProfileList userList, itList;
  CProfMgrSession session;
  if (!session.IsOpen()) {
    ZTRACE(TRACE_PROGRESS, "SynchSolvaneProfileDatabase WifiCmdInitProfMgr failed");
  } else if (session.Select(vendor::kStoreNative)) {
    ReadPreferredList(vendor::kTypeUser, userList);
    ReadPreferredList(vendor::kTypeIt, itList);
    // Both lists are already in hand, and the walks below open sessions of their own, so this one
    // is closed first.
    session.Close();

    plat::DWORD user = kSynchCurrentNotFound;
    if (userList) {
      user = SynchPreferredProfileList(userList.Get(), current);
      const std::size_t count = Entries(userList).size();
      if (count > 0) ZTRACE(TRACE_PROGRESS, "SynchSolvaneProfileDatabase UserListCount %d", static_cast<int>(count));
    }
    plat::DWORD it = kSynchCurrentNotFound;
    if (itList) {
      it = SynchPreferredProfileList(itList.Get(), current);
      const std::size_t count = Entries(itList).size();
      if (count > 0) ZTRACE(TRACE_PROGRESS, "SynchSolvaneProfileDatabase ITListCount %d", static_cast<int>(count));
    }
    // The current profile can be in any of the three lists, so one hit is enough: found only among
    // the IT profiles, the result stays kSynchRan. A null list counts as a miss.
    if (user == kSynchCurrentNotFound && it == kSynchCurrentNotFound && gpp == kSynchCurrentNotFound) {
      result = kSynchCurrentNotFound;
    }
  }
  session.Close();
  userList.Reset();
  itList.Reset();
  ZTRACE(TRACE_PROGRESS, "SynchSolvaneProfileDatabase return RetVal %d", static_cast<int>(result));
  return result;
}

}  // namespace zoro
