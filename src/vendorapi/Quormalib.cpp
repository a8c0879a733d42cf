#include "vendorapi/Quormalib.h"

#include "vendorapi/SuiteLibrary.h"

namespace vendor {

namespace {

#define QUORMA_ENTRY_POINTS(X)                                                \
  X(WifiCmdInitProfMgr, PFN_WifiCmdInitProfMgr)                               \
  X(WifiCmdUnInitProfMgr, PFN_WifiCmdUnInitProfMgr)                           \
  X(WifiCmdSelectProfileStore, PFN_WifiCmdSelectProfileStore)                 \
  X(WifiGetPreferredProfileList, PFN_WifiGetPreferredProfileList)             \
  X(WifiFreeProfileList, PFN_WifiFreeProfileList)                             \
  X(WifiGetProfile, PFN_WifiGetProfile)                                       \
  X(WifiGetProfileForApply, PFN_WifiGetProfileForApply)                       \
  X(WifiSetProfile, PFN_WifiSetProfile)                                       \
  X(WifiUpdateProfile, PFN_WifiUpdateProfile)                                 \
  X(WifiCmdDeleteProfile, PFN_WifiCmdDeleteProfile)                           \
  X(WifiFindProfile, PFN_WifiFindProfile)                                     \
  X(WifiSetPreferredProfileList, PFN_WifiSetPreferredProfileList)             \
  X(WifiSetLastProfile, PFN_WifiSetLastProfile)                               \
  X(WifiCmdSetMSProfileCustomUserData, PFN_WifiCmdSetMSProfileCustomUserData) \
  X(WifiGetMSProfileCustomUserData, PFN_WifiGetMSProfileCustomUserData)

}  // namespace

struct QuormaTable {
  plat::HMODULE hModule = nullptr;
#define DECLARE_ENTRY(name, type) type name = nullptr;
  QUORMA_ENTRY_POINTS(DECLARE_ENTRY)
#undef DECLARE_ENTRY

  static void Resolve(QuormaTable& t) {
#define RESOLVE_ENTRY(name, type) t.name = vendor::Resolve<type>(t.hModule, #name);
    QUORMA_ENTRY_POINTS(RESOLVE_ENTRY)
#undef RESOLVE_ENTRY
  }
};

namespace {

constexpr CSuiteLibrary<QuormaTable> s_quorma("Quormalib", &CSuiteTables::quorma);

const QuormaTable* Quorma() { return s_quorma.Get(); }

}  // namespace

void UnloadQuormalib(CSuiteTables& tables) { s_quorma.Unload(tables); }

u32 WifiCmdInitProfMgr(u32 a, u32 b, u32 c, u32 d, u32 e) {
  return Invoke(Quorma(), &QuormaTable::WifiCmdInitProfMgr, a, b, c, d, e);
}
u32 WifiCmdUnInitProfMgr() { return Invoke(Quorma(), &QuormaTable::WifiCmdUnInitProfMgr); }
u32 WifiCmdSelectProfileStore(u32 store) { return Invoke(Quorma(), &QuormaTable::WifiCmdSelectProfileStore, store); }
u32 WifiGetPreferredProfileList(const RequestHeader* header, void** list, u32 kindMask) {
  return Invoke(Quorma(), &QuormaTable::WifiGetPreferredProfileList, header, list, kindMask);
}
u32 WifiFreeProfileList(void* list) {
  if (list == nullptr) return kProfMgrSuccess;
  return Invoke(Quorma(), &QuormaTable::WifiFreeProfileList, list);
}
u32 WifiGetProfile(const char* name, const RequestHeader* header, ProfileRecord* record, u32 reserved, u32 type) {
  return Invoke(Quorma(), &QuormaTable::WifiGetProfile, name, header, Bytes(record), reserved, type);
}
u32 WifiGetProfileForApply(const char* name, const RequestHeader* header, ProfileRecord* record, u32 type) {
  return Invoke(Quorma(), &QuormaTable::WifiGetProfileForApply, name, header, Bytes(record), type);
}
u32 WifiSetProfile(const RequestHeader* header, const ProfileRecord* record, u32 suiteStore, u32 type) {
  return Invoke(Quorma(), &QuormaTable::WifiSetProfile, header, Bytes(record), suiteStore, type);
}
u32 WifiUpdateProfile(const RequestHeader* header, const ProfileRecord* record, u32 a, u32 b, u32 type) {
  return Invoke(Quorma(), &QuormaTable::WifiUpdateProfile, header, Bytes(record), a, b, type);
}
u32 WifiCmdDeleteProfile(const char* name, u32 store, u32 type) {
  return Invoke(Quorma(), &QuormaTable::WifiCmdDeleteProfile, name, store, type);
}
u32 WifiFindProfile(const char* name, u32 type) { return Invoke(Quorma(), &QuormaTable::WifiFindProfile, name, type); }
u32 WifiSetPreferredProfileList(const RequestHeader* header, const void* nameList, u32 reserved, u32 kindMask) {
  return Invoke(Quorma(), &QuormaTable::WifiSetPreferredProfileList, header, nameList, reserved, kindMask);
}
u32 WifiSetLastProfile(const RequestHeader* header, const ProfileRecord* record, u32 flag) {
  return Invoke(Quorma(), &QuormaTable::WifiSetLastProfile, header, Bytes(record), flag);
}
u32 WifiCmdSetMSProfileCustomUserData(const char* name, const void* data, u32 size) {
  return Invoke(Quorma(), &QuormaTable::WifiCmdSetMSProfileCustomUserData, name, data, size);
}
u32 WifiGetMSProfileCustomUserData(const char* name, void** data, u32* size) {
  return Invoke(Quorma(), &QuormaTable::WifiGetMSProfileCustomUserData, name, data, size);
}

}  // namespace vendor
