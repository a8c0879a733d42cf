// The two operating modes, the auto-apply timer and the IT policy check.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

plat::BOOL SetAutoApplyTimer(plat::LONG dueMs, plat::DWORD periodMs);
plat::BOOL SwitchToSolvane7Mode(plat::BOOL bResumeAutoApply);
plat::BOOL SwitchToNonSolvane7Mode(plat::BOOL bPauseAutoApply);

// Main-thread handlers of WM_CTRL_CHANGED_MSG and WM_VERIFY_ITADMIN_POLICIES.
void OnCtrlChangedMessage();
void OnVerifyITAdminPolicies();

}  // namespace zoro
