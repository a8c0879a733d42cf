// Single profiles carried from the native store into the suite database: foreign profiles
// adopted (unless the administrator forbids them), EAP credential updates carried back, and
// shared keys turned back into plain form for the suite database.
#pragma once

#include "platform/Kernel.h"
#include "service/vendorapi/Records.h"

namespace zoro {

void TransferProfileInSolvaneDatabase(const char* name, plat::DWORD type);
void SynchEAPProfile(const char* name, plat::DWORD type);
void OverwriteProfileInSolvaneDatabase(vendor::ProfileRecord& record, plat::DWORD type, plat::BOOL bUpdate);
void UnprotectKeyMaterialForSharedKeyProfiles(vendor::ProfileRecord& record);

}  // namespace zoro
