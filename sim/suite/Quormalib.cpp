// The profile manager, on the wireless model's two stores.
#include "sim/suite/Quormalib.h"

#include <cstring>

#include "sim/suite/common/SuiteCall.h"
#include "sim/world/Wireless.h"

using namespace sim;
using namespace sim::suitehost;
using namespace sim::wifirec;

namespace {

constexpr const char* kLib = "Quormalib";
// WifiSetPreferredProfileList: more names than any store holds is a damaged list.
constexpr std::int32_t kMaxNames = 4096;

// Any value other than Suite reads as "native", so an id must be checked before it is cast, as
// WifiCmdSelectProfileStore does.
std::string StoreText(ProfileStoreId s) { return s == ProfileStoreId::Suite ? "suite" : "native"; }

// The store the calling thread's open bracket selected; none outside a bracket.
// A write a power cut refused (a host thread's own call: the cut does not stop it).
constexpr std::uint32_t kRefusedByCut = 1115;

// Looks up the bracket under the calling thread's id, so a call from a different thread finds none
// even while this thread's bracket is open. The entry points answer kNotOpen for the empty result.
// The store or the error is added to the call's arguments, so this must run before Done hands the
// record over.
std::optional<ProfileStoreId> SelectedStore(SuiteCall& c) {
  std::optional<Wireless::ProfMgrSession> s = Model().Session(ThreadId());
  if (!s) {
    c.Arg("error", "not open");
    return std::nullopt;
  }
  c.Arg("store", StoreText(s->store));
  return s->store;
}

// Reads exactly kProfileRecordSize bytes, so callers check the pointer and the size in the header
// first. They also wipe the copy when they are through with it.
Bytes RecordOf(const void* record) {
  const auto* p = static_cast<const std::uint8_t*>(record);
  return Bytes(p, p + kProfileRecordSize);
}

// A null record gives the text "null", which is not empty. An empty-name check therefore does not
// catch a null record, and the callers test the pointer separately.
std::string NameOf(const void* record) {
  return record != nullptr
             ? GetText(static_cast<const std::uint8_t*>(record), kProfileRecordSize, profile::kName, profile::kNameSize)
             : std::string("null");
}

// WifiGetProfile and WifiGetProfileForApply.
std::uint32_t ReadProfile(const char* function, const char* name, const vendor::RequestHeader* header, void* record,
                          std::uint32_t type) {
  // The checks run in a fixed order: fault plan, arguments, bracket, record. A planned error wins
  // even over a null name, and a bad argument gives kInvalidParameter even when no bracket is
  // open.
  SuiteCall c(kLib, function);
  c.Text("name", name).Header(header).Dec("type", type);
  // The name is the detail of the fault plan: for "Home" both "WifiGetProfile:Home" and
  // "WifiGetProfile" can apply. A null name passes an empty detail, which leaves just the plan for
  // the function.
  if (auto e = c.Fault(name != nullptr ? name : "")) return *e;
  // The header must announce exactly kProfileRecordSize, because the copy below writes that many
  // bytes and the caller gives no other size for its buffer.
  if (name == nullptr || record == nullptr || !HeaderIs(header, kProfileRecordSize))
    return c.Done(quorma::kInvalidParameter);
  std::optional<ProfileStoreId> store = SelectedStore(c);
  if (!store) return c.Done(quorma::kNotOpen);
  std::optional<Bytes> r = Model().ProfileRecord(*store, name, type);
  if (!r) return c.Done(quorma::kNothing);
  std::memcpy(record, r->data(), kProfileRecordSize);
  // Clears the local copy before its memory is released; the caller's buffer keeps the record.
  Wipe(r->data(), r->size());
  return c.Done(quorma::kSuccess);
}

// WifiSetProfile and WifiUpdateProfile.
std::uint32_t WriteProfile(SuiteCall& c, const vendor::RequestHeader* header, const void* record, std::uint32_t type,
                           bool mustExist) {
  // The caller has already put its own arguments into c; from here on each path ends the call
  // through Fault or Done. The two entry points differ in mustExist: with false a missing profile
  // is written too, with true it gives kNothing.
  std::string name = NameOf(record);
  if (auto e = c.Fault(name)) return *e;
  if (record == nullptr || !HeaderIs(header, kProfileRecordSize) || name.empty())
    return c.Done(quorma::kInvalidParameter);
  std::optional<ProfileStoreId> store = SelectedStore(c);
  if (!store) return c.Done(quorma::kNotOpen);
  bool written = false;
  Bytes r = RecordOf(record);
  // Stays true for WifiSetProfile, so its write is always put to BeforeStoreWrite. An update of a
  // missing profile skips that step, as it will change nothing.
  bool exists = true;
  if (mustExist) {
    // A type argument other than 0 overrides the one in the record: with type 2 and a record that
    // says 1, the profile is looked up and stored under 2. With 0 the record's own type counts.
    std::uint32_t t = type != 0 ? type : Get32(r, profile::kProfileType);
    Model().WithStore(*store, [&](const WifiProfileStore& s) { exists = s.Find(name, t) != nullptr; });
  }
  // Asked outside WithStore and before the store is touched, so a refusal leaves the store as it
  // was. The record copy has to be wiped on this early way out too.
  if (exists && !Model().BeforeStoreWrite(*store, name)) {
    Wipe(r.data(), r.size());
    return c.Done(kRefusedByCut);
  }
  Model().WithStore(*store, [&](WifiProfileStore& s) {
    std::uint32_t t = type != 0 ? type : Get32(r, profile::kProfileType);
    // Looks again, because the profile may have gone since the first lookup. Then written stays
    // false and the call gives kNothing.
    if (mustExist && s.Find(name, t) == nullptr) return;
    s.PutRecord(r, t);
    written = true;
  });
  Wipe(r.data(), r.size());
  return c.Done(written ? quorma::kSuccess : quorma::kNothing);
}

}  // namespace

