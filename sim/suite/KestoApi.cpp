// The vendor WLAN service, on the wireless model.
#include "sim/suite/KestoApi.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "sim/suite/common/SuiteCall.h"
#include "sim/world/Wireless.h"

using namespace sim;
using namespace sim::suitehost;
using namespace sim::wifirec;

namespace {

// An exported function, itself or through a helper, opens a SuiteCall, adds its arguments, asks
// for a planned fault, checks the arguments and then works on the wireless model, ending with Done
// and the result code. Arguments are added before the fault check so that a planned failure still
// has them. Records are copied into caller buffers of fixed size, while lists are handed out as
// memory under the tag kLib, which WifiFreeMemory passes when it takes them back. Request headers
// are checked against the size each call expects.
constexpr const char* kLib = "KestoApi";

// Fault details are text, so adapter 3 is matched as "3".
std::string IdText(std::uint32_t id) { return std::to_string(id); }

// Copies a record into the caller's buffer of its exact size.
void CopyOut(void* out, const Bytes& record, std::size_t size) {
  // Zeroing first means that a shorter record is followed by zeros and not by what the buffer held
  // before; a longer one is cut at size. The caller's buffer must hold size bytes.
  std::memset(out, 0, size);
  std::memcpy(out, record.data(), std::min(record.size(), size));
}

// The six per-adapter state readers.
// One 32-bit value of an adapter; read(adapter) gives it.
template <typename Read>
std::uint32_t AdapterValue(const char* function, std::uint32_t adapterId, std::uint32_t* value, Read read) {
  // read is called through std::invoke, so it can be a pointer to a member, such as
  // &WifiAdapter::radioState, or a lambda that chooses between members.
  SuiteCall c(kLib, function);
  c.Dec("adapterId", adapterId).Ptr("value", value);
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  // A null pointer and an adapter that ReadAdapter does not find give the same code; in the second
  // case *value is left as it was.
  if (value == nullptr) return c.Done(kesto::kInvalidParameter);
  // Read in place: a copy of the adapter would copy its profile records at every poll.
  if (!Model().ReadAdapter(adapterId, [&](const WifiAdapter& a) { *value = std::invoke(read, a); }))
    return c.Done(kesto::kInvalidParameter);
  c.Dec("out", *value);
  return c.Done(0);
}

// All three states must be nonzero. If one is 0, the scan calls return an empty list and an active
// scan is not started.
bool RadioOn(const WifiAdapter& a) { return a.adapterState != 0 && a.radioState != 0 && a.radioStateEx != 0; }

// A 3660-byte profile record the adapter holds (current or last applied).
std::uint32_t AdapterRecord(const char* function, std::uint32_t adapterId, const vendor::RequestHeader* header,
                            void* record, std::optional<Bytes> WifiAdapter::*field) {
  SuiteCall c(kLib, function);
  c.Dec("adapterId", adapterId).Header(header);
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  // The header must state the full record size before anything is written, since CopyOut fills
  // that many bytes.
  if (record == nullptr || !HeaderIs(header, kProfileRecordSize)) return c.Done(kesto::kInvalidParameter);
  // This is a copy of the adapter. The reference r below points into it, so a must live until the
  // record has been copied out.
  std::optional<WifiAdapter> a = Model().Adapter(adapterId);
  if (!a) return c.Done(kesto::kInvalidParameter);
  const std::optional<Bytes>& r = (*a).*field;
  // An adapter that exists but holds no such record gives kNotFound, while an unknown adapter
  // gives kInvalidParameter.
  if (!r) return c.Done(kesto::kNotFound);
  CopyOut(record, *r, kProfileRecordSize);
  c.Arg("name", GetText(*r, profile::kName, profile::kNameSize));
  return c.Done(0);
}

// A numbered dword setting or policy, read as the calling thread's user.
std::uint32_t SettingValue(const char* function, std::uint32_t id, std::uint32_t* value, bool policy) {
  SuiteCall c(kLib, function);
  std::string user = CurrentUser();
  c.Dec("id", id).Arg("user", user);
  if (auto e = c.Fault(IdText(id))) return *e;
  if (value == nullptr) return c.Done(kesto::kInvalidParameter);
  // The flag only chooses the table. Both lookups take the user, so the same id can give different
  // values to threads acting for different users.
  std::optional<std::uint32_t> v = policy ? Model().PolicyDword(id, user) : Model().SettingDword(id, user);
  // A missing setting is an error and leaves *value untouched, so the caller can tell it from a
  // stored 0.
  if (!v) return c.Done(kesto::kNotFound);
  *value = *v;
  c.Dec("out", *v);
  return c.Done(0);
}

// {"home", "work"} gives "home,work", and an empty list gives an empty string.
std::string SsidList(const std::vector<std::string>& ssids) {
  std::string s;
  for (const auto& x : ssids) s += (s.empty() ? "" : ",") + x;
  return s;
}

}  // namespace

