#include "profilesync/SsoProfiles.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "autoapply/Util/Win7ProfileHelper.h"
#include "core/AdapterLock.h"
#include "core/NamedEvents.h"
#include "profilesync/ProfileStore.h"
#include "runtime/Owners.h"
#include "runtime/Trace.h"
#include "settings/ZoroITSettings.h"

namespace zoro {

void AddSSOProfilesInACMDatabase(plat::DWORD kindMask, plat::BOOL bKeepAll) {
  ZTRACE(TRACE_PROGRESS, "AddSSOProfilesInACMDatabase :Begin");
  // The lock of the synchronisation: one run on the notification thread would otherwise
  // remove from the native store what this copy is putting there.
  CAdapterLockScope lock;
  CProfileList suiteList;
  {
    CProfMgrSession session;
    if (session.Select(vendor::kStoreSuite)) ReadPreferredList(kindMask, suiteList);
  }
  if (suiteList) {
    ZTRACE(TRACE_PROGRESS, "AddSSOProfilesInACMDatabase : Adding IT profiles from ppitlist to the acm database\n");
    const vendor::ListView<vendor::PreferredEntry> entries = Entries(suiteList);
    std::size_t count = entries.size();
    const CITSettings* settings = GetITSettings();
    if (bKeepAll == 0 && count > 1 && settings != nullptr && settings->dwPfConnectivity.load() == 2) count = 1;

    // A count, then one 64-byte name slot per entry, in the suite list's order; a slot whose
    // profile could not be read stays empty.
    constexpr std::size_t kSlot = 64;
    std::vector<std::uint8_t> names(4 + count * kSlot, 0);
    const std::uint32_t n = static_cast<std::uint32_t>(count);
    std::memcpy(names.data(), &n, 4);

    for (std::size_t i = 0; i < count; ++i) {
      const vendor::PreferredEntry entry = entries.at(i);
      const std::string entryName = entry.Name();
      vendor::ProfileRecord record;
      bool opened = false;
      if (!ReadProfileRecord(vendor::kStoreSuite, entryName.c_str(), kindMask, record, &opened)) {
        if (opened) {
          ZTRACE(TRACE_PROGRESS, "AddSSOProfilesInACMDatabase :Failed to retrieve %s profile from Solvane database",
                 entryName.c_str());
        }
        continue;
      }
      ZTRACE(TRACE_PROGRESS, "AddSSOProfilesInACMDatabase :successfully got profiles from the database");
      const std::string recordName = record.Name();
      bool added = false;
      if (CProfMgrSession session; session.IsOpen()) {
        added = AddProfileToNativeStore(session, record) == vendor::kProfMgrSuccess;
      }
      if (added) {
        ZTRACE(TRACE_PROGRESS, "AddSSOProfilesInACMDatabase :Added %s profile in ACM database", recordName.c_str());
      } else {
        ZTRACE(TRACE_FAILURE, "AddSSOProfilesInACMDatabase :Failed to add profile in ACM database");
      }
      vendor::WriteText(names.data(), names.size(), 4 + i * kSlot, kSlot, recordName);
    }

    if (count > 1) {
      CProfMgrSession session;
      if (session.Select(vendor::kStoreNative)) {
        const vendor::RequestHeader header = vendor::MakeHeader(4);
        if (vendor::WifiSetPreferredProfileList(&header, names.data(), 0, kindMask) != vendor::kProfMgrSuccess) {
          ZTRACE(TRACE_PROGRESS, "AddSSOProfilesInACMDatabase :Failed to set profile list");
        }
      }
    }
  }
  ZTRACE(TRACE_PROGRESS, "AddSSOProfilesInACMDatabase :End");
}

plat::BOOL DeleteNativeProfileAsService(const char* name, plat::DWORD type) {
  // Group-policy profiles can only be removed by the service's own identity.
  CRunAsService asService;
  // DeleteFromNativeStore also returns a non-success value when it never reached the delete, so
  // that case gives 0 here as well.
  return DeleteFromNativeStore(name, type, true) == vendor::kProfMgrSuccess ? 1 : 0;
}

void NotifyPolicyDeletion(const char* name) {
  // Only the service pulses it; the user's session may only wait on it. The caller may be
  // impersonating the user, whose rights on an event a listener keeps open are wait only.
  CRunAsService asService;
  // The event is manual-reset and starts unset: the pulse releases the threads waiting at that
  // moment and leaves it unset, so a later waiter misses it. The message is reported before the
  // pulse, and without the event neither happens.
  const CScopedHandle event(plat::CreateEventA(plat::SDDL_SHARED_WAIT_ONLY, 1, 0, named::kDeleteAcmProfile));
  if (!event) return;
  char message[1024];
  std::snprintf(message, sizeof message,
                "Solvane client deleted profile %s as it does not conform to policy set by your Solvane Administrator",
                name != nullptr ? name : "");
  ReportTraceEvent(message, kPolicyDeletionEventId);
  plat::PulseEvent(event.Get());
}

}  // namespace zoro
