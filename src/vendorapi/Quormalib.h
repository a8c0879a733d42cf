// Typed calls into the profile manager library, loaded by name at first use. A missing
// library or entry point gives kEntryPointMissing, never a crash.
#pragma once

#include "vendorapi/EntryPoints.h"

namespace vendor {

constexpr u32 kStoreSuite = 0;   // the suite database
constexpr u32 kStoreNative = 1;  // the operating system's native store

constexpr u32 kTypeUser = 1;
constexpr u32 kTypeSso = 4;
constexpr u32 kTypeGroupPolicy = 16;
constexpr u32 kTypeIt = 128;

u32 WifiCmdInitProfMgr(u32 a, u32 b, u32 c, u32 d, u32 e);
u32 WifiCmdUnInitProfMgr();
u32 WifiCmdSelectProfileStore(u32 store);
u32 WifiGetPreferredProfileList(const RequestHeader* header, void** list, u32 kindMask);
u32 WifiFreeProfileList(void* list);
u32 WifiGetProfile(const char* name, const RequestHeader* header, ProfileRecord* record, u32 reserved, u32 type);
u32 WifiGetProfileForApply(const char* name, const RequestHeader* header, ProfileRecord* record, u32 type);
u32 WifiSetProfile(const RequestHeader* header, const ProfileRecord* record, u32 suiteStore, u32 type);
u32 WifiUpdateProfile(const RequestHeader* header, const ProfileRecord* record, u32 a, u32 b, u32 type);
u32 WifiCmdDeleteProfile(const char* name, u32 store, u32 type);
u32 WifiFindProfile(const char* name, u32 type);
u32 WifiSetPreferredProfileList(const RequestHeader* header, const void* nameList, u32 reserved, u32 kindMask);
u32 WifiSetLastProfile(const RequestHeader* header, const ProfileRecord* record, u32 flag);
u32 WifiCmdSetMSProfileCustomUserData(const char* name, const void* data, u32 size);
u32 WifiGetMSProfileCustomUserData(const char* name, void** data, u32* size);

// The usual bracket: WifiCmdInitProfMgr(0, 0, 0, 1, 0) ... WifiCmdUnInitProfMgr().
inline bool OpenProfileManager() { return WifiCmdInitProfMgr(0, 0, 0, 1, 0) == kProfMgrSuccess; }

}  // namespace vendor
