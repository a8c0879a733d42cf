// Single profiles carried from the native store into the suite database: foreign profiles
// adopted (unless the administrator forbids them), EAP credential updates carried back, and
// shared keys turned back into plain form for the suite database.
#pragma once

#include "platform/Kernel.h"
#include "vendorapi/Records.h"

namespace zoro {

// Results of TransferProfileInSolvaneDatabase.
constexpr plat::DWORD kTransferKept = 0;     // not read or not written: the native copy is the only one
constexpr plat::DWORD kTransferCopied = 1;   // the suite database holds the profile now
constexpr plat::DWORD kTransferRemoved = 2;  // refused by the administrator's rules: the transfer removed
                                             // the native copy (or tried to), nothing more is to be done
plat::DWORD TransferProfileInSolvaneDatabase(const char* name, plat::DWORD type);
void SynchEAPProfile(const char* name, plat::DWORD type);
// 1 when the suite database took the record.
plat::BOOL OverwriteProfileInSolvaneDatabase(vendor::ProfileRecord& record, plat::DWORD type, plat::BOOL bUpdate);
void UnprotectKeyMaterialForSharedKeyProfiles(vendor::ProfileRecord& record);

}  // namespace zoro
