// Keeping the suite database and the native profile store in step.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

class CWin7ProfileSynch {
 public:
  // Result: 0 ran (or could not run), 1 / 2 retry values, 3 current profile not found.
  static plat::DWORD SynchSolvaneProfileDatabase(const char* currentProfile, plat::BOOL bGppOnly,
                                                 plat::BOOL bRequireCurrent);
};

// Places the single-sign-on / group policy profiles of kindMask into the native store.
plat::DWORD AddSSOProfilesInACMDatabase(plat::DWORD kindMask, plat::BOOL bKeepAll);

}  // namespace zoro
