// Single profiles carried from the native store into the suite database: foreign profiles
// adopted (unless the administrator forbids them), EAP credential updates carried back, and
// shared keys turned back into plain form for the suite database.
#pragma once

#include "platform/Kernel.h"
#include "vendorapi/Records.h"

namespace zoro {

// 1 when the native copy may leave the native store: the suite database holds the profile
// now, or the administrator's rules refused it. 0 when it could not be read or written: then
// the native copy is the only one.
plat::BOOL TransferProfileInSolvaneDatabase(const char* name, plat::DWORD type);
void SynchEAPProfile(const char* name, plat::DWORD type);
// 1 when the suite database took the record.
plat::BOOL OverwriteProfileInSolvaneDatabase(vendor::ProfileRecord& record, plat::DWORD type, plat::BOOL bUpdate);
void UnprotectKeyMaterialForSharedKeyProfiles(vendor::ProfileRecord& record);

}  // namespace zoro