extern "C" {

std::uint32_t WifiCmdInitProfMgr(std::uint32_t a, std::uint32_t b, std::uint32_t c_, std::uint32_t d, std::uint32_t e) {
  SuiteCall c(kLib, "WifiCmdInitProfMgr");
  c.Dec("a", a).Dec("b", b).Dec("c", c_).Dec("d", d).Dec("e", e);
  if (auto err = c.Fault()) return *err;
  // Just the arguments 0, 0, 0, 1, 0 open a bracket; any other combination fails and opens
  // nothing.
  if (a != 0 || b != 0 || c_ != 0 || d != 1 || e != 0) return c.Done(quorma::kInvalidParameter);
  // The bracket is tied to this thread's id, so the calls that need a store, and the closing call,
  // must come from the same thread.
  Model().OpenProfMgr(ThreadId());
  return c.Done(quorma::kSuccess);
}

std::uint32_t WifiCmdUnInitProfMgr() {
  SuiteCall c(kLib, "WifiCmdUnInitProfMgr");
  // A planned error returns before the close, so the thread's bracket stays open.
  if (auto e = c.Fault()) return *e;
  return c.Done(Model().CloseProfMgr(ThreadId()) ? quorma::kSuccess : quorma::kNotOpen);
}

std::uint32_t WifiCmdSelectProfileStore(std::uint32_t store) {
  SuiteCall c(kLib, "WifiCmdSelectProfileStore");
  c.Dec("store", store);
  if (auto e = c.Fault(std::to_string(store))) return *e;
  // Must come before the cast: 0 and 1 pass, 2 is refused and never becomes a ProfileStoreId.
  if (store > 1) return c.Done(quorma::kInvalidParameter);
  return c.Done(Model().SelectStore(ThreadId(), static_cast<ProfileStoreId>(store)) ? quorma::kSuccess
                                                                                    : quorma::kNotOpen);
}

std::uint32_t WifiGetPreferredProfileList(const vendor::RequestHeader* header, void** list, std::uint32_t kindMask) {
  SuiteCall c(kLib, "WifiGetPreferredProfileList");
  c.Header(header).Dec("kinds", kindMask);
  if (auto e = c.Fault(std::to_string(kindMask))) return *e;
  if (list == nullptr || !HeaderIs(header, kListRequestSize)) return c.Done(quorma::kInvalidParameter);
  std::optional<ProfileStoreId> store = SelectedStore(c);
  if (!store) return c.Done(quorma::kNotOpen);
  std::vector<Bytes> entries;
  // Copies the entries out, so that the log text and the caller's block are built after the store
  // has been left.
  Model().WithStore(*store, [&](const WifiProfileStore& s) { entries = s.PreferredEntries(kindMask); });
  std::string names;
  for (const auto& en : entries) names += (names.empty() ? "" : ",") + GetText(en, entry::kName, entry::kNameSize);
  c.Dec("count", entries.size()).Arg("names", names);
  // An empty list gives kNothing and a null pointer, so there is no block to free. The earlier
  // failures return without writing to *list.
  if (entries.empty()) {
    *list = nullptr;
    return c.Done(quorma::kNothing);
  }
  // The block is a 4-byte count followed by the entries without gaps. With three entries it has 4
  // + 3 * kPreferredEntrySize bytes, and the last one starts at 4 + 2 * kPreferredEntrySize. The
  // caller gives the block back through WifiFreeProfileList.
  Bytes block(4 + entries.size() * kPreferredEntrySize, 0);
  std::int32_t count = static_cast<std::int32_t>(entries.size());
  std::memcpy(block.data(), &count, 4);
  for (std::size_t i = 0; i < entries.size(); ++i)
    std::memcpy(block.data() + 4 + i * kPreferredEntrySize, entries[i].data(), kPreferredEntrySize);
  *list = Model().Hand(block, kLib, "profile list");
  return c.Done(quorma::kSuccess);
}

std::uint32_t WifiFreeProfileList(void* list) {
  SuiteCall c(kLib, "WifiFreeProfileList");
  c.Ptr("list", list);
  if (auto e = c.Fault()) return *e;
  // Freeing null succeeds, so a caller may pass on the null list that a kNothing result left
  // behind.
  if (list == nullptr) return c.Done(quorma::kSuccess);
  // Free gets the same library name that Hand got for the list. A pointer it does not accept is
  // noted in the journal as well as answered with kInvalidParameter.
  if (!Model().Free(list, kLib)) {
    c.Arg("error", "unknown memory");
    Note("note", "Quormalib: WifiFreeProfileList of unknown memory");
    return c.Done(quorma::kInvalidParameter);
  }
  return c.Done(quorma::kSuccess);
}

// Shares ReadProfile with WifiGetProfileForApply. The function name passed along keeps the two
// apart in the call log and lets a fault be planned for one of them alone.
std::uint32_t WifiGetProfile(const char* name, const vendor::RequestHeader* header, void* record,
                             std::uint32_t reserved, std::uint32_t type) {
  return ReadProfile("WifiGetProfile", name, header, record, type);
}

std::uint32_t WifiGetProfileForApply(const char* name, const vendor::RequestHeader* header, void* record,
                                     std::uint32_t type) {
  return ReadProfile("WifiGetProfileForApply", name, header, record, type);
}

std::uint32_t WifiSetProfile(const vendor::RequestHeader* header, const void* record, std::uint32_t suiteStore,
                             std::uint32_t type) {
  SuiteCall c(kLib, "WifiSetProfile");
  c.Header(header).Arg("name", NameOf(record)).Dec("suiteStore", suiteStore).Dec("type", type);
  // The record goes to the store selected in the bracket; suiteStore is logged but does not choose
  // it.
  return WriteProfile(c, header, record, type, false);
}

std::uint32_t WifiUpdateProfile(const vendor::RequestHeader* header, const void* record, std::uint32_t a,
                                std::uint32_t b, std::uint32_t type) {
  SuiteCall c(kLib, "WifiUpdateProfile");
  c.Header(header).Arg("name", NameOf(record)).Dec("a", a).Dec("b", b).Dec("type", type);
  return WriteProfile(c, header, record, type, true);
}

std::uint32_t WifiCmdDeleteProfile(const char* name, std::uint32_t store, std::uint32_t type) {
  SuiteCall c(kLib, "WifiCmdDeleteProfile");
  // Logged as "storeArg" because SelectedStore adds its own "store" argument. The selected store
  // is the one the profile is deleted from.
  c.Text("name", name).Dec("storeArg", store).Dec("type", type);
  if (auto e = c.Fault(name != nullptr ? name : "")) return *e;
  if (name == nullptr) return c.Done(quorma::kInvalidParameter);
  std::optional<ProfileStoreId> selected = SelectedStore(c);
  if (!selected) return c.Done(quorma::kNotOpen);
  bool exists = false;
  Model().WithStore(*selected, [&](const WifiProfileStore& s) { exists = s.Find(name, type) != nullptr; });
  // Only a profile that is there is put to BeforeStoreWrite; deleting a missing one goes straight
  // on and ends in kNothing.
  if (exists && !Model().BeforeStoreWrite(*selected, name)) return c.Done(kRefusedByCut);
  return c.Done(Model().DeleteProfile(*selected, name, type) ? quorma::kSuccess : quorma::kNothing);
}

std::uint32_t WifiFindProfile(const char* name, std::uint32_t type) {
  SuiteCall c(kLib, "WifiFindProfile");
  c.Text("name", name).Dec("type", type);
  if (auto e = c.Fault(name != nullptr ? name : "")) return *e;
  if (name == nullptr) return c.Done(quorma::kInvalidParameter);
  std::optional<ProfileStoreId> store = SelectedStore(c);
  if (!store) return c.Done(quorma::kNotOpen);
  bool found = false;
  Model().WithStore(*store, [&](const WifiProfileStore& s) { found = s.Find(name, type) != nullptr; });
  // A hit is kExists, not kSuccess, so callers must compare with that value.
  return c.Done(found ? quorma::kExists : quorma::kNothing);
}

std::uint32_t WifiSetPreferredProfileList(const vendor::RequestHeader* header, const void* nameList,
                                          std::uint32_t reserved, std::uint32_t kindMask) {
  SuiteCall c(kLib, "WifiSetPreferredProfileList");
  c.Header(header).Dec("reserved", reserved).Dec("kinds", kindMask);
  // The names are collected before the fault check, so that a call failed by plan is still logged
  // with its list.
  std::int32_t count = 0;
  std::vector<std::string> names;
  if (nameList != nullptr) {
    std::memcpy(&count, nameList, 4);
    const auto* p = static_cast<const std::uint8_t*>(nameList) + 4;
    // A count outside 1 to kMaxNames reads no names: 4097 is logged as a number with an empty list
    // and refused below. A count of 0 is valid and passes an empty order to the store.
    if (count > 0 && count <= kMaxNames)
      for (std::int32_t i = 0; i < count; ++i)
        names.push_back(GetText(p + static_cast<std::size_t>(i) * kNameListSlot, kNameListSlot, 0, kNameListSlot));
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ",") + n;
    c.Arg("count", std::to_string(count)).Arg("names", joined);
  } else {
    c.Arg("nameList", "null");
  }
  if (auto e = c.Fault(std::to_string(kindMask))) return *e;
  if (nameList == nullptr || !HeaderIs(header, kListRequestSize) || count < 0 || count > kMaxNames)
    return c.Done(quorma::kInvalidParameter);
  std::optional<ProfileStoreId> store = SelectedStore(c);
  if (!store) return c.Done(quorma::kNotOpen);
  // The order belongs to no single profile, so the name is empty here.
  if (!Model().BeforeStoreWrite(*store, "")) return c.Done(kRefusedByCut);
  Model().WithStore(*store, [&](WifiProfileStore& s) { s.SetPreferredOrder(kindMask, names); });
  return c.Done(quorma::kSuccess);
}

