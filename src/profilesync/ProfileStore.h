// Small brackets around the profile manager, shared by the synchronisation units: a session
// (open ... close), a returned list or buffer, single-record reads and deletes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Kernel.h"
#include "runtime/Owners.h"
#include "runtime/UserImpersonation.h"
#include "vendorapi/ListOwners.h"
#include "vendorapi/ProfMgrSession.h"
#include "vendorapi/Quormalib.h"
#include "vendorapi/Records.h"

namespace zoro {

using vendor::CProfMgrSession;

// A list (or buffer) the profile manager handed out; freed with WifiFreeProfileList.
using CProfileList = CScopedProfileList;
inline vendor::ListView<vendor::PreferredEntry> Entries(const CProfileList& list) {
  return vendor::ListView<vendor::PreferredEntry>(list.Get());
}

// Reads the preferred list of kinds from the store the open session selected. A read that
// answered "nothing" is an empty store; any other failure leaves the store unknown.
enum class ListRead { Read, Empty, Failed };
ListRead ReadPreferredList(std::uint32_t kinds, CProfileList& list);

// One bracket: open, select store, WifiGetProfile(name, header, record, 0, type), close.
// True when the record was read; record is cleared first. opened tells whether the profile
// manager opened.
bool ReadProfileRecord(std::uint32_t store, const char* name, std::uint32_t type, vendor::ProfileRecord& record,
                       bool* opened = nullptr);

// One bracket: open, select the native store, WifiCmdDeleteProfile(name, 0, type), close.
// Gives the status (0 when the bracket could not be opened or the store not selected);
// traceFailure traces a failed delete.
plat::DWORD DeleteFromNativeStore(const char* name, std::uint32_t type, bool traceFailure);

}  // namespace zoro
