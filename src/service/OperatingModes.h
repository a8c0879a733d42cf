// The two operating modes, the auto-apply timer and the IT policy check.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Kernel.h"
#include "service/ModuleState.h"

namespace zoro {

// "FeatureSet1" under HKEY_LOCAL_MACHINE "SOFTWARE\VARNEL\Wireless\GUIConfiguration";
// bit 25 set means Solvane 7 mode, the other bits belong to other components of the suite.
constexpr const char* kGUIConfigurationKey = "SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration";
constexpr const char* kFeatureSet1 = "FeatureSet1";
constexpr plat::DWORD kSolvane7ModeBit = 0x2000000;

// The mode flag is read by many threads without the adapter lock; it is a single word
// written only by the switches (and start-up), so it is accessed atomically.
inline plat::DWORD IsSolvane7Mode() { return std::atomic_ref<std::uint32_t>(Module().dwSolvane7Mode).load(); }
inline void SetSolvane7Mode(plat::DWORD mode) { std::atomic_ref<std::uint32_t>(Module().dwSolvane7Mode).store(mode); }

// The adapterId of the current adapter record (read without the adapter lock: the record is
// swapped whole); false when there is no adapter object or no record.
inline bool CurrentAdapterId(std::uint32_t* adapterId) {
  CWlanAdapter* adapter = Module().pWlanAdapter;
  if (adapter == nullptr) return false;
  const auto record = adapter->Record();
  if (record == nullptr) return false;
  *adapterId = record->AdapterId();
  return true;
}

plat::BOOL SetAutoApplyTimer(plat::LONG dueMs, plat::DWORD periodMs);
plat::BOOL SwitchToSolvane7Mode(plat::BOOL bResumeAutoApply);
plat::BOOL SwitchToNonSolvane7Mode(plat::BOOL bPauseAutoApply);

// Main-thread handlers of WM_CTRL_CHANGED_MSG and WM_VERIFY_ITADMIN_POLICIES.
void OnCtrlChangedMessage();
void OnVerifyITAdminPolicies();

}  // namespace zoro
