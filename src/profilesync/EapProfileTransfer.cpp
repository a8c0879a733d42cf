#include "profilesync/EapProfileTransfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ServiceRequests.h"
#include "platform/DataProtection.h"
#include "profilesync/ProfileStore.h"
#include "profilesync/SsoProfiles.h"
#include "runtime/Trace.h"
#include "settings/ZoroITSettings.h"

namespace zoro {

namespace {

using Rec = vendor::ProfileRecord;

// Overwrites n bytes with zero in a way the optimiser keeps.
void WipeBytes(void* p, std::size_t n) {
  auto* v = static_cast<volatile std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

// True when the EAP rules of the administrator forbid a native profile in the suite database.
bool ForbiddenByEapRules(const Rec& record, plat::DWORD eapTypesDisabled, plat::DWORD setting210) {
  // The value 1 sets just bit 0 and lifts the whole check, including the test of the other setting
  // at the end.
  if (eapTypesDisabled == 1) return false;
  ZTRACE(TRACE_PROGRESS, "TransferProfileInSolvaneDatabase : dwEAPTypesDisabled %d", eapTypesDisabled);
  const std::uint32_t eapType = record.U32(Rec::kEapType);
  // Bit k forbids EAP type k + 1, for k from 1 to 7; bit 0 forbids nothing here.
  for (std::uint32_t k = 1; k <= 7; ++k) {
    // For example 0x40 has bit 6 set, so k is 6 and a record of EAP type 7 is refused.
    if ((eapTypesDisabled & (1u << k)) != 0 && eapType == k + 1) return true;
  }
  // Independent of the type bits: with this setting at 2, a record with 802.1X on is refused
  // whatever its EAP type.
  return setting210 == 2 && record.U32(Rec::k8021x) != 0;
}

// Where the plain key material of a record goes.
struct KeyDestination {
  std::size_t offset = 0;
  std::size_t size = 0;
  // Zero doubles as the mark that no hexadecimal text is to be written.
  std::size_t lengthField = 0;  // the hexadecimal WEP form's length, else 0
};

// Picks the slot from the record's own fields and returns false when the WEP key index is outside
// 1 to 4, which keeps the offset arithmetic within the four slots. Authentication 4 and 6 use one
// of the two key areas and need no index.
bool ChooseDestination(const Rec& record, KeyDestination& dest) {
  const std::uint32_t authentication = record.U32(Rec::kAuthentication);
  if (authentication == 4 || authentication == 6) {
    dest.offset = record.U32(Rec::kKeyAreaSelector) == 0 ? Rec::kKeyArea1 : Rec::kKeyArea2;
    dest.size = Rec::kKeyAreaSize;
    return true;
  }
  ZTRACE(TRACE_PROGRESS, "UnprotectKeyMaterial - NON PSK ");
  // A 16-bit little-endian value, assembled from its two bytes.
  const std::uint32_t index = record.bytes[Rec::kWepKeyIndex] | (record.bytes[Rec::kWepKeyIndex + 1] << 8);
  if (index < 1 || index > 4) return false;
  if (record.U32(Rec::kWepKeyForm) == 1) {
    // The index counts from 1, so key 1 adds nothing and key 3 lies two slot sizes further on.
    dest.offset = Rec::kWepKey1 + (index - 1) * Rec::kWepKeySize;
    dest.size = Rec::kWepKeySize;
  } else {
    dest.offset = Rec::kWepHexKey1 + (index - 1) * Rec::kWepHexKeySize;
    dest.size = Rec::kWepHexKeySize;
    // The length fields are four bytes each and run parallel to the slots, so key 3 has its length
    // 8 bytes after the first.
    dest.lengthField = Rec::kWepHexLength1 + static_cast<std::size_t>(index - 1) * 4;
  }
  return true;
}

// Writes the plain bytes into the slot as upper-case hexadecimal text; at most 13 bytes, so
// 26 characters and the terminator fill the 27-byte slot and never more.
void WriteHexKey(Rec& record, const KeyDestination& dest, const std::uint8_t* plain, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t bytes = std::min<std::size_t>(n, (dest.size - 1) / 2);
  std::uint8_t* slot = record.data() + dest.offset;
  // Clears the raw bytes copied here earlier and leaves zeros behind the text, which supply its
  // terminator.
  WipeBytes(slot, dest.size);
  for (std::size_t i = 0; i < bytes; ++i) {
    slot[2 * i] = static_cast<std::uint8_t>(kDigits[plain[i] >> 4]);
    slot[2 * i + 1] = static_cast<std::uint8_t>(kDigits[plain[i] & 0xF]);
  }
  // Counts characters, not key bytes: the two bytes 0A F3 become "0AF3" with length 4.
  record.SetU32(dest.lengthField, static_cast<std::uint32_t>(2 * bytes));
}

// The decrypted buffer: wiped before it is released, on every path.
class CUnprotectedBuffer {
 public:
  CUnprotectedBuffer() = default;
  ~CUnprotectedBuffer() {
    if (m_blob.pbData != nullptr) {
      WipeBytes(m_blob.pbData, m_blob.cbData);
      // CryptUnprotectData allocates its output with LocalAlloc, so LocalFree is the matching
      // release.
      plat::LocalFree(m_blob.pbData);
    }
  }
  // Copying is barred because two owners would wipe and free the same block.
  CUnprotectedBuffer(const CUnprotectedBuffer&) = delete;
  CUnprotectedBuffer& operator=(const CUnprotectedBuffer&) = delete;
  // Meant for one call per object: a second result would overwrite the pointer and the first block
  // would never be freed.
  plat::DATA_BLOB* Out() { return &m_blob; }
  const plat::DATA_BLOB& Blob() const { return m_blob; }

 private:
  plat::DATA_BLOB m_blob{0, nullptr};
};

}  // namespace

// Replaces the sealed key in the record with its plain form, in place. A record that is not of the
// shared-key kind, has no sealed bytes or cannot be decrypted is left unchanged, because nothing
// is written before decryption has succeeded.
void UnprotectKeyMaterialForSharedKeyProfiles(Rec& record) {
  const std::uint32_t flags = record.U32(Rec::kFlags);
  if ((flags & Rec::kFlagNotSharedKey) != 0) {
    ZTRACE(TRACE_PROGRESS, "UnprotectKeyMaterialForSharedKeyProfiles - Not a Shared Key profile");
    return;
  }
  // The length is a single byte, so the sealed blob is at most 255 bytes long.
  const std::size_t blobLength = record.bytes[Rec::kProtectedLength];
  if (blobLength == 0) {
    ZTRACE(TRACE_PROGRESS, "UnprotectKeyMaterial - No Data");
    return;
  }
  KeyDestination dest;
  const bool haveDestination = ChooseDestination(record, dest);

  CUnprotectedBuffer plain;
  plat::BOOL ok = 0;
  {
    // The native store's keys are sealed for the service: decrypt as the service.
    CRunAsService asService;
    plat::DATA_BLOB in{static_cast<plat::DWORD>(blobLength), record.data() + Rec::kProtectedBlob};
    ok = plat::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, plain.Out());
  }
  if (ok == 0 || plain.Blob().pbData == nullptr) {
    ZTRACE(TRACE_FAILURE, "UnprotectKeyMaterial - ERROR");
    return;
  }
  const std::uint8_t* bytes = plain.Blob().pbData;
  const std::size_t n = plain.Blob().cbData;
  // Both areas are emptied, not just the selected one, so no earlier content remains beside the
  // new key.
  WipeBytes(record.data() + Rec::kKeyArea1, Rec::kKeyAreaSize);
  WipeBytes(record.data() + Rec::kKeyArea2, Rec::kKeyAreaSize);
  // Copies the raw bytes whatever the key form, cut to the slot size. For the hexadecimal form
  // this is provisional, and WriteHexKey below replaces it.
  if (haveDestination) std::memcpy(record.data() + dest.offset, bytes, std::min(n, dest.size));
  const std::uint32_t encryption = record.U32(Rec::kEncryption);
  if (encryption == 2 || encryption == 3) {
    if (haveDestination && dest.lengthField != 0) WriteHexKey(record, dest, bytes, n);
    // The encryption value is set again from the length of the decrypted key: 5 or 10 bytes give
    // 2, other lengths such as 13 or 26 give 3.
    record.SetU32(Rec::kEncryption, (n == 5 || n == 10) ? 2 : 3);
    // The key is now plain, so the protected mark has to go; the other flags keep the values read
    // at the start.
    record.SetU32(Rec::kFlags, flags & ~Rec::kFlagKeyProtected);
  }
}

// Writes the record to the suite store and returns 1 only if the store accepted it. With bUpdate
// nonzero an existing profile is updated, otherwise the profile is set.
plat::BOOL OverwriteProfileInSolvaneDatabase(Rec& record, plat::DWORD type, plat::BOOL bUpdate) {
  const std::string name = record.Name();
  ZTRACE(TRACE_PROGRESS, "OverwriteProfileInSolvaneDatabase : ProfileName %s", name.c_str());
  // Has to precede the write, since the call below passes the record on as it stands.
  UnprotectKeyMaterialForSharedKeyProfiles(record);
  CProfMgrSession session;
  if (!session.Select(vendor::kStoreSuite)) return 0;
  const vendor::RequestHeader header = vendor::MakeHeader(Rec::kSize);
  const std::uint32_t status = bUpdate != 0 ? vendor::WifiUpdateProfile(&header, &record, 0, 1, type)
                                            : vendor::WifiSetProfile(&header, &record, 1, type);
  if (status != vendor::kProfMgrSuccess) return 0;
  ZTRACE(TRACE_PROGRESS, "Updated Solvane profile database with modified IT profile");
  return 1;
}

plat::DWORD TransferProfileInSolvaneDatabase(const char* name, plat::DWORD type) {
  if (name == nullptr) return kTransferKept;
  ZTRACE(TRACE_PROGRESS, "TransferProfileInSolvaneDatabase : szProfileName %s, dwProfileType %d", name, type);
  plat::DWORD pfConnectivity = 0, eapTypesDisabled = 0, setting210 = 0;
  if (CITSettings* settings = GetITSettings(); settings != nullptr) {
    pfConnectivity = settings->dwPfConnectivity.load();
    eapTypesDisabled = settings->dwEAPTypesDisabled.load();
    setting210 = settings->dwITSetting210.load();
  }

  Rec record;
  bool opened = false;
  if (!ReadProfileRecord(vendor::kStoreNative, name, type, record, &opened)) {
    if (!opened) return kTransferKept;
    ZTRACE(TRACE_PROGRESS,
           "TransferProfileInSolvaneDatabase : Unable to retrieve profile from MS database Profile Type %d.", type);
    return kTransferKept;
  }

  bool allowed = !ForbiddenByEapRules(record, eapTypesDisabled, setting210);
  if (pfConnectivity != 0 && record.U32(Rec::kProfileType) != vendor::kTypeGroupPolicy) allowed = false;

  if (allowed) {
    plat::BOOL written = 0;
    if (record.U32(Rec::kProfileType) == vendor::kTypeGroupPolicy) {
      written = OverwriteProfileInSolvaneDatabase(record, vendor::kTypeGroupPolicy, 0);
      ZTRACE(TRACE_PROGRESS, "TransferProfileInSolvaneDatabase: Found a GPP profile. Saving it in Solvane db");
    } else {
      // Native profiles of any other type enter the suite database as user profiles.
      record.SetU32(Rec::kProfileType, vendor::kTypeUser);
      written = OverwriteProfileInSolvaneDatabase(record, vendor::kTypeUser, 0);
      ZTRACE(TRACE_PROGRESS, "TransferProfileInSolvaneDatabase OverwriteProfileInSolvaneDatabase");
    }
    return written != 0 ? kTransferCopied : kTransferKept;
  }

  ZTRACE(TRACE_PROGRESS,
         "TransferProfileInSolvaneDatabase : Removing profile from MS database as ITAdmin does not allow EAP type");
  const std::string recordName = record.Name();
  if (DeleteFromNativeStore(recordName.c_str(), record.U32(Rec::kProfileType), true) == vendor::kProfMgrSuccess) {
    NotifyPolicyDeletion(recordName.c_str());
  }
  // An automatic-connection pass follows the removal at once.
  if (AutoApplyTimer() != nullptr) SetAutoApplyTimer(0, 60000);
  return kTransferRemoved;
}

// Brings the suite copy up to date after the native copy's PAC data has changed. It returns
// nothing; outcomes appear in the trace alone.
void SynchEAPProfile(const char* name, plat::DWORD type) {
  if (name == nullptr) return;
  Rec native, suite;
  ZTRACE(TRACE_PROGRESS, "SynchEAPProfile : Begin");
  const bool haveNative = ReadProfileRecord(vendor::kStoreNative, name, type, native);
  if (!haveNative) ZTRACE(TRACE_FAILURE, "Unable to retrieve profile from MS database");
  const bool haveSuite = ReadProfileRecord(vendor::kStoreSuite, name, type, suite);
  if (!haveSuite) ZTRACE(TRACE_FAILURE, "Unable to retrieve profile from Varnel database");
  if (!haveNative || !haveSuite) ZTRACE(TRACE_FAILURE, "Unable to retrieve profile from MS or Varnel database");

  if (suite.U32(Rec::k8021x) != 0 && native.U32(Rec::kEapType) == 7) {
    const std::uint32_t nativeLength = native.U32(Rec::kPacLength);
    const std::uint32_t suiteLength = suite.U32(Rec::kPacLength);
    // Only bytes inside the record are compared; a length reaching past it is a change.
    const bool inside = nativeLength <= Rec::kSize - Rec::kPac;
    // The order of the tests matters: once the lengths are equal, one bounds check covers both
    // records, and memcmp runs only after it has passed.
    const bool same = nativeLength == suiteLength && inside &&
                      std::memcmp(native.data() + Rec::kPac, suite.data() + Rec::kPac, nativeLength) == 0;
    if (!same) {
      // Affects the trace only; a changed length leads to the same rewrite below without this
      // message.
      if (nativeLength == suiteLength) {
        ZTRACE(TRACE_PROGRESS, "Pac has been updated in profile %s by EAP plugin", suite.Name().c_str());
      }
      // The user-entered credentials stay those of the suite copy.
      native.SetText(Rec::kCredText1, Rec::kCredText1Size, suite.Text(Rec::kCredText1, Rec::kCredText1Size));
      native.SetText(Rec::kCredText2, Rec::kCredText2Size, suite.Text(Rec::kCredText2, Rec::kCredText2Size));
      native.SetText(Rec::kCredText3, Rec::kCredText3Size, suite.Text(Rec::kCredText3, Rec::kCredText3Size));
      // The native record is written back whole, so each credential field to be kept must be
      // copied over before the overwrite. One left out would take the native value.
      std::memcpy(native.data() + Rec::kCredBytes, suite.data() + Rec::kCredBytes, Rec::kCredBytesSize);
      // Runs as an update because the suite profile is expected to exist already.
      OverwriteProfileInSolvaneDatabase(native, type, 1);
    }
  }
  ZTRACE(TRACE_PROGRESS, "SynchEAPProfile : End");
}

}  // namespace zoro