extern "C" {

std::uint32_t WifiRegisterEventCallback(const vendor::EventCallbackRegistration* registration) {
  SuiteCall c(kLib, "WifiRegisterEventCallback");
  KestoEventCallback callback = nullptr;
  std::uint64_t context = 0;
  // A null registration leaves callback null, so it ends in the same null check as a registration
  // without a callback, after the fault check.
  if (registration != nullptr) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(registration);
    std::memcpy(&callback, b, sizeof callback);
    // The context sits at offset 8 whatever the pointer size; with 4-byte pointers there is a gap
    // after the callback. Copying bytes also avoids any demand on alignment.
    std::memcpy(&context, b + 8, sizeof context);
  }
  c.Ptr("callback", reinterpret_cast<const void*>(callback)).Dec("context", context);
  if (auto e = c.Fault()) return *e;
  if (callback == nullptr) return c.Done(kesto::kInvalidParameter);
  return c.Done(Model().RegisterEventCallback(callback, context));
}

std::uint32_t WifiUnregisterEventCallback(KestoEventCallback callback) {
  SuiteCall c(kLib, "WifiUnregisterEventCallback");
  c.Ptr("callback", reinterpret_cast<const void*>(callback));
  if (auto e = c.Fault()) return *e;
  if (callback == nullptr) return c.Done(kesto::kInvalidParameter);
  // The callback alone identifies the registration; the context is not needed to remove it.
  return c.Done(Model().UnregisterEventCallback(callback));
}

std::uint32_t WifiGetAdapterList(const vendor::RequestHeader* header, void** list) {
  SuiteCall c(kLib, "WifiGetAdapterList");
  c.Header(header);
  if (auto e = c.Fault()) return *e;
  if (list == nullptr || !HeaderIs(header, kAdapterListRequestSize)) return c.Done(kesto::kInvalidParameter);
  // The model can ask for success with a null list. That differs from a block whose count is 0,
  // and the caller must be ready for both.
  bool null = false;
  Bytes block = Model().AdapterListBlock(&null);
  if (null) {
    *list = nullptr;
    c.Arg("list", "null");
    return c.Done(0);
  }
  // The block begins with its count. It is copied out because a byte buffer should not be read
  // through an integer pointer.
  std::int32_t count;
  std::memcpy(&count, block.data(), 4);
  c.Arg("count", std::to_string(count));
  *list = Model().Hand(block, kLib, "adapter list");
  return c.Done(0);
}

std::uint32_t WifiOpenAdapter(std::uint32_t adapterId) {
  SuiteCall c(kLib, "WifiOpenAdapter");
  c.Dec("adapterId", adapterId);
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  // The adapter must exist, but opening creates no handle: the model only notes the call, and
  // later calls go on using the id.
  if (!Model().Adapter(adapterId)) return c.Done(kesto::kInvalidParameter);
  Model().NoteOpened(adapterId);
  return c.Done(0);
}

std::uint32_t WifiFreeMemory(void* memory) {
  SuiteCall c(kLib, "WifiFreeMemory");
  c.Ptr("memory", memory);
  if (auto e = c.Fault()) return *e;
  // Freeing null succeeds and does nothing, as with free().
  if (memory == nullptr) return c.Done(0);
  if (!Model().Free(memory, kLib)) {
    c.Arg("error", "unknown memory");
    // The note is written besides the failing result, so the bad free leaves a trace even if the
    // caller ignores the code.
    Note("note", "KestoApi: WifiFreeMemory of unknown memory");
    return c.Done(kesto::kInvalidParameter);
  }
  return c.Done(0);
}

