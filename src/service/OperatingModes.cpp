#include "service/OperatingModes.h"

namespace zoro {

// The mode switches, the timer and the IT check arrive with the operating-mode work.
plat::BOOL SetAutoApplyTimer(plat::LONG, plat::DWORD) { return 0; }
plat::BOOL SwitchToSolvane7Mode(plat::BOOL) { return 0; }
plat::BOOL SwitchToNonSolvane7Mode(plat::BOOL) { return 0; }
void OnCtrlChangedMessage() {}
void OnVerifyITAdminPolicies() {}

}  // namespace zoro
