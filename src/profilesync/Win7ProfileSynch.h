// Keeping the suite database and the native profile store in step.
#pragma once

#include <set>
#include <string>

#include "core/AdapterLock.h"
#include "platform/Kernel.h"
#include "profilesync/SsoProfiles.h"

namespace zoro {

// Results of SynchSolvaneProfileDatabase.
constexpr plat::DWORD kSynchRan = 0;              // ran (current profile found), or could not run
constexpr plat::DWORD kSynchGppOnly = 1;          // only the group-policy step was asked for
constexpr plat::DWORD kSynchNoCurrent = 2;        // a current profile was required and none given
constexpr plat::DWORD kSynchCurrentNotFound = 3;  // the current profile is in no native list

class CWin7ProfileSynch {
 public:
  static plat::DWORD SynchSolvaneProfileDatabase(const char* currentProfile, plat::BOOL bGppOnly,
                                                 plat::BOOL bRequireCurrent);
  // The native store is the master of group-policy profiles: the suite's copies follow it.
  static plat::DWORD SynchGppProfiles(const char* currentProfile);
  // list: a native preferred list, or null. 0 current found, 3 not found (or empty), 2 no list.
  static plat::DWORD SynchPreferredProfileList(const void* list, const char* currentProfile);
  static plat::BOOL IsSuiteMarkedProfile(const char* name);
};

// The synchronisation's part of the module object: the group-policy profiles it removed from
// the native store because they were not current. They are absent from the native list by the
// module's own doing, not because group policy withdrew them, so the suite database keeps its
// copies; a name leaves the record when group policy places the profile in the native store
// again. Kept for the module object's lifetime.
struct CProfileSynchPart {
  std::set<std::string> removedGpp GUARDED_BY(AdapterLock());
};

// The module object's part; null while there is no module object, and then nothing is
// remembered. Defined by the module object.
CProfileSynchPart* ModuleProfileSynch();

}  // namespace zoro