std::uint32_t WifiGetConnectionStatus(std::uint32_t adapterId, const vendor::RequestHeader* header, void* record) {
  SuiteCall c(kLib, "WifiGetConnectionStatus");
  c.Dec("adapterId", adapterId).Header(header);
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  if (record == nullptr || !HeaderIs(header, kConnectionStatusSize)) return c.Done(kesto::kInvalidParameter);
  std::optional<Bytes> status = Model().ConnectionStatus(adapterId);
  // No status means that the model has none for this id, which is reported as a bad adapter id. An
  // adapter that is not connected is told by the connected field in the record.
  if (!status) return c.Done(kesto::kInvalidParameter);
  CopyOut(record, *status, kConnectionStatusSize);
  c.Dec("connected", Get32(*status, connection::kConnected))
      .Arg("name", GetText(*status, connection::kProfileName, connection::kProfileNameSize));
  return c.Done(0);
}

std::uint32_t WifiGetCurrentProfile(std::uint32_t adapterId, const vendor::RequestHeader* header, void* record) {
  return AdapterRecord("WifiGetCurrentProfile", adapterId, header, record, &WifiAdapter::currentProfile);
}

std::uint32_t WifiGetLastAppliedProfile(std::uint32_t adapterId, const vendor::RequestHeader* header, void* record) {
  return AdapterRecord("WifiGetLastAppliedProfile", adapterId, header, record, &WifiAdapter::lastApplied);
}

std::uint32_t WifiDisconnect(std::uint32_t adapterId) {
  SuiteCall c(kLib, "WifiDisconnect");
  c.Dec("adapterId", adapterId);
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  // The id is not checked here; Disconnect decides, and its code is returned as it is.
  return c.Done(Model().Disconnect(adapterId));
}

std::uint32_t WifiGetAdapterState(std::uint32_t adapterId, std::uint32_t* value) {
  return AdapterValue("WifiGetAdapterState", adapterId, value, &WifiAdapter::adapterState);
}
std::uint32_t WifiGetRadioState(std::uint32_t adapterId, std::uint32_t* value) {
  return AdapterValue("WifiGetRadioState", adapterId, value, &WifiAdapter::radioState);
}
std::uint32_t WifiGetRadioStateEx(std::uint32_t adapterId, std::uint32_t* value) {
  return AdapterValue("WifiGetRadioStateEx", adapterId, value, &WifiAdapter::radioStateEx);
}
std::uint32_t WifiGetAssociationStatus(std::uint32_t adapterId, std::uint32_t* value) {
  return AdapterValue("WifiGetAssociationStatus", adapterId, value, [](const WifiAdapter& a) {
    // Two fields hold the status, one for the connected state and one for the rest, so the value
    // reported switches with the connection and neither field has to be rewritten.
    return a.connection.connected ? a.connectedAssociationStatus : a.associationStatus;
  });
}
std::uint32_t WifiIsReadyForProfile(std::uint32_t adapterId, std::uint32_t* value) {
  return AdapterValue("WifiIsReadyForProfile", adapterId, value, &WifiAdapter::readyFilter);
}
std::uint32_t WifiGetAdapterMode(std::uint32_t adapterId, std::uint32_t* value) {
  return AdapterValue("WifiGetAdapterMode", adapterId, value, &WifiAdapter::adapterMode);
}

std::uint32_t WifiGetScanList(std::uint32_t adapterId, const vendor::RequestHeader* header, void** list) {
  SuiteCall c(kLib, "WifiGetScanList");
  c.Dec("adapterId", adapterId).Header(header);
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  if (list == nullptr || !HeaderIs(header, kListRequestSize)) return c.Done(kesto::kInvalidParameter);
  std::optional<WifiAdapter> a = Model().Adapter(adapterId);
  if (!a) return c.Done(kesto::kInvalidParameter);
  // With the adapter or its radio off nothing is in sight.
  Bytes block = RadioOn(*a) ? Model().ScanListBlock() : Bytes(4, 0);
  // Four zero bytes form a list with count 0 and no entries, so the count can be read the same way
  // in both cases, and the caller still receives a block to free.
  c.Dec("count", Get32(block, 0));
  *list = Model().Hand(block, kLib, "scan list");
  return c.Done(0);
}

