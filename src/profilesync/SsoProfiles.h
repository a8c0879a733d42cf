// Suite profiles placed into the native store (single-sign-on, group-policy, and the user's
// own when the suite stops connecting), native deletions as the service, and the
// announcement of a profile removed by the administrator's policy.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

constexpr plat::DWORD kPolicyDeletionEventId = 0x80043C09u;

void AddSSOProfilesInACMDatabase(plat::DWORD kindMask, plat::BOOL bKeepAll);
// 1 when deleted.
plat::BOOL DeleteNativeProfileAsService(const char* name, plat::DWORD type);
void NotifyPolicyDeletion(const char* name);

}  // namespace zoro
