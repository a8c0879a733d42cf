// The two operating modes, the auto-apply timer and the IT policy check.
#pragma once

#include "core/OperatingMode.h"
#include "platform/Kernel.h"

namespace zoro {

// "FeatureSet1" under HKEY_LOCAL_MACHINE "SOFTWARE\VARNEL\Wireless\GUIConfiguration";
// bit 25 set means Solvane 7 mode, the other bits belong to other components of the suite.
constexpr const char* kGUIConfigurationKey = "SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration";
constexpr const char* kFeatureSet1 = "FeatureSet1";
constexpr plat::DWORD kSolvane7ModeBit = 0x2000000;

plat::BOOL SwitchToSolvane7Mode(plat::BOOL bResumeAutoApply);
plat::BOOL SwitchToNonSolvane7Mode(plat::BOOL bPauseAutoApply);

// Main-thread handlers of WM_CTRL_CHANGED_MSG and WM_VERIFY_ITADMIN_POLICIES.
void OnCtrlChangedMessage();
void OnVerifyITAdminPolicies();

}  // namespace zoro