std::uint32_t WifiGetActiveScanList(std::uint32_t adapterId, const vendor::RequestHeader* header, const void* request,
                                    void** list) {
  SuiteCall c(kLib, "WifiGetActiveScanList");
  c.Dec("adapterId", adapterId).Header(header);
  std::vector<std::string> ssids;
  // The request is read before the fault and header checks so that its SSIDs are in the call's
  // record even when the call fails. That is why null needs its own branch here.
  if (request != nullptr) {
    const auto* r = static_cast<const std::uint8_t*>(request);
    std::int32_t count;
    std::memcpy(&count, r, 4);
    // The count comes from the caller and is limited to the slots a request has: -1 becomes 0, and
    // anything above kMaxSlots becomes kMaxSlots. Clamping before the cast matters, since a
    // negative number would turn into a huge size.
    std::size_t n = static_cast<std::size_t>(std::clamp<std::int32_t>(count, 0, activescan::kMaxSlots));
    for (std::size_t i = 0; i < n; ++i)
      ssids.push_back(
          GetText(r, kActiveScanRequestSize, activescan::kSlots + i * activescan::kSlotSize, activescan::kSlotSize));
    c.Dec("count", n).Arg("ssids", SsidList(ssids));
  } else {
    c.Arg("request", "null");
  }
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  if (request == nullptr || list == nullptr || !HeaderIs(header, kListRequestSize))
    return c.Done(kesto::kInvalidParameter);
  std::optional<WifiAdapter> a = Model().Adapter(adapterId);
  if (!a) return c.Done(kesto::kInvalidParameter);
  // The scan goes first, so that the list built next can include what it finds. Both lines test
  // the same copy of the adapter and so agree on whether the radio is on.
  if (RadioOn(*a)) Model().ActiveScan(ssids);
  Bytes block = RadioOn(*a) ? Model().ScanListBlock() : Bytes(4, 0);
  *list = Model().Hand(block, kLib, "active scan list");
  return c.Done(0);
}

std::uint32_t WiFiCmdApplyProfile(std::uint32_t adapterId, const vendor::RequestHeader* header, const void* record,
                                  std::uint32_t flags, void* reserved1, void* reserved2) {
  SuiteCall c(kLib, "WiFiCmdApplyProfile");
  Bytes r;
  std::string name;
  if (record != nullptr) {
    // This copy is made before the header is checked, so a record that is not null must point to
    // kProfileRecordSize readable bytes whatever the header says.
    r.assign(static_cast<const std::uint8_t*>(record), static_cast<const std::uint8_t*>(record) + kProfileRecordSize);
    name = GetText(r, profile::kName, profile::kNameSize);
  }
  c.Dec("adapterId", adapterId).Header(header).Arg("name", record ? name : "null");
  if (record != nullptr)
    c.Arg("ssid", GetText(r, profile::kSsid, profile::kSsidSize)).Dec("type", Get32(r, profile::kProfileType));
  c.Hex("flags", flags).Ptr("reserved1", reserved1).Ptr("reserved2", reserved2);
  // The result is kept and tested only after the wipe, so the copy is cleared whether or not a
  // failure is planned. The detail is the profile's name, not the adapter id, and is empty for a
  // null record.
  std::optional<std::uint32_t> e = c.Fault(name);
  Wipe(r.data(), r.size());
  if (e) return *e;
  if (record == nullptr || !HeaderIs(header, kProfileRecordSize)) return c.Done(kesto::kInvalidParameter);
  // The first copy has been wiped, so the record is copied again for the model and wiped again
  // before returning. Any new exit between the copy and the wipe must clear r as well.
  r.assign(static_cast<const std::uint8_t*>(record), static_cast<const std::uint8_t*>(record) + kProfileRecordSize);
  std::uint32_t result = Model().Apply(adapterId, r);
  Wipe(r.data(), r.size());
  return c.Done(result);
}

std::uint32_t WifiCmdApplyProfileIC(std::uint32_t adapterId, const char* name, std::uint32_t type) {
  SuiteCall c(kLib, "WifiCmdApplyProfileIC");
  c.Dec("adapterId", adapterId).Text("name", name).Dec("type", type);
  // Plans for this call name the profile, not the adapter. A null name becomes an empty detail,
  // because a string cannot be built from null.
  if (auto e = c.Fault(name != nullptr ? name : "")) return *e;
  if (name == nullptr) return c.Done(kesto::kInvalidParameter);
  // Whether the adapter and the profile exist is left to ApplyByName, whose code is returned
  // unchanged.
  return c.Done(Model().ApplyByName(adapterId, name, type));
}

