#include "profilesync/Win7ProfileSynch.h"

namespace zoro {

// Synchronisation of the two stores comes with the profile synchronisation work; until
// then it reports that it ran.
plat::DWORD CWin7ProfileSynch::SynchSolvaneProfileDatabase(const char*, plat::BOOL, plat::BOOL) { return 0; }

plat::DWORD AddSSOProfilesInACMDatabase(plat::DWORD, plat::BOOL) { return 0; }

}  // namespace zoro
