// The profile manager's entry points.
#pragma once

#include <cstdint>

#include "sim/suite/SuiteApi.h"

namespace quorma {
// Success is not 0, so a test against 0 would take it for a failure. The four other codes have the
// top bit set and this one does not.
constexpr std::uint32_t kSuccess = 0x43297;
constexpr std::uint32_t kNothing = 0x8004329f;  // nothing to return, no such profile
// This positive answer has the top bit set like the error codes, so a check of that bit alone
// would read a found profile as a failure.
constexpr std::uint32_t kExists = 0x80043aa0;   // WifiFindProfile: the profile exists
// Brackets belong to threads, so a worker thread gets this result until it has made its own
// WifiCmdInitProfMgr call.
constexpr std::uint32_t kNotOpen = 0x800432a1;  // no open bracket on the calling thread
constexpr std::uint32_t kInvalidParameter = 0x800432a2;
}  // namespace quorma

extern "C" {
SUITE_API std::uint32_t WifiCmdInitProfMgr(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                           std::uint32_t e);
SUITE_API std::uint32_t WifiCmdUnInitProfMgr();
SUITE_API std::uint32_t WifiCmdSelectProfileStore(std::uint32_t store);
// The header must describe kListRequestSize, while the calls that carry a profile record need
// kProfileRecordSize.
SUITE_API std::uint32_t WifiGetPreferredProfileList(const vendor::RequestHeader* header, void** list,
                                                    std::uint32_t kindMask);
SUITE_API std::uint32_t WifiFreeProfileList(void* list);
// The record must have room for kProfileRecordSize bytes, since no capacity is passed separately.
SUITE_API std::uint32_t WifiGetProfile(const char* name, const vendor::RequestHeader* header, void* record,
                                       std::uint32_t reserved, std::uint32_t type);
SUITE_API std::uint32_t WifiGetProfileForApply(const char* name, const vendor::RequestHeader* header, void* record,
                                               std::uint32_t type);
SUITE_API std::uint32_t WifiSetProfile(const vendor::RequestHeader* header, const void* record,
                                       std::uint32_t suiteStore, std::uint32_t type);
SUITE_API std::uint32_t WifiUpdateProfile(const vendor::RequestHeader* header, const void* record, std::uint32_t a,
                                          std::uint32_t b, std::uint32_t type);
SUITE_API std::uint32_t WifiCmdDeleteProfile(const char* name, std::uint32_t store, std::uint32_t type);
SUITE_API std::uint32_t WifiFindProfile(const char* name, std::uint32_t type);
SUITE_API std::uint32_t WifiSetPreferredProfileList(const vendor::RequestHeader* header, const void* nameList,
                                                    std::uint32_t reserved, std::uint32_t kindMask);
SUITE_API std::uint32_t WifiSetLastProfile(const vendor::RequestHeader* header, const void* record, std::uint32_t flag);
SUITE_API std::uint32_t WifiCmdSetMSProfileCustomUserData(const char* name, const void* data, std::uint32_t size);
// On success *data may be null with *size 0, so callers check the size before reading.
SUITE_API std::uint32_t WifiGetMSProfileCustomUserData(const char* name, void** data, std::uint32_t* size);
}
