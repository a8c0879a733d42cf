// zorosvc-winrun: plays a scenario's plan against the real Sv7ZOroS.dll on Windows (or
// Wine), with the suite's stand-ins, in real time, and writes back what happened.
//
//   zorosvc-winrun.exe PLAN.json RESULT.json
//
// The plan is written by the scenario host (zorosvc-sim --backend win32), which also reads
// the result and checks the scenario's expectations on it: this program judges nothing. It
// gives the stand-ins' wireless model the scenario's world, writes the registry seeds into
// this machine's registry, loads the module, plays each lane of the timeline on a thread of
// its own at its real times, and after VE7Stop writes the calls into the suite's libraries
// (trace lines among them), the export calls, the module's standard output, the registry
// below the plan's keys and both profile stores.
//
// Exit status: 0 the plan was played (whatever the module did), 2 the plan could not be
// read or the module not loaded.
#include <fcntl.h>
#include <io.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// The platform headers (through the suite marker's header) before the one that brings
// <windows.h>.
#include "autoapply/Util/Win7ProfileHelper.h"
#include "include/Sv7ZOroS.h"

#include "WinApi.h"
// userenv's macro would rename the wireless model's member.
#undef DeleteProfile
#include "sim/suite/win32/SuiteWorldWin32.h"
#include "sim/suite/win32/VendorThread.h"
#include "sim/world/RegFile.h"
#include "sim/world/RegText.h"
#include "sim/world/WifiAdapterFields.h"
#include "sim/world/Wireless.h"
#include "tools/zorosvc-sim/PlanHex.h"