std::uint32_t WifiSetLastProfile(const vendor::RequestHeader* header, const void* record, std::uint32_t flag) {
  SuiteCall c(kLib, "WifiSetLastProfile");
  std::string name = NameOf(record);
  c.Header(header).Arg("name", name).Dec("flag", flag);
  if (auto e = c.Fault(name)) return *e;
  if (record == nullptr || !HeaderIs(header, kProfileRecordSize)) return c.Done(quorma::kInvalidParameter);
  // An open bracket is required, but which store it selected makes no difference to the last
  // profile.
  if (!SelectedStore(c)) return c.Done(quorma::kNotOpen);
  Bytes r = RecordOf(record);
  Model().SetLastProfile(r);
  Wipe(r.data(), r.size());
  return c.Done(quorma::kSuccess);
}

std::uint32_t WifiCmdSetMSProfileCustomUserData(const char* name, const void* data, std::uint32_t size) {
  SuiteCall c(kLib, "WifiCmdSetMSProfileCustomUserData");
  c.Text("name", name).Dec("size", size);
  if (auto e = c.Fault(name != nullptr ? name : "")) return *e;
  // Null data is allowed with size 0. It replaces the stored data with an empty value, which
  // WifiGetMSProfileCustomUserData then reports as success with a null pointer and length 0.
  if (name == nullptr || (data == nullptr && size != 0)) return c.Done(quorma::kInvalidParameter);
  if (!SelectedStore(c)) return c.Done(quorma::kNotOpen);
  bool set = false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  bool exists = false;
  // Custom user data lives in the native store whichever store the bracket selected; the bracket
  // only has to be open.
  Model().WithStore(ProfileStoreId::Native, [&](const WifiProfileStore& s) { exists = s.Find(name, 0) != nullptr; });
  if (exists && !Model().BeforeStoreWrite(ProfileStoreId::Native, name)) return c.Done(kRefusedByCut);
  Model().WithStore(ProfileStoreId::Native, [&](WifiProfileStore& s) {
    if (WifiProfileStore::Stored* st = s.Find(name, 0)) {
      st->customUserData = Bytes(p, p + size);
      set = true;
    }
  });
  return c.Done(set ? quorma::kSuccess : quorma::kNothing);
}