std::uint32_t WifiNotifyAutoApply(std::uint32_t adapterId, const void* notice) {
  SuiteCall c(kLib, "WifiNotifyAutoApply");
  AutoApplyNotice n;
  n.adapterId = adapterId;
  if (notice != nullptr) {
    // The notice is three 32-bit words with the code first. They are copied out so that the
    // caller's pointer needs no alignment; the adapter id comes from the parameter and not from
    // the notice.
    std::uint32_t w[3];
    std::memcpy(w, notice, sizeof w);
    n.code = w[0];
    n.word1 = w[1];
    n.word2 = w[2];
  }
  c.Dec("adapterId", adapterId);
  if (notice != nullptr)
    c.Dec("code", n.code).Dec("word1", n.word1).Dec("word2", n.word2);
  else
    c.Arg("notice", "null");
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  // Only a notice with content for a known adapter reaches the model. Failed calls show up in the
  // call's record alone.
  if (notice == nullptr || !Model().Adapter(adapterId)) return c.Done(kesto::kInvalidParameter);
  Model().NoteAutoApply(n);
  return c.Done(0);
}

std::uint32_t WifiSetICProfileList(std::uint32_t adapterId, std::uint32_t mode) {
  SuiteCall c(kLib, "WifiSetICProfileList");
  c.Dec("adapterId", adapterId).Dec("mode", mode);
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  if (!Model().Adapter(adapterId)) return c.Done(kesto::kInvalidParameter);
  Model().NoteICProfileList(adapterId, mode);
  return c.Done(0);
}

std::uint32_t WifiGetSettingDword(std::uint32_t id, std::uint32_t* value) {
  return SettingValue("WifiGetSettingDword", id, value, false);
}

std::uint32_t WifiGetPolicyDword(std::uint32_t id, std::uint32_t* value) {
  return SettingValue("WifiGetPolicyDword", id, value, true);
}

std::uint32_t WifiGetSettingString(std::uint32_t id, char* buffer, std::uint32_t size) {
  SuiteCall c(kLib, "WifiGetSettingString");
  std::string user = CurrentUser();
  c.Dec("id", id).Arg("user", user).Dec("size", size);
  if (auto e = c.Fault(IdText(id))) return *e;
  // A size of 0 is a bad argument and not a way to ask for the length; no needed size is reported
  // by this call.
  if (buffer == nullptr || size == 0) return c.Done(kesto::kInvalidParameter);
  std::optional<std::string> text = Model().SettingString(id, user);
  if (!text) return c.Done(kesto::kNotFound);
  // A buffer too small is left as it was rather than cut.
  if (text->size() + 1 > size) return c.Done(kesto::kMoreData);
  // The check above guarantees room for the terminator copied here: "abc" needs a size of at least
  // 4.
  std::memcpy(buffer, text->c_str(), text->size() + 1);
  c.Arg("out", *text);
  return c.Done(0);
}

std::uint32_t WifiGetCurrentSecurityInfo(std::uint32_t adapterId, std::uint32_t* value) {
  return AdapterValue("WifiGetCurrentSecurityInfo", adapterId, value, &WifiAdapter::securityInfo);
}

std::uint32_t WifiIsAssetTrackingSupported(std::uint32_t adapterId) {
  SuiteCall c(kLib, "WifiIsAssetTrackingSupported");
  c.Dec("adapterId", adapterId);
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  std::optional<WifiAdapter> a = Model().Adapter(adapterId);
  // The return value is the answer and not an error code: 1 for supported, 0 for unsupported or
  // for an unknown adapter. A planned fault comes back through the same value, so a nonzero code
  // can look like a yes to a caller that only tests for zero.
  return c.Done(a && a->assetTrackingSupported ? 1 : 0);
}

std::uint32_t WifiSetAssetTrackConfig(std::uint32_t adapterId, const vendor::RequestHeader* header,
                                      const void* record) {
  SuiteCall c(kLib, "WifiSetAssetTrackConfig");
  c.Dec("adapterId", adapterId).Header(header);
  // The record's bytes, read only when the header gives the record's size.
  if (record != nullptr && HeaderIs(header, kAssetTrackingSize))
    c.HexBytes("record", record, kAssetTrackingSize);
  else
    c.Ptr("record", record);
  if (auto e = c.Fault(IdText(adapterId))) return *e;
  if (record == nullptr || !HeaderIs(header, kAssetTrackingSize) || !Model().Adapter(adapterId))
    return c.Done(kesto::kInvalidParameter);
  const auto* p = static_cast<const std::uint8_t*>(record);
  Model().NoteAssetTrackConfig(adapterId, Bytes(p, p + kAssetTrackingSize));
  return c.Done(0);
}

}  // extern "C"