namespace {

using json = nlohmann::json;

// The units are copied one to one, which is right because wchar_t is 16 bits wide on Windows,
// surrogate pairs included.
std::wstring Wide(const std::string& utf8) {
  std::u16string units = sim::Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// Takes the length instead of looking for a terminator, as the registry's enumeration calls hand
// back a name and its length.
std::string Narrow(const wchar_t* text, std::size_t length) {
  return sim::Utf16ToUtf8(std::u16string(text, text + length));
}

// ---- the registry ---------------------------------------------------------------------------

HKEY RootOf(const std::string& hive) {
  // Only these three spellings are known. Any other gives nullptr, which SplitKey turns into
  // false, so its callers skip the key.
  if (hive == "HKLM") return HKEY_LOCAL_MACHINE;
  if (hive == "HKCU") return HKEY_CURRENT_USER;
  if (hive == "HKU") return HKEY_USERS;
  return nullptr;
}

HKEY RootOf(sim::RegRoot root) {
  switch (root) {
    case sim::RegRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case sim::RegRoot::CurrentUser:
      return HKEY_CURRENT_USER;
    case sim::RegRoot::Users:
      return HKEY_USERS;
    case sim::RegRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
  }
  return nullptr;
}

// "HKLM\A\B" into its root and the rest.
bool SplitKey(const std::string& key, HKEY* root, std::string* rest) {
  // Without a backslash, find gives npos and substr takes the whole text: "HKLM" alone yields the
  // root and an empty rest.
  const std::size_t slash = key.find('\\');
  *root = RootOf(key.substr(0, slash));
  *rest = slash == std::string::npos ? std::string() : key.substr(slash + 1);
  return *root != nullptr;
}

// String data is kept as UTF-8 by the .reg reader; the registry takes UTF-16.
std::vector<std::uint8_t> StoredToWide(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  // Numbers and binary data are already in the form the registry stores and pass through
  // unchanged.
  if (!sim::IsRegStringType(type)) return data;
  const std::u16string units = sim::Utf8ToUtf16(std::string(data.begin(), data.end()));
  std::vector<std::uint8_t> out;
  for (char16_t u : units) {
    // Low byte first, as Windows keeps UTF-16: the unit 0x20AC becomes AC 20. No terminator is
    // added here; the value gets just the units its data holds.
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

// The whole text is parsed before the registry is touched, so a syntax error changes nothing. The
// operations then run in file order, and a key that cannot be created stops them with the earlier
// ones already done. An empty string means success.
std::string ApplySeed(const std::string& text) {
  std::vector<sim::RegFileOp> ops;
  sim::RegImportResult parsed = sim::ParseRegFile(text, ops);
  if (!parsed) return "not valid .reg text: " + parsed.Message();
  for (const sim::RegFileOp& op : ops) {
    HKEY root = RootOf(op.root);
    const std::wstring path = Wide(sim::JoinRegPath(op.path));
    if (op.kind == sim::RegFileOp::Kind::DeleteKey) {
      ::RegDeleteTreeW(root, path.c_str());
      ::RegDeleteKeyW(root, path.c_str());
      // Going on to the code below would create the deleted key again.
      continue;
    }
    HKEY key = nullptr;
    // Opens the key if it exists and otherwise creates it with its missing parents, so a seed may
    // name a deep path at once. An operation that is neither a set nor a delete of a value ends
    // with just that.
    if (::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return "cannot create " + sim::JoinRegPath(op.path);
    const std::wstring name = Wide(op.valueName);
    if (op.kind == sim::RegFileOp::Kind::SetValue) {
      const std::vector<std::uint8_t> data = StoredToWide(op.type, op.data);
      ::RegSetValueExW(key, name.c_str(), 0, op.type, data.data(), static_cast<DWORD>(data.size()));
    } else if (op.kind == sim::RegFileOp::Kind::DeleteValue) {
      ::RegDeleteValueW(key, name.c_str());
    }
    ::RegCloseKey(key);
  }
  return {};
}

void DeleteKey(const std::string& key) {
  HKEY root = nullptr;
  std::string rest;
  // A bare root is refused: with an empty path the delete would be aimed at the whole hive.
  if (!SplitKey(key, &root, &rest) || rest.empty()) return;
  const std::wstring path = Wide(rest);
  ::RegDeleteTreeW(root, path.c_str());
  ::RegDeleteKeyW(root, path.c_str());
}

// Every key below (and with) key, each with its values; string data back in UTF-8.
void DumpKey(HKEY parent, const std::wstring& path, const std::string& name, json& out) {
  HKEY key = nullptr;
  // A key that does not exist or cannot be opened adds nothing to out, so the result shows it by
  // its absence.
  if (::RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  json entry = {{"key", name}, {"values", json::array()}};
  for (DWORD i = 0;; ++i) {
    // A value name has at most 16383 characters; one more is for the terminator.
    wchar_t valueName[16384];
    DWORD nameLength = 16384;
    DWORD type = 0;
    DWORD size = 0;
    // The first call asks only for the type and the size of the data, the second fetches the data
    // into a buffer of that size.
    if (::RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<std::uint8_t> data(size);
    // The call above has replaced the capacity by the length of the name. Without this reset the
    // second call would find no room for the terminator.
    nameLength = 16384;
    if (::RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
    // size now holds the number of bytes really delivered, which can be less than was announced.
    data.resize(size);
    if (sim::IsRegStringType(type)) {
      std::u16string units;
      // Joins two bytes into a unit, low byte first: 41 00 gives 0x41. An odd last byte is left
      // out, so 5 bytes give 2 units. A terminator in the data is kept as a unit.
      for (std::size_t b = 0; b + 1 < data.size(); b += 2)
        units.push_back(static_cast<char16_t>(data[b] | (data[b + 1] << 8)));
      const std::string text = sim::Utf16ToUtf8(units);
      data.assign(text.begin(), text.end());
    }
    entry["values"].push_back(
        {{"name", Narrow(valueName, nameLength)}, {"type", type}, {"data", zsim::plan::HexBytes(data)}});
  }
  // The names are collected first and the key closed before descending, so that the recursion
  // holds no chain of open handles however deep the tree is.
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    // A key name has at most 255 characters, plus the terminator.
    wchar_t subName[256];
    DWORD subLength = 256;
    if (::RegEnumKeyExW(key, i, subName, &subLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(subName, subLength);
  }
  ::RegCloseKey(key);
  json names = json::array();
  for (const std::wstring& s : subkeys) names.push_back(Narrow(s.c_str(), s.size()));
  entry["subkeys"] = names;
  out.push_back(entry);
  // A parent's entry comes before those of its subkeys. Each step opens the full path from the
  // same root: A with the subkey B is opened as A\B and named HKLM\A\B.
  for (const std::wstring& s : subkeys)
    DumpKey(parent, path + L"\\" + s, name + "\\" + Narrow(s.c_str(), s.size()), out);
}

// ---- the wireless model ---------------------------------------------------------------------

sim::WifiNetwork ToNetwork(const json& n) {
  // Fields read with at() must be in the plan, and a missing one throws; those read with value()
  // may be left out.
  sim::WifiNetwork net;
  net.ssid = n.at("ssid");
  const std::vector<std::uint8_t> bssid = zsim::plan::ParseHex(n.value("bssid", ""));
  // Takes six bytes at most. A shorter text leaves the remaining bytes as the model initialises
  // them.
  for (std::size_t i = 0; i < bssid.size() && i < 6; ++i) net.bssid[i] = bssid[i];
  net.band = n.at("band");
  net.channel = n.at("channel");
  net.networkType = n.at("type");
  net.networkKind = n.at("kind");
  net.privacy = n.at("privacy");
  net.authCaps = n.at("auth_caps");
  net.cipherCaps = n.at("cipher_caps");
  net.hidden = n.at("hidden");
  return net;
}

sim::WifiProfile ToProfile(const json& p) {
  sim::WifiProfile profile;
  profile.name = p.at("name");
  profile.ssid = p.at("ssid");
  profile.bssidText = p.value("bssid_text", "");
  profile.networkKind = p.at("kind");
  profile.authentication = p.at("authentication");
  profile.encryption = p.at("encryption");
  profile.profileType = p.at("type");
  profile.is8021x = p.at("ieee8021x");
  profile.eapType = p.at("eap");
  profile.hidden = p.at("hidden");
  profile.listEnabled = p.at("list_enabled");
  // Each element is a pair read by position: a number, then bytes in hex.
  for (const json& r : p.at("raw")) profile.raw.emplace_back(r.at(0).get<std::size_t>(), zsim::plan::ParseHex(r.at(1)));
  for (const json& e : p.at("entry_words"))
    profile.entryWords.emplace_back(e.at(0).get<std::size_t>(), e.at(1).get<std::uint32_t>());
  return profile;
}

// Each element is a pair of id and value. Null erases the setting, which is not the same as
// storing zero: [5, null] removes 5, [5, 0] sets it to 0. The flag chooses between policies and
// plain settings.
void PutSettings(const json& values, bool policies) {
  sim::Wireless& wifi = sim::suitehost::Model();
  for (const json& v : values) {
    const std::uint32_t id = v.at(0);
    if (v.at(1).is_null())
      wifi.EraseSetting(policies ? sim::SettingKind::Policy : sim::SettingKind::Dword, id);
    else if (policies)
      wifi.SetPolicy(id, v.at(1).get<std::uint32_t>());
    else
      wifi.SetSetting(id, v.at(1).get<std::uint32_t>());
  }
}

void ApplyRule(const json& rule) {
  sim::ApplyBehaviour b;
  b.delayMs = rule.at("after");
  const std::string outcome = rule.at("outcome");
  // A result other than zero wins over the outcome text: result 5 with "link-up" becomes a failure
  // with error 5.
  if (rule.at("result").get<std::uint32_t>() != 0) {
    b.outcome = sim::ApplyOutcome::Fail;
    b.error = rule.at("result");
  } else if (outcome == "link-up") {
    b.outcome = sim::ApplyOutcome::LinkUp;
  } else if (outcome == "link-down") {
    b.outcome = sim::ApplyOutcome::LinkDown;
  } else if (outcome == "none") {
    b.outcome = sim::ApplyOutcome::Nothing;
  } else {
    // Any text not named above leaves the outcome to ByRange.
    b.outcome = sim::ApplyOutcome::ByRange;
  }
  const std::string profile = rule.at("profile");
  // A rule without a profile name sets the behaviour for profiles that have no rule of their own.
  if (profile.empty())
    sim::suitehost::Model().SetDefaultApplyBehaviour(b);
  else
    sim::suitehost::Model().SetApplyBehaviour(profile, b);
}

void InjectFault(const json& f) {
  sim::win32host::Fault fault;
  const std::string when = f.at("when");
  // Any text but "always" and "nth" counts as once.
  fault.when = when == "always" ? sim::win32host::Fault::When::Always
               : when == "nth"  ? sim::win32host::Fault::When::Nth
                                : sim::win32host::Fault::When::Once;
  fault.n = f.at("n");
  fault.fail = f.at("fail");
  fault.error = f.at("error");
  fault.delayMs = f.at("delay");
  sim::win32host::InjectFault(f.at("call"), fault);
}

// BuildModel stamps profiles with these bytes and Stores writes them into the result, so both
// sides use the module header's value.
std::vector<std::uint8_t> SuiteMarker() { return {zoro::kSuiteMarker.begin(), zoro::kSuiteMarker.end()}; }

// Starts from an empty model and empty logs, then fills in the plan. The order matters: the
// suite's profiles must be in their store before the adapters and the last profile, which fetch
// their records from it by name.
void BuildModel(const json& m) {
  sim::Wireless& wifi = sim::suitehost::Model();
  wifi.Reset();
  sim::win32host::ResetLogs();
  for (const json& n : m.at("networks")) wifi.AddNetwork(ToNetwork(n));
  for (const json& p : m.at("profiles")) wifi.PutProfile(sim::ProfileStoreId::Suite, ToProfile(p));
  wifi.WithStore(sim::ProfileStoreId::Suite, [&](sim::WifiProfileStore& store) {
    for (const json& order : m.at("preferred")) store.SetPreferredOrder(order.at(0), order.at(1));
  });
  // Leaves only the plan's adapters, whatever Reset has put there.
  wifi.ClearAdapters();
  for (const json& a : m.at("adapters")) {
    sim::WifiAdapter adapter;
    adapter.id = a.at("id");
    adapter.description = a.at("name");
    for (const json& f : a.at("fields")) sim::SetAdapterField(adapter, f.at(0), f.at(1));
    const std::string current = a.value("current_profile", "");
    if (!current.empty()) adapter.currentProfile = wifi.ProfileRecord(sim::ProfileStoreId::Suite, current);
    wifi.AddAdapter(adapter);
  }
  wifi.SetAdapterListNull(m.at("adapter_list_null"));
  // The count is set only if the plan names one; otherwise the model keeps its own.
  if (m.contains("adapter_list_count")) wifi.SetAdapterListCount(m.at("adapter_list_count").get<std::int32_t>());
  const std::string last = m.value("last_profile", "");
  if (!last.empty()) {
    // A name the suite store does not know is passed over, and no last profile is set.
    if (auto record = wifi.ProfileRecord(sim::ProfileStoreId::Suite, last)) wifi.SetLastProfile(*record);
  }
  for (const json& p : m.at("native")) {
    const sim::WifiProfile profile = ToProfile(p);
    wifi.PutProfile(sim::ProfileStoreId::Native, profile);
    const bool marker = p.value("suite_marker", false);
    const std::vector<std::uint8_t> custom = zsim::plan::ParseHex(p.value("custom_data", ""));
    // With both given, the marker wins over the custom bytes. With neither, the profile's custom
    // data is left as PutProfile made it.
    if (marker || !custom.empty()) {
      wifi.WithStore(sim::ProfileStoreId::Native, [&](sim::WifiProfileStore& store) {
        // The profile was put into this store just above, so it is looked up by the same name and
        // type.
        if (auto* stored = store.Find(profile.name, profile.profileType))
          stored->customUserData = marker ? SuiteMarker() : custom;
      });
    }
  }
  PutSettings(m.at("settings"), false);
  PutSettings(m.at("policies"), true);
  for (const json& t : m.at("setting_texts")) {
    if (t.at(1).is_null())
      wifi.EraseSetting(sim::SettingKind::String, t.at(0));
    else
      wifi.SetSettingString(t.at(0), t.at(1));
  }
  for (const json& rule : m.at("apply")) ApplyRule(rule);
  for (const json& f : m.at("faults")) InjectFault(f);
}

// ---- the module and the timeline --------------------------------------------------------------

struct Module {
  // The pointers in exports lead into this library, so it may be freed only after the lanes have
  // been joined.
  HMODULE dll = nullptr;
  Sv7Exports exports;
};

struct Record {
  // Guards exports, notes and threads while the lanes run. main reads them without it, after the
  // lanes are joined.
  std::mutex mutex;
  // The clock reading main takes just before it starts the lanes; Since and Calls subtract it.
  std::uint64_t base = 0;
  json exports = json::array();
  json notes = json::array();
  std::map<std::uint32_t, std::string> threads;  // the runner's own threads by lane
};

Record& Rec() {
  static Record record;
  return record;
}

std::uint64_t Since() {
  const std::uint64_t now = sim::win32host::NowMs();
  // The subtraction is unsigned and would wrap if now lay before base: base 5000 and now 4990 give
  // 0, not a huge number.
  return now > Rec().base ? now - Rec().base : 0;
}

void Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(Rec().mutex);
  // The time is taken under the lock, so the notes stand in the order of their times. Since must
  // therefore never take this mutex itself.
  Rec().notes.push_back({{"t_ms", Since()}, {"text", text}});
}

void CallExport(const Module& m, const json& item) {
  const std::string name = item.at("name");
  const json& args = item.at("args");
  // A missing argument or one that is not a number counts as 0, so a plan may leave trailing
  // arguments out.
  auto number = [&](std::size_t i) -> std::int64_t {
    return i < args.size() && args[i].is_number() ? args[i].get<std::int64_t>() : 0;
  };
  const Sv7Exports& e = m.exports;
  const std::uint64_t started = Since();
  std::int64_t result = 0;
  // Stays null in the record for exports that hand back no status, which keeps them apart from a
  // status of 0.
  json status;
  if (name == "VE7Run") {
    result = e.Run();
  } else if (name == "VE7Stop") {
    result = e.Stop();
  } else if (name == "VE7SCMHandler") {
    e.SCMHandler(static_cast<std::uint32_t>(number(0)), static_cast<std::uint32_t>(number(1)));
  } else if (name == "VE7SetAutoApplyTimer") {
    result = e.SetAutoApplyTimer(static_cast<std::int32_t>(number(0)), static_cast<std::uint32_t>(number(1)));
  } else if (name == "VE7SwitchToSolvane7Mode") {
    result = e.SwitchToSolvane7Mode(static_cast<std::int32_t>(number(0)));
  } else if (name == "VE7SwitchToNonSolvane7Mode") {
    result = e.SwitchToNonSolvane7Mode(static_cast<std::int32_t>(number(0)));
  } else if (name == "VE7ConnectToProfile") {
    std::uint32_t s = 0;
    const std::string profile = !args.empty() && args[0].is_string() ? args[0].get<std::string>() : "";
    result = e.ConnectToProfile(profile.c_str(), static_cast<std::uint32_t>(number(1)), &s);
    status = s;
  } else if (name == "VE7DisconnectFromWLAN") {
    std::uint32_t s = 0;
    result = e.DisconnectFromWLAN(&s);
    status = s;
  }
  // Locked only after the export has returned: one that blocks would otherwise hold up the records
  // and notes of the other lanes. The records therefore stand in the order of return, with
  // called_ms telling when each call began.
  std::lock_guard<std::mutex> lock(Rec().mutex);
  Rec().exports.push_back({{"t_ms", Since()},
                           {"called_ms", started},
                           {"tid", ::GetCurrentThreadId()},
                           {"name", name},
                           {"result", result},
                           {"status", status}});
}

void SignalAsSuite(const std::string& name, bool pulse) {
  // Opens and never creates: an event the module has not made is to show up as a note, not to come
  // into being here.
  HANDLE event = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (event == nullptr) {
    Note("no event " + name + " exists to " + (pulse ? "pulse" : "set") + " (error " +
         std::to_string(::GetLastError()) + ")");
    return;
  }
  // A pulse releases only threads waiting at that moment and leaves the event unsignalled. A set
  // event stays signalled for a later wait.
  if (pulse)
    ::PulseEvent(event);
  else
    ::SetEvent(event);
  ::CloseHandle(event);
}

// Runs on the lane's own thread, so an export that blocks delays only the later entries of its
// lane.
void Play(const Module& m, const json& item) {
  sim::Wireless& wifi = sim::suitehost::Model();
  const std::string kind = item.at("kind");
  if (kind == "export") {
    CallExport(m, item);
  } else if (kind == "control") {
    m.exports.SCMHandler(item.at("control"), item.at("event"));
    // Raised on the same thread once the handler has returned; entries in two lanes could not
    // promise that order.
    if (item.contains("then_vendor_event")) wifi.RaiseEvent(item.at("then_vendor_event").get<std::int32_t>());
  } else if (kind == "vendor-event") {
    wifi.RaiseEvent(item.at("id").get<std::int32_t>(), zsim::plan::ParseHex(item.at("data")));
  } else if (kind == "network-appears") {
    wifi.AddNetwork(ToNetwork(item.at("network")));
  } else if (kind == "network-leaves") {
    // With a bssid one access point is named; without it only the ssid is passed on.
    if (item.contains("bssid")) {
      sim::Bssid bssid{};
      const std::vector<std::uint8_t> b = zsim::plan::ParseHex(item.at("bssid"));
      for (std::size_t i = 0; i < b.size() && i < 6; ++i) bssid[i] = b[i];
      wifi.RemoveNetwork(item.at("ssid"), bssid);
    } else {
      wifi.RemoveNetwork(item.at("ssid").get<std::string>());
    }
  } else if (kind == "database-delete") {
    if (!wifi.DeleteProfile(sim::ProfileStoreId::Suite, item.at("name")))
      Note("no profile " + item.at("name").get<std::string>() + " in the suite database to delete");
  } else if (kind == "named-event") {
    SignalAsSuite(item.at("name"), item.at("pulse"));
  } else if (kind == "fault") {
    InjectFault(item.at("fault"));
  } else if (kind == "clear-faults") {
    sim::win32host::ClearFaults();
  } else if (kind == "apply") {
    ApplyRule(item.at("rule"));
  } else if (kind == "adapter") {
    // Only the fields listed are set; the adapter's others keep their values.
    wifi.UpdateAdapter(item.at("id"), [&](sim::WifiAdapter& a) {
      for (const json& f : item.at("fields")) sim::SetAdapterField(a, f.at(0), f.at(1));
    });
  } else if (kind == "settings") {
    PutSettings(item.at("values"), item.at("policies"));
  } else {
    Note("unknown timeline entry " + kind);
  }
}

// One lane's entries, each at its time from the base, one after another.
void PlayLane(const Module& m, const std::string& lane, std::vector<json> items) {
  {
    // Registered before the first entry, so that the thread ids in the calls and exports can be
    // traced back to a lane.
    std::lock_guard<std::mutex> lock(Rec().mutex);
    Rec().threads[::GetCurrentThreadId()] = lane;
  }
  for (const json& item : items) {
    const std::uint64_t at = item.at("at_ms");
    // Asks the clock again after each sleep, as Sleep can wake slightly early. With at 1500 and
    // now 1200 it sleeps 300 ms. An entry already overdue because the one before it took long is
    // played at once, and since times count from the base, delays do not add up.
    for (std::uint64_t now = Since(); now < at; now = Since()) ::Sleep(static_cast<DWORD>(at - now));
    Play(m, item);
  }
}

json Stores() {
  json out = json::object();
  for (auto [name, id] : {std::pair{"suite", sim::ProfileStoreId::Suite}, {"native", sim::ProfileStoreId::Native}}) {
    json list = json::array();
    sim::suitehost::Model().WithStore(id, [&](const sim::WifiProfileStore& store) {
      for (const sim::WifiProfileStore::Stored* s : store.All()) {
        json p = {{"name", s->name}, {"type", s->type}, {"record", zsim::plan::HexBytes(s->record)}};
        // Left out when the profile has none, so that missing data and empty data stay distinct.
        if (s->customUserData) p["custom_data"] = zsim::plan::HexBytes(*s->customUserData);
        list.push_back(p);
      }
    });
    out[name] = list;
  }
  // Written along so that the reader can tell the marker from other custom data.
  out["suite_marker"] = zsim::plan::HexBytes(SuiteMarker());
  return out;
}

json Calls() {
  json out = json::array();
  for (const sim::win32host::TimedCall& c : sim::win32host::TimedCalls()) {
    json args = json::array();
    // Pairs in an array, not members of an object: this keeps the arguments' order and any
    // repeated name.
    for (const auto& [name, value] : c.call.args) args.push_back({name, value});
    // Cut off at 0 like Since, for calls made before the timeline began.
    out.push_back({{"t_ms", c.ms > Rec().base ? c.ms - Rec().base : 0},
                   {"tid", c.tid},
                   {"library", c.call.library},
                   {"function", c.call.function},
                   {"args", args},
                   {"result", c.call.result},
                   {"identity", c.call.identity}});
  }
  return out;
}

// The module's standard output: descriptor 1 of the C runtime it shares with this program,
// and the process's output handle, both turned to a pipe while it runs. This program's own
// messages go to standard error meanwhile.
struct StdoutCapture {
  HANDLE read = nullptr;
  HANDLE original = nullptr;
  // The copy of the original descriptor 1. Below 0 nothing is being captured, which makes Stop
  // harmless after a failed pipe or when called twice.
  int saved = -1;
  std::thread reader;
  json lines = json::array();
  std::mutex mutex;

  void Stop() {
    if (saved < 0) return;
    // Text still in the C runtime's buffer has to go out while descriptor 1 is the pipe, or it
    // would be missing from lines and land on the original output.
    std::fflush(stdout);
    ::_dup2(saved, 1);  // closes the pipe's end that descriptor 1 held
    ::_close(saved);
    ::SetStdHandle(STD_OUTPUT_HANDLE, original);
    saved = -1;
    // The reader ends when the pipe's last write end is closed, so the join must follow the
    // restoring above; the other way round it would wait forever. After it, lines can be read
    // without the mutex.
    if (reader.joinable()) reader.join();
  }

  void Start() {
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) return;
    // From here the descriptor owns the handle, and closing it closes the handle too. Binary mode
    // keeps the runtime from rewriting line ends.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
    if (fd < 0) return;
    // Sends this program's own buffered text to the real output before the switch.
    std::fflush(stdout);
    saved = ::_dup(1);
    original = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::_dup2(fd, 1);
    ::_close(fd);  // descriptor 1 holds the pipe now
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
    // A pipe holds only a limited amount, so it has to be emptied while the module runs; otherwise
    // a module that prints much would block in its write.
    reader = std::thread([this] {
      std::string pending;
      char buffer[4096];
      DWORD got = 0;
      while (::ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        // A read may end in the middle of a line: "ab\r\ncd" gives the line "ab" and keeps "cd"
        // until more arrives. The time is that of the reading, not of the printing.
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
          std::string line = pending.substr(0, nl);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          std::lock_guard<std::mutex> lock(mutex);
          lines.push_back({{"t_ms", Since()}, {"text", line}});
        }
      }
    });
  }
};

// ---- the console session under Wine ---------------------------------------------------------

bool UnderWine() {
  // Wine's ntdll exports this function and that of Windows does not.
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string ExeFolder() {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  return p.substr(0, p.find_last_of("\\/"));
}

// Wine loads its own wtsapi32 unless this program's settings ask for the one beside it. The
// setting is read as a process starts: false when it had to be written now.
bool NativeWtsApiAllowed() {
  // Settings below AppDefaults hold only for the program of that name, so others in the same
  // prefix keep Wine's own library.
  const char* key = "Software\\Wine\\AppDefaults\\zorosvc-winrun.exe\\DllOverrides";
  const char* wanted = "native,builtin";
  char value[64] = {};
  // One byte is held back, so the zeroed buffer stays terminated.
  DWORD size = sizeof(value) - 1;
  if (::RegGetValueA(HKEY_CURRENT_USER, key, "wtsapi32", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS &&
      std::string(value) == wanted)
    return true;
  ::RegSetKeyValueA(HKEY_CURRENT_USER, key, "wtsapi32", REG_SZ, wanted, static_cast<DWORD>(std::strlen(wanted) + 1));
  return false;
}

// This program again, with the same command line; its exit status.
int RunAgain() {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // A copy that can be written to, as CreateProcessW may change the command line in place.
  std::wstring line = ::GetCommandLineW();
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "zorosvc-winrun: cannot start again (error %lu)\n", ::GetLastError());
    return 2;
  }
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  // Stays the answer if the exit code cannot be read.
  DWORD code = 2;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

}  // namespace

// Prepares registry and model, loads the module, plays the lanes, then collects the result. The
// result file is written only at the very end, so a run that stops early with status 2 leaves
// none.
int main(int argc, char** argv) {
  const bool wine = UnderWine();
  // The first start in a prefix writes the setting and hands over to a second process, which finds
  // it there and goes on. The arguments are checked by that one, as it gets the same command line.
  if (wine && !NativeWtsApiAllowed()) return RunAgain();
  if (argc != 3) {
    std::fprintf(stderr, "usage: zorosvc-winrun PLAN.json RESULT.json\n");
    return 2;
  }
  json plan;
  try {
    std::ifstream in(argv[1], std::ios::binary);
    // A stream does not throw by itself when opening fails; this brings the case to the same
    // message as a parse error.
    if (!in) throw std::runtime_error("cannot be opened");
    plan = json::parse(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorosvc-winrun: %s: %s\n", argv[1], e.what());
    return 2;
  }
  // Say so early: a silent start is one Wine could not make.
  std::printf("zorosvc-winrun: %s\n", plan.value("scenario", "").c_str());
  // Output to a file or pipe is buffered, so without this the line would not appear until much
  // later.
  std::fflush(stdout);

  json result = {{"errors", json::array()}};
  try {
    // Cleared before the seeds go in, so that values left by an earlier run do not mix with them.
    for (const json& key : plan.at("reset_keys")) DeleteKey(key);
    for (const json& seed : plan.at("registry")) {
      const std::string error = ApplySeed(seed.at("text"));
      if (!error.empty()) {
        std::fprintf(stderr, "zorosvc-winrun: %s: %s\n", seed.value("origin", "").c_str(), error.c_str());
        return 2;
      }
    }
    BuildModel(plan.at("model"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorosvc-winrun: %s: a bad plan: %s\n", argv[1], e.what());
    return 2;
  }

  // Started before the module is loaded, so that what it prints while loading is caught too.
  StdoutCapture capture;
  capture.Start();
  if (wine) {
    // Loaded first, it is the wtsapi32 the module's imports find.
    const std::string console = ExeFolder() + "\\winrun\\wtsapi32.dll";
    if (::LoadLibraryA(console.c_str()) == nullptr) {
      std::fprintf(stderr, "zorosvc-winrun: %s cannot be loaded (error %lu)\n", console.c_str(), ::GetLastError());
      return 2;
    }
  }
  Module m;
  m.dll = ::LoadLibraryA("Sv7ZOroS.dll");
  // Resolve gets a lookup by name and returns nullptr on success; anything else is treated like a
  // library that did not load.
  if (m.dll == nullptr || m.exports.Resolve([&](const char* name) {
        return reinterpret_cast<void*>(::GetProcAddress(m.dll, name));
      }) != nullptr) {
    std::fprintf(stderr, "zorosvc-winrun: Sv7ZOroS.dll cannot be loaded (error %lu)\n", ::GetLastError());
    return 2;
  }

  // Within a lane the entries keep the plan's order, and PlayLane waits for them one by one.
  std::map<std::string, std::vector<json>> lanes;
  for (const json& item : plan.at("timeline")) lanes[item.at("lane").get<std::string>()].push_back(item);
  // Set before any lane starts, as they all measure their times from it.
  Rec().base = sim::win32host::NowMs();
  std::vector<std::thread> threads;
  // The lane's name is copied and its items moved into the thread. The module is passed by
  // reference, which holds because the threads are joined before m goes away.
  for (auto& [lane, items] : lanes) threads.emplace_back(PlayLane, std::cref(m), lane, std::move(items));
  for (std::thread& t : threads) t.join();
  // Taken before the draining, so that end_ms tells when the timeline ended and not when the last
  // answer came.
  const std::uint64_t end = Since();
  // What the vendor thread still had due (an answer to an apply) comes before the record.
  sim::win32host::DrainVendorThread();

  result["end_ms"] = end;
  result["calls"] = Calls();
  result["exports"] = Rec().exports;
  result["notes"] = Rec().notes;
  json threadNames = json::object();
  // JSON object keys are strings, so the ids are written as decimal text.
  for (const auto& [tid, lane] : Rec().threads) threadNames[std::to_string(tid)] = lane;
  threadNames[std::to_string(sim::win32host::VendorThreadId())] = "vendor";
  result["threads"] = threadNames;
  json registry = json::array();
  // The registry is read before the reset keys are deleted below, or the module's traces there
  // would be gone. A key with an unknown root is skipped.
  for (const json& key : plan.at("dump_keys")) {
    HKEY root = nullptr;
    std::string rest;
    if (SplitKey(key, &root, &rest)) DumpKey(root, Wide(rest), key, registry);
  }
  result["registry"] = registry;
  result["stores"] = Stores();
  ::FreeLibrary(m.dll);
  // The machine as a fresh one has it, for whatever runs in the prefix next.
  for (const json& key : plan.at("reset_keys")) DeleteKey(key);
  // The module is gone: nothing writes to its standard output any more.
  capture.Stop();
  // Valid only after Stop, which has joined the reader that fills the lines.
  result["stdout"] = capture.lines;

  std::ofstream out(argv[2], std::ios::binary);
  out << result.dump();
  if (!out) {
    std::fprintf(stderr, "zorosvc-winrun: %s cannot be written\n", argv[2]);
    return 2;
  }
  return 0;
}