std::uint32_t WifiGetMSProfileCustomUserData(const char* name, void** data, std::uint32_t* size) {
  SuiteCall c(kLib, "WifiGetMSProfileCustomUserData");
  c.Text("name", name);
  if (auto e = c.Fault(name != nullptr ? name : "")) return *e;
  if (name == nullptr || data == nullptr || size == nullptr) return c.Done(quorma::kInvalidParameter);
  if (!SelectedStore(c)) return c.Done(quorma::kNotOpen);
  bool exists = false;
  std::optional<Bytes> value;
  Model().WithStore(ProfileStoreId::Native, [&](const WifiProfileStore& s) {
    if (const WifiProfileStore::Stored* st = s.Find(name, 0)) {
      exists = true;
      value = st->customUserData;
    }
  });
  // A missing profile gives kNothing and leaves both outputs alone, while a profile without data
  // succeeds with null and 0.
  if (!exists) return c.Done(quorma::kNothing);
  if (!value || value->empty()) {
    *data = nullptr;
    *size = 0;
    c.Dec("length", 0);
    return c.Done(quorma::kSuccess);
  }
  *size = static_cast<std::uint32_t>(value->size());
  *data = Model().Hand(*value, kLib, "custom user data");
  c.Dec("length", *size);
  return c.Done(quorma::kSuccess);
}

}  // extern "C"
