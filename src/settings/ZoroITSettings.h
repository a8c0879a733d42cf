// The IT administrator's settings and the user's automatic-connection setting.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

class CITSettings {
 public:
  CITSettings();
  ~CITSettings();
  CITSettings(const CITSettings&) = delete;
  CITSettings& operator=(const CITSettings&) = delete;

  plat::HANDLE m_hUpdateEvent = nullptr;
  plat::HANDLE m_hUpdateWait = nullptr;
  plat::DWORD dwPfConnectivity = 0;   // IT setting 209
  plat::DWORD dwSSOPolicy = 0;        // IT policy 416
  plat::DWORD dwITSetting210 = 0;     // IT setting 210
  plat::DWORD dwEAPTypesDisabled = 0; // IT setting 208
  plat::DWORD dwCertExpiryPolicy = 0; // IT policy 480
  plat::DWORD m_dwAutoConnect = 0;    // user setting 201
  plat::DWORD dwQCPolicy = 0;         // IT policy 447
};

// Created at the first call; null when it could not be created (a later call tries again).
CITSettings* GetITSettings();
void ReadITSettings(CITSettings* settings);
void ReadUserSettings(CITSettings* settings);
void OnSettingsUpdate(void* context, plat::BOOLEAN timedOut);
void CheckCurrentConnectionPolicy(CITSettings* settings);
// Shut-down: unregisters the wait (waiting for a running callback), closes the event,
// destroys the object and clears the reference so that a later use creates a new one.
void DestroyITSettings();

}  // namespace zoro
