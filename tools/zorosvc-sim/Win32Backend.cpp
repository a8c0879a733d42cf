/*
 * Runs a scenario through an external Windows runner and judges the result with expectations
 * written for the simulated world. RunOnWin32 leads the way: it refuses what cannot be carried
 * over, drops what is meant for other backends, lowers the rest to a JSON plan and starts the
 * runner with a plan path and a result path. The runner's JSON then becomes happenings, a registry
 * view and a store view for the checker. Refusal has to come first, because the lowering silently
 * skips several actions it cannot express and the relaxing erases thread names the refusal looks
 * at.
 */
#include "Win32Backend.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Expectations.h"
#include "ParserParts.h"
#include "PlanHex.h"
#include "ScenarioParser.h"
#include "TimelineFormat.h"

namespace zsim {

namespace {

using json = nlohmann::json;
using plan::HexBytes;
using plan::ParseHex;

// Entries that were not written in a file, such as defaults, have no location, and the message
// then ends without one.
std::string Where(const SourceLoc& loc) { return loc.file.empty() ? std::string() : " (" + loc.Text() + ")"; }

// "00:1A:2B:00:00:01" as hex pairs ("00 1a 2b 00 00 01"); "" stays "".
std::string BssidHex(const std::string& bssid) {
  std::string out;
  for (char c : bssid) out += c == ':' ? ' ' : c;
  return out;
}

// The suite's own libraries: the Windows stand-ins plan faults for their calls only.
bool IsSuiteCall(const std::string& call) {
  // Only the part before the first colon is the function's name; without a colon the whole text
  // is. The match is by prefix, so any function beginning with "Wifi" counts.
  const std::string f = call.substr(0, call.find(':'));
  for (const char* prefix : {"Wifi", "WiFi", "EvTrace", "RegisterEvTrace", "UnregisterEvTrace"}) {
    if (f.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

bool OnBackend(const Expectation& e, const std::string& backend) {
  // An empty list means the expectation holds for every backend, unlike a scenario's own list,
  // which must name win32.
  return e.backends.empty() || std::find(e.backends.begin(), e.backends.end(), backend) != e.backends.end();
}

// Thread names the win32 run can tell: the runner's own lanes and the vendor thread.
bool KnownThread(const std::string& thread) {
  // An empty name counts as known because it asks for no particular thread, so there is nothing to
  // relax or refuse.
  return thread.empty() || thread == "host-call" || thread.rfind("host-", 0) == 0 || thread == "scm" ||
         thread == "vendor";
}

// The thread an expectation names, where it names one.
std::string* ThreadOf(Expectation& e) {
  // The pointer leads into the expectation itself, which lets RelaxModuleThreads clear the name in
  // place. An in-order body gives null here; its steps have threads of their own and callers must
  // go through them separately.
  if (auto* t = std::get_if<TraceMatch>(&e.body)) return &t->thread;
  if (auto* c = std::get_if<CallMatch>(&e.body)) return &c->thread;
  if (auto* o = std::get_if<OutputMatch>(&e.body)) return &o->thread;
  return nullptr;
}

// The cast only reuses the lookup above; nothing is written through it, and the result is const
// again.
const std::string* ThreadOf(const Expectation& e) { return ThreadOf(const_cast<Expectation&>(e)); }

// Adds one line per thing the runner cannot observe and leaves the list alone when there is none.
// The visitor names each kind of body, including those that pass, so a new kind does not compile
// until someone decides here whether win32 can see it.
void RefuseExpectation(const Expectation& e, std::vector<std::string>& out) {
  auto unseen = [&](const std::string& what) {
    out.push_back(what + " cannot be seen on win32; give the expectation backends: [world]" + Where(e.loc));
  };
  struct Visitor {
    const std::function<void(const std::string&)>& unseen;
    void operator()(const TraceMatch&) const {}
    void operator()(const TraceEventMatch&) const {}
    void operator()(const CallMatch& m) const {
      if (!m.identity.empty()) unseen("who made a call (as:)");
    }
    void operator()(const RegistryMatch&) const {}
    void operator()(const ExportMatch&) const {}
    void operator()(const EventMatch&) const { unseen("a named event the module sets or pulses"); }
    void operator()(const OutputMatch& m) const {
      if (m.debug) unseen("the module's debug output");
    }
    void operator()(const RegistryWriteMatch&) const { unseen("a registry write along the way"); }
    void operator()(const ObjectMatch&) const { unseen("a named object's access list"); }
    void operator()(const InOrder&) const {}
    void operator()(const StoreMatch&) const {}
    void operator()(const RegistryRecordMatch&) const {}
  };
  std::function<void(const std::string&)> fn = unseen;
  std::visit(Visitor{fn}, e.body);
  // A thread of the module has no name there: what must happen may happen on any thread,
  // but a count or an absence on one thread means something else on all of them.
  if (const std::string* t = ThreadOf(e); t != nullptr && !KnownThread(*t) && (e.absent || e.count || e.atMost))
    unseen("a count or an absence on the module's thread " + *t);
  if (const auto* o = std::get_if<InOrder>(&e.body)) {
    // Steps for other backends are removed before the run, so they must not cause a refusal. The
    // others face the same tests as a free-standing expectation.
    for (const Expectation& step : o->steps)
      if (OnBackend(step, "win32")) RefuseExpectation(step, out);
  }
}

void RefuseFault(const FaultPlan& f, std::vector<std::string>& out) {
  // The two tests are independent: a fault of a Win32 call that is also limited to one thread is
  // reported twice, so the user sees both reasons at once.
  if (!IsSuiteCall(f.call))
    out.push_back("a fault of a Win32 call (" + f.call.substr(0, f.call.find(':')) + ")" + Where(f.loc));
  if (!f.thread.empty() || f.from != 0 || f.until)
    out.push_back("a fault's thread or time scope (thread:, from:, until:)" + Where(f.loc));
}

// Lowering to the runner's terms ---------------------------------------------------------------

json NetworkJson(const NetworkSpec& n) {
  // The security words are filled in by the parser's helper from the one security setting, so they
  // agree with each other. The band becomes 1 for "2.4GHz", 2 for "5GHz" and 3 for any other text.
  std::uint32_t privacy = 0, auth = 0, cipher = 0;
  ScanSecurityBits(n.security, &privacy, &auth, &cipher);
  return {
      {"ssid", n.ssid},       {"bssid", BssidHex(n.bssid)}, {"band", n.band == "2.4GHz" ? 1 : n.band == "5GHz" ? 2 : 3},
      {"channel", n.channel}, {"type", n.networkType},      {"kind", n.networkKind},
      {"privacy", privacy},   {"auth_caps", auth},          {"cipher_caps", cipher},
      {"hidden", n.hidden}};
}

json RawJson(const RecordBytes& raw) {
  // Each piece becomes an [offset, hex] pair. The order is kept, since pieces may overlap.
  json out = json::array();
  for (const auto& [offset, bytes] : raw) out.push_back({offset, HexBytes(bytes)});
  return out;
}

json ProfileJson(const std::string& name, const std::string& ssid, const std::string& bssid,
                 const SecuritySpec& security, std::uint32_t type, std::uint32_t kind, bool hidden, bool autoConnect) {
  // A profile carries its BSSID as bare digits, "001A2B000001" for "00:1A:2B:00:00:01", while a
  // network carries it as spaced pairs. "raw" and "entry_words" start as empty arrays, so both
  // keys exist even when ModelJson has nothing to put in them.
  std::string digits;
  for (char c : bssid)
    if (c != ':') digits += c;
  return {{"name", name},
          {"ssid", ssid},
          {"bssid_text", digits},
          {"kind", kind},
          {"authentication", security.authentication},
          {"encryption", security.encryption},
          {"type", type},
          {"ieee8021x", security.ieee8021x ? 1 : 0},
          {"eap", security.eapType},
          {"hidden", hidden ? 1 : 0},
          {"list_enabled", autoConnect ? 1 : 0},
          {"raw", json::array()},
          {"entry_words", json::array()}};
}

json FaultJson(const FaultPlan& f) {
  return {{"call", f.call}, {"when", f.when}, {"n", f.n}, {"fail", f.fail}, {"error", f.error}, {"delay", f.delay}};
}

json ApplyJson(const ApplyRule& r) {
  return {{"profile", r.profile}, {"outcome", r.outcome}, {"after", r.after}, {"result", r.result}};
}

json SettingsJson(const std::map<std::uint32_t, std::optional<std::uint32_t>>& values) {
  json out = json::array();
  // An id without a value is sent as null, which stays distinct from an id whose value is 0.
  for (const auto& [id, v] : values) out.push_back({id, v ? json(*v) : json(nullptr)});
  return out;
}

json AdapterFields(const AdapterSpec& a) {
  // The arrays are spelled out because the JSON library reads a braced list of pairs that begin
  // with strings as an object, and the pairs would lose their order and form.
  return json::array({json::array({"state", a.state}), json::array({"adapter-on", a.adapterOn ? 1 : 0}),
                      json::array({"radio", a.radio}), json::array({"radio-ex", a.radioEx}),
                      json::array({"association", a.association}), json::array({"kind-filter", a.kindFilter}),
                      json::array({"mode", a.mode}), json::array({"asset-tracking", a.assetTracking ? 1 : 0}),
                      json::array({"word-116", a.word116}), json::array({"word-120", a.word120})});
}

// Lowers the world's starting state. The lists are created as arrays before they are filled,
// because an empty one would otherwise be sent as null.
json ModelJson(const WorldSpec& w) {
  json m;
  m["networks"] = json::array();
  for (const NetworkSpec& n : w.networks) m["networks"].push_back(NetworkJson(n));
  m["profiles"] = json::array();
  for (const ProfileSpec& p : w.profiles) {
    json j = ProfileJson(p.name, p.ssid, p.bssid, p.security, p.type, p.networkKind, p.hidden, p.autoConnect);
    RecordBytes raw;
    for (const RecordField& f : p.record) {
      std::vector<std::uint8_t> word(4);
      // A field's value is laid out low byte first whatever the host's byte order: 0x452 becomes
      // 52 04 00 00.
      for (std::size_t i = 0; i < 4; ++i) word[i] = static_cast<std::uint8_t>(f.value >> (8 * i));
      raw.emplace_back(f.offset, word);
    }
    // Raw bytes follow the named fields, so a runner that applies the list in order lets them
    // override a field at the same offset.
    raw.insert(raw.end(), p.raw.begin(), p.raw.end());
    j["raw"] = RawJson(raw);
    for (const RecordField& f : p.entry) j["entry_words"].push_back({f.offset, f.value});
    m["profiles"].push_back(j);
  }
  m["preferred"] = json::array();
  for (const auto& [kind, names] : w.preferred) m["preferred"].push_back({kind, names});
  m["adapters"] = json::array();
  for (const AdapterSpec& a : w.adapters)
    m["adapters"].push_back(
        {{"id", a.id}, {"name", a.name}, {"fields", AdapterFields(a)}, {"current_profile", a.currentProfile}});
  m["adapter_list_null"] = w.adapterList.null;
  // Written only when the scenario sets it, so that a count of zero can be told from no count at
  // all.
  if (w.adapterList.count) m["adapter_list_count"] = *w.adapterList.count;
  m["last_profile"] = w.lastProfile;
  m["native"] = json::array();
  for (const NativeProfileSpec& p : w.nativeStore) {
    // A native profile has no BSSID, hidden flag or kind in the scenario, so fixed values fill
    // those places.
    json j = ProfileJson(p.name, p.ssid, "", p.security, p.type, 1, false, true);
    j["raw"] = RawJson(p.raw);
    j["suite_marker"] = p.suiteMarker;
    j["custom_data"] = HexBytes(p.customData);
    m["native"].push_back(j);
  }
  std::map<std::uint32_t, std::optional<std::uint32_t>> settings, policies;
  // The known ids start at 0 and the scenario's entries are laid over them, so an id the scenario
  // leaves out still gets an answer. An entry without a value replaces the 0 with null.
  for (std::uint32_t id : DefaultSettingIds()) settings[id] = 0;
  for (std::uint32_t id : DefaultPolicyIds()) policies[id] = 0;
  for (const auto& [id, v] : w.settings) settings[id] = v;
  for (const auto& [id, v] : w.policies) policies[id] = v;
  m["settings"] = SettingsJson(settings);
  m["policies"] = SettingsJson(policies);
  m["setting_texts"] = json::array();
  for (const auto& [id, t] : w.settingTexts) m["setting_texts"].push_back({id, t ? json(*t) : json(nullptr)});
  m["apply"] = json::array();
  for (const ApplyRule& r : w.apply) m["apply"].push_back(ApplyJson(r));
  m["faults"] = json::array();
  for (const FaultPlan& f : w.faults) m["faults"].push_back(FaultJson(f));
  return m;
}

// The timeline's entry as the runner's item on its lane; null for what has no effect there.
json TimelineItem(const Action& a, Ms at) {
  // The item starts with its time alone. Each handler that has something for the runner adds a
  // lane and a kind, and the missing kind at the end is what marks an action without effect.
  json item = {{"at_ms", at}};
  auto control = [&](std::uint32_t c, std::uint32_t e) {
    item["lane"] = "scm";
    item["kind"] = "control";
    item["control"] = c;
    item["event"] = e;
  };
  struct Visitor {
    json& item;
    const std::function<void(std::uint32_t, std::uint32_t)>& control;
    void operator()(const ExportCall& c) const {
      // Calls without a thread share the lane "host-call"; a call on thread "b" goes to "host-b".
      // KnownThread accepts both forms, so expectations on these threads keep their names.
      item["lane"] = c.thread.empty() ? "host-call" : "host-" + c.thread;
      item["kind"] = "export";
      item["name"] = c.name;
      item["args"] = json::array();
      for (const Value& v : c.args) item["args"].push_back(v.isText ? json(v.text) : json(v.number));
    }
    void operator()(const ControlRequest& c) const { control(c.control, c.eventType); }
    void operator()(const VendorEvent& e) const {
      item["lane"] = "world";
      item["kind"] = "vendor-event";
      item["id"] = e.id;
      item["data"] = HexBytes(e.data);
    }
    void operator()(const LogOn& l) const {
      // Without a notification there is nothing to send, the item gets no kind and the action is
      // dropped.
      if (l.notify) control(14, 5);
    }
    void operator()(const LogOff& l) const {
      if (l.notify) control(14, 6);
    }
    void operator()(const NetworkAppears& n) const {
      item["lane"] = "world";
      item["kind"] = "network-appears";
      item["network"] = NetworkJson(n.network);
    }
    void operator()(const NetworkLeaves& n) const {
      item["lane"] = "world";
      item["kind"] = "network-leaves";
      item["ssid"] = n.ssid;
      if (!n.bssid.empty()) item["bssid"] = BssidHex(n.bssid);
    }
    void operator()(const NamedEvent& e) const {
      item["lane"] = "suite";
      item["kind"] = "named-event";
      item["name"] = e.name;
      item["pulse"] = e.pulse;
    }
    void operator()(const Suspend&) const { control(13, 4); }
    void operator()(const Resume&) const {
      control(13, 18);
      // The vendor service reports the resume on its own.
      item["then_vendor_event"] = 0x452;
    }
    void operator()(const FaultAction& f) const {
      item["lane"] = "world";
      item["kind"] = f.clear ? "clear-faults" : "fault";
      if (!f.clear) item["fault"] = FaultJson(f.plan);
    }
    void operator()(const ApplyChange& c) const {
      item["lane"] = "world";
      item["kind"] = "apply";
      item["rule"] = ApplyJson(c.rule);
    }
    // A note has no effect on the runner, so it is left out of the plan but is no reason to refuse
    // the scenario.
    void operator()(const Note&) const {}
    void operator()(const AdapterChange& c) const {
      item["lane"] = "world";
      item["kind"] = "adapter";
      item["id"] = c.id;
      item["fields"] = json::array();
      for (const auto& [name, value] : c.fields) item["fields"].push_back({name, value});
    }
    void operator()(const SettingsChange& c) const {
      item["lane"] = "world";
      item["kind"] = "settings";
      item["policies"] = c.policies;
      item["values"] = SettingsJson(c.values);
    }
    // This action and the next, like the empty handlers further down, is turned away by
    // Win32Refusals before a plan is made. The handlers are here because the visitor must accept
    // every kind of action.
    void operator()(const PostMessage&) const {}
    void operator()(const SessionChange&) const {}
    void operator()(const DatabaseDelete& d) const {
      item["lane"] = "suite";
      item["kind"] = "database-delete";
      item["name"] = d.name;
    }
    void operator()(const NativeNotificationAction&) const {}
    void operator()(const Roam&) const {}
    void operator()(const PowerCut&) const {}
    void operator()(const Restart&) const {}
  };
  std::function<void(std::uint32_t, std::uint32_t)> fn = control;
  std::visit(Visitor{item, fn}, a.body);
  return item.contains("kind") ? item : json(nullptr);
}

// What the run showed ------------------------------------------------------------------------

std::string ToLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Answers registry questions from the runner's dump. Key and value names are lower-cased both when
// stored and when looked up, as Windows ignores their case; subkey names keep the case of the
// dump. Lookups also pass through Norm while stored keys do not, so the dump has to use the short
// root names and no trailing backslash, the form in which the plan lists its keys.
class DumpedRegistry : public RegistryView {
 public:
  explicit DumpedRegistry(const json& dump) {
    for (const json& k : dump) {
      Key key;
      for (const json& v : k.at("values"))
        key.values[ToLower(v.at("name"))] = Data{v.at("type").get<std::uint32_t>(), ParseHex(v.at("data"))};
      for (const json& s : k.value("subkeys", json::array())) key.subkeys.push_back(s);
      m_keys[ToLower(k.at("key"))] = std::move(key);
    }
  }
  bool KeyExists(const std::string& key) const override { return m_keys.count(Norm(key)) > 0; }
  std::optional<Data> Value(const std::string& key, const std::string& name) const override {
    // A missing key and a missing value both give no value; KeyExists tells them apart.
    auto k = m_keys.find(Norm(key));
    if (k == m_keys.end()) return std::nullopt;
    auto v = k->second.values.find(ToLower(name));
    if (v == k->second.values.end()) return std::nullopt;
    return v->second;
  }
  std::vector<std::string> SubKeys(const std::string& key) const override {
    auto k = m_keys.find(Norm(key));
    return k == m_keys.end() ? std::vector<std::string>() : k->second.subkeys;
  }

 private:
  struct Key {
    std::map<std::string, Data> values;
    std::vector<std::string> subkeys;
  };
  static std::string Norm(const std::string& key) {
    // Brings the ways of writing a key to one form: "HKEY_LOCAL_MACHINE\SOFTWARE\Varnel\" becomes
    // "hklm\software\varnel". Lower-casing comes first because the root names compared below are
    // in lower case.
    std::string k = ToLower(key);
    while (!k.empty() && k.back() == '\\') k.pop_back();
    for (const auto& [longName, shortName] : {std::pair<std::string, std::string>{"hkey_local_machine\\", "hklm\\"},
                                              {"hkey_current_user\\", "hkcu\\"},
                                              {"hkey_users\\", "hku\\"}}) {
      if (k.rfind(longName, 0) == 0) k = shortName + k.substr(longName.size());
    }
    return k;
  }
  std::map<std::string, Key> m_keys;
};

// Answers store questions from its own copy of the runner's dump. A store the dump does not
// mention reads as one without profiles. Custom data stays unset when the dump has no such field,
// which differs from a field that is there but empty.
class DumpedStores : public StoreView {
 public:
  explicit DumpedStores(const json& stores) : m_stores(stores) {}
  std::vector<Profile> Profiles(const std::string& store) const override {
    std::vector<Profile> out;
    for (const json& p : m_stores.value(store, json::array())) {
      Profile profile{p.at("name"), p.at("type"), ParseHex(p.at("record")), std::nullopt};
      if (p.contains("custom_data")) profile.customData = ParseHex(p.at("custom_data"));
      out.push_back(std::move(profile));
    }
    return out;
  }
  std::vector<std::uint8_t> SuiteMarker() const override { return ParseHex(m_stores.value("suite_marker", "")); }

 private:
  json m_stores;
};

std::uint32_t Number(const std::string& text) {
  // Base 0 lets the prefix decide: "0x1F" is 31 and "12" is 12, but "010" is octal and gives 8.
  // Text that does not begin with a number gives 0.
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

std::string Arg(const Happening& h, const std::string& name) {
  // The first argument of that name wins. A missing one gives an empty text, which Number turns
  // into 0.
  for (const auto& [n, v] : h.args)
    if (n == name) return v;
  return {};
}

// Every happening of the run in the order of time (and, within a millisecond, of the log).
std::vector<Happening> Happenings(const json& result) {
  // Thread ids arrive as text because they are keys of a JSON object. Threads the runner does not
  // list are the module's and get a label on first sight.
  std::map<std::uint32_t, std::string> names;
  for (const auto& [tid, lane] : result.at("threads").items()) names[Number(tid)] = lane.get<std::string>();
  std::map<std::uint32_t, std::string> modules;  // the module's own threads, by first appearance
  auto label = [&](std::uint32_t tid) {
    if (auto it = names.find(tid); it != names.end()) return it->second;
    auto it = modules.find(tid);
    // Numbers follow the order in which the ids turn up in the calls and then the exports, before
    // the sort by time: the first unlisted id becomes "thread-1", the next "thread-2".
    if (it == modules.end()) it = modules.emplace(tid, "thread-" + std::to_string(modules.size() + 1)).first;
    return it->second;
  };
  std::vector<Happening> out;
  for (const json& c : result.at("calls")) {
    Happening h;
    h.t = c.at("t_ms");
    h.tid = c.at("tid");
    h.thread = label(h.tid);
    h.kind = Happening::Kind::Call;
    h.library = c.at("library");
    h.function = c.at("function");
    for (const json& a : c.at("args")) h.args.emplace_back(a.at(0), a.at(1));
    h.result = c.at("result");
    h.identity = c.at("identity");
    // These two functions carry finished trace text, so their call is shown and matched as a trace
    // line instead of a call.
    if (h.library == "Lumbrix" && (h.function == "EvTraceCustomLog" || h.function == "EvTraceFormatArgs")) {
      h.kind = Happening::Kind::Trace;
      h.level = Number(Arg(h, "level"));
      h.text = Arg(h, "text");
      h.unit = Arg(h, "unit");
      h.line = static_cast<int>(Number(Arg(h, "line")));
    } else if (h.library == "Lumbrix" && (h.function == "EvTraceString" || h.function == "EvTraceStart")) {
      // These calls count twice, first as the plain call and then as the trace event it raised, so
      // both a call expectation and a trace-event expectation can match. Both copies have the same
      // time, and the stable sort keeps the call in front.
      out.push_back(h);
      h.kind = Happening::Kind::TraceEvent;
      h.eventId = Number(Arg(h, "eventId"));
      h.type = h.function == "EvTraceString" ? Number(Arg(h, "type")) : 0;
      h.text = Arg(h, "text");
    }
    out.push_back(std::move(h));
  }
  for (const json& e : result.at("exports")) {
    Happening h;
    h.t = e.at("t_ms");
    h.tid = e.at("tid");
    h.thread = label(h.tid);
    h.kind = Happening::Kind::Export;
    h.function = e.at("name");
    h.result = std::to_string(e.at("result").get<std::int64_t>());
    // A null status means the export reported none, and the field stays unset so that it is not
    // taken for status 0.
    if (!e.at("status").is_null()) h.status = e.at("status").get<std::uint32_t>();
    out.push_back(std::move(h));
  }
  for (const json& s : result.at("stdout")) {
    Happening h;
    h.t = s.at("t_ms");
    h.kind = Happening::Kind::Stdout;
    h.tag = "stdout";
    h.text = s.at("text");
    out.push_back(std::move(h));
  }
  // The sort must be stable: at equal times, calls stay ahead of exports and exports ahead of
  // output lines, and each group keeps the runner's order.
  std::stable_sort(out.begin(), out.end(), [](const Happening& a, const Happening& b) { return a.t < b.t; });
  return out;
}

// The timeline line's tag and text.
std::pair<std::string, std::string> Describe(const Happening& h) {
  switch (h.kind) {
    case Happening::Kind::Trace:
      return {"trace " + std::to_string(h.level), h.text};
    case Happening::Kind::TraceEvent: {
      char id[16];
      std::snprintf(id, sizeof id, "%X", h.eventId);
      return {std::string("trace-event 0x") + id, h.text};
    }
    case Happening::Kind::Export:
      return {"export",
              h.function + " returned " + h.result + (h.status ? ", status " + std::to_string(*h.status) : "")};
    case Happening::Kind::Stdout:
      return {"stdout", h.text};
    default: {
      std::string args;
      for (const auto& [n, v] : h.args) {
        // Long values are left out of the printed line altogether. The happening keeps them, so
        // expectations still see every argument.
        if (v.size() > 40) continue;
        args += (args.empty() ? "" : ", ") + n + "=" + v;
      }
      return {"call", h.library + "!" + h.function + "(" + args + ") = " + h.result};
    }
  }
}

// Every time window moved by the slack at both ends so that what comes a little late or
// early still counts: widened for what must happen, narrowed for what must not.
void Widen(Expectation& e, Ms slack) {
  // With a slack of 500, an absence between 5000 and 10000 is checked from 5500 to 9500, while
  // something that must happen there may come from 4500 to 10500. Lower results stop at 0.
  if (e.absent) {
    if (e.after) e.after = *e.after + slack;
    if (e.before) e.before = *e.before > slack ? *e.before - slack : 0;
    // A window shorter than twice the slack would turn inside out: 1000 to 1400 becomes 1500 to
    // 900. The end is then set to the start, leaving a single instant.
    if (e.after && e.before && *e.before < *e.after) e.before = e.after;
    return;
  }
  if (e.after) e.after = *e.after > slack ? *e.after - slack : 0;
  if (e.before) e.before = *e.before + slack;
}

std::string TempPath(const std::string& what) {
  // mkstemp replaces the X's in place and creates the file, so the name is taken from now on. Only
  // the name is needed, hence the close; removing the file is the caller's task.
  std::string pattern = (std::filesystem::temp_directory_path() / ("zorosvc-win32-" + what + "-XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::close(fd);
  return pattern;
}

std::string ShellQuote(const std::string& s) {
  // Inside single quotes the shell takes everything literally except the quote itself, which is
  // closed, escaped and reopened: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// Gives the reasons why win32 cannot run the scenario, and an empty list when it can. It collects
// them all instead of stopping at the first, so a scenario can be adapted in one go.
std::vector<std::string> Win32Refusals(const Scenario& sc) {
  std::vector<std::string> out;
  const WorldSpec& w = sc.world;
  for (const UserSpec& u : w.users) {
    // Default users have no file location and pass. A written list passes only if it is the single
    // user "alice"; one message covers the whole list, hence the break.
    if (!u.loc.file.empty() && (w.users.size() != 1 || u.name != "alice")) {
      out.push_back("users of the world (users:)" + Where(u.loc));
      break;
    }
  }
  for (const SessionSpec& s : w.sessions) {
    // Likewise, a written session passes only when it is the single one, with id 1, for "alice",
    // on the console, in state 0 and with a shell.
    if (!s.loc.file.empty() &&
        (w.sessions.size() != 1 || s.id != 1 || s.user != "alice" || !s.console || s.state != 0 || !s.shell)) {
      out.push_back("sessions beyond the console (sessions:)" + Where(s.loc));
      break;
    }
  }
  if (w.os) out.push_back("the operating system's version (os:)" + Where(w.loc));
  if (!w.certificates.empty())
    out.push_back("the users' certificate stores (certificates:)" + Where(w.certificates[0].loc));
  if (w.firmware) out.push_back("firmware tables (firmware:)" + Where(w.firmware->loc));
  if (!w.programs.empty()) out.push_back("programs the module starts (programs:)" + Where(w.programs[0].loc));
  if (w.timeZone) out.push_back("time zones (time-zone:)" + Where(w.loc));
  if (w.shortDate) out.push_back("the user's short date format (short-date:)" + Where(w.loc));
  for (const RegistrySeed& seed : w.registry) {
    // Looks for a section header under that root in the seed's text, in any case of letters.
    if (ToLower(seed.text).find("[hkey_users\\") != std::string::npos)
      out.push_back("the world's users' hives in a registry seed (HKEY_USERS)" + Where(seed.loc));
  }
  for (const ProfileSpec& p : w.profiles) {
    if (!p.protectedKey.empty())
      out.push_back("keys sealed by the world's data protection (protected-key:)" + Where(p.loc));
    if (!p.certificate.empty()) out.push_back("certificates of the world (certificate:)" + Where(p.loc));
  }
  for (const NativeProfileSpec& p : w.nativeStore) {
    if (!p.protectedKey.empty())
      out.push_back("keys sealed by the world's data protection (protected-key:)" + Where(p.loc));
  }
  for (const FaultPlan& f : w.faults) RefuseFault(f, out);
  for (const Action& a : sc.timeline) {
    // The tests form one chain, so an action gives at most one of these messages, though a fault
    // may add two through RefuseFault. Clearing faults passes, as do log on and log off for
    // "alice" in session 1.
    const ActionBody& b = a.body;
    if (std::holds_alternative<NativeNotificationAction>(b))
      out.push_back("the native WLAN service (native-notification:)" + Where(a.loc));
    else if (std::holds_alternative<Roam>(b))
      out.push_back("the native WLAN service's roaming (roam:)" + Where(a.loc));
    else if (std::holds_alternative<PowerCut>(b))
      out.push_back("power cuts (power-cut:)" + Where(a.loc));
    else if (std::holds_alternative<Restart>(b))
      out.push_back("a restart of the service process (restart:)" + Where(a.loc));
    else if (std::holds_alternative<SessionChange>(b))
      out.push_back("sessions beyond the console (session:)" + Where(a.loc));
    else if (std::holds_alternative<PostMessage>(b))
      out.push_back("thread messages to the module's threads by their roles (post-message:)" + Where(a.loc));
    else if (const auto* l = std::get_if<LogOn>(&b); l != nullptr && (l->session != 1 || l->user != "alice"))
      out.push_back("sessions beyond the console (logon: " + l->user + ")" + Where(a.loc));
    else if (const auto* o = std::get_if<LogOff>(&b); o != nullptr && (o->session != 1 || o->user != "alice"))
      out.push_back("sessions beyond the console (logoff: " + o->user + ")" + Where(a.loc));
    else if (const auto* e = std::get_if<NamedEvent>(&b); e != nullptr && e->as != "service")
      out.push_back("another process's identity (as: " + e->as + ")" + Where(a.loc));
    else if (const auto* f = std::get_if<FaultAction>(&b); f != nullptr && !f->clear)
      RefuseFault(f->plan, out);
  }
  if (!sc.verifierReports.empty())
    out.push_back("the world's application verifier (verifier:)" + Where(sc.verifierReports[0].loc));
  for (const Expectation& e : sc.expectations)
    if (OnBackend(e, "win32")) RefuseExpectation(e, out);
  return out;
}

// The module's threads have no names on win32 (the world names them by their procedures):
// an expectation there holds on any thread. The runner's own threads keep theirs.
std::size_t RelaxModuleThreads(std::vector<Expectation>& list) {
  // Must run after the refusals: they reject a count or an absence on a module thread, and with
  // the name cleared they could no longer recognise it. The total includes steps inside in-order
  // expectations.
  std::size_t relaxed = 0;
  for (Expectation& e : list) {
    if (std::string* t = ThreadOf(e); t != nullptr && !KnownThread(*t)) {
      t->clear();
      ++relaxed;
    }
    if (auto* o = std::get_if<InOrder>(&e.body)) relaxed += RelaxModuleThreads(o->steps);
  }
  return relaxed;
}

// Works on a copy, so the given scenario stays as it was. The number left out adds dropped
// expectations and dropped steps: one expectation removed and two steps removed from another make
// 3. Steps of an expectation that is dropped whole are not counted on their own.
Scenario ForBackend(const Scenario& sc, const std::string& backend, std::size_t* leftOut) {
  Scenario out = sc;
  std::size_t n = 0;
  for (auto* list : {&out.expectations, &out.durable}) {
    const std::size_t before = list->size();
    list->erase(
        std::remove_if(list->begin(), list->end(), [&](const Expectation& e) { return !OnBackend(e, backend); }),
        list->end());
    n += before - list->size();
    for (Expectation& e : *list) {
      auto* o = std::get_if<InOrder>(&e.body);
      if (o == nullptr) continue;
      const std::size_t steps = o->steps.size();
      o->steps.erase(std::remove_if(o->steps.begin(), o->steps.end(),
                                    [&](const Expectation& step) { return !OnBackend(step, backend); }),
                     o->steps.end());
      n += steps - o->steps.size();
    }
  }
  if (leftOut != nullptr) *leftOut = n;
  return out;
}

std::string Win32PlanText(const Scenario& sc, const Win32Options& options) {
  // A duration from the options replaces the scenario's, here and again in RunOnWin32, so the plan
  // and the printed header agree.
  const Ms duration = options.duration.value_or(sc.duration);
  json plan;
  plan["scenario"] = sc.file;
  plan["duration_ms"] = duration;
  // The keys the module keeps its state under start empty but for the seeds, as the
  // world's registry does; they are read back at the end.
  std::set<std::string> roots = {"HKLM\\SOFTWARE\\VARNEL", "HKCU\\SOFTWARE\\Varnel"};
  plan["reset_keys"] = roots;
  plan["dump_keys"] = roots;
  plan["registry"] = json::array();
  for (const RegistrySeed& seed : sc.world.registry)
    plan["registry"].push_back({{"origin", seed.origin}, {"text", seed.text}});
  plan["model"] = ModelJson(sc.world);
  json timeline = json::array();
  // Unless the scenario starts the module itself, the start call goes in first, and the stable
  // sort keeps it ahead of other entries at time 0.
  if (!sc.runInTimeline)
    timeline.push_back(
        {{"at_ms", 0}, {"lane", "host-call"}, {"kind", "export"}, {"name", "VE7Run"}, {"args", json::array()}});
  for (const Action& a : sc.timeline) {
    for (std::uint32_t k = 0;; ++k) {
      // An entry at 1000 repeated every 500 three times gives 1000, 1500 and 2000. One that falls
      // exactly on the duration is still sent; a later one ends the repeats. Without an interval
      // the loop ends after its first round.
      const Ms at = a.at + (a.every ? *a.every * k : 0);
      if (at > duration || (a.times && k >= *a.times)) break;
      json item = TimelineItem(a, at);
      if (!item.is_null()) timeline.push_back(item);
      if (!a.every) break;
    }
  }
  // Each lane plays its entries in order of time; the timeline is sorted already, repeats
  // come after the entries written for their time.
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const json& x, const json& y) { return x.at("at_ms").get<Ms>() < y.at("at_ms").get<Ms>(); });
  // Added after the sort, so the stop stands behind every other entry, including those at the very
  // end of the run.
  timeline.push_back(
      {{"at_ms", duration}, {"lane", "host-call"}, {"kind", "export"}, {"name", "VE7Stop"}, {"args", json::array()}});
  plan["timeline"] = timeline;
  return plan.dump(1);
}

// Gives 0 when all expectations hold, 1 when one fails and 2 when the run could not take place or
// gave no readable result. With planOnly, 0 means just that the plan was written.
int RunOnWin32(const Scenario& given, const Win32Options& options) {
  if (std::find(given.backends.begin(), given.backends.end(), "win32") == given.backends.end()) {
    std::cerr << "zorosvc-sim: " << given.file
              << ": this scenario does not run on win32 (its backends: are world only; add win32 where it can)\n";
    return 2;
  }
  const std::vector<std::string> refusals = Win32Refusals(given);
  if (!refusals.empty()) {
    std::cerr << "zorosvc-sim: " << given.file << " cannot run on win32, it needs what only the world has:\n";
    for (const std::string& r : refusals) std::cerr << "  " << r << "\n";
    return 2;
  }
  std::size_t leftOut = 0;
  // From here on the reduced copy is used, so neither the plan nor the checks see entries for
  // other backends.
  Scenario sc = ForBackend(given, "win32", &leftOut);
  const std::size_t relaxed = RelaxModuleThreads(sc.expectations);
  const std::string planText = Win32PlanText(sc, options);
  const std::string planPath = options.planOut.empty() ? TempPath("plan") : options.planOut;
  {
    // The inner block closes the stream, so the whole plan is on disk before the runner opens it.
    std::ofstream out(planPath, std::ios::binary);
    out << planText;
    if (!out) {
      std::cerr << "zorosvc-sim: " << planPath << ": cannot write the plan\n";
      return 2;
    }
  }
  // Comes before the test for a runner, so a plan can be made on a machine that has none.
  if (options.planOnly) return 0;
  if (options.runner.empty()) {
    std::cerr << "zorosvc-sim: no runner for win32: give --winrun COMMAND or set SV7_WINRUN (the command that runs "
                 "zorosvc-winrun.exe)\n";
    return 2;
  }
  const std::string resultPath = TempPath("result");
  const Ms duration = options.duration.value_or(sc.duration);
  std::FILE* out = options.out;
  std::fprintf(out, "scenario: %s (%s) on win32, %s of real time\n", sc.name.c_str(), sc.file.c_str(),
               FormatSeconds(duration).c_str());
  // The header has to leave the buffer before the child process prints, or the two could appear in
  // the wrong order.
  std::fflush(out);
  // The runner's text is left unquoted so that it can hold a command with arguments; the paths are
  // quoted as single words. The runner's own output goes to the error stream, which keeps the
  // report clear of it.
  const std::string command = options.runner + " " + ShellQuote(planPath) + " " + ShellQuote(resultPath) + " >&2";
  const int status = std::system(command.c_str());
  auto cleanup = [&] {
    // The error code version does not throw when a file is already gone. A plan the user asked for
    // by name is kept.
    std::error_code ec;
    if (options.planOut.empty()) std::filesystem::remove(planPath, ec);
    std::filesystem::remove(resultPath, ec);
  };
  json result;
  try {
    // TempPath already created this file empty, so a runner that wrote nothing shows up as a parse
    // error. The exit status does not decide; it only appears in the message.
    std::ifstream in(resultPath, std::ios::binary);
    result = json::parse(in);
  } catch (const std::exception&) {
    std::cerr << "zorosvc-sim: the win32 runner gave no result (" << command << ": status " << status << ")\n";
    cleanup();
    return 2;
  }
  cleanup();

  const std::vector<Happening> happenings = Happenings(result);
  if (options.print) {
    for (const Happening& h : happenings) {
      // The level only thins out what is printed; the checks below get the full list.
      if (h.kind == Happening::Kind::Trace && h.level < options.minLevel) continue;
      const auto [tag, text] = Describe(h);
      std::fprintf(out, "%s\n", FormatTimelineLine(h.t, h.thread, tag, text).c_str());
    }
    // Notes come after all happenings instead of being merged by time.
    for (const json& n : result.at("notes"))
      std::fprintf(out, "%s\n", FormatTimelineLine(n.at("t_ms"), "suite", "note", n.at("text")).c_str());
  }
  std::vector<Expectation> expectations = sc.expectations;
  // Durable expectations are appended after the widening, so their own limits stay as written.
  for (Expectation& e : expectations) Widen(e, options.slack);
  expectations.insert(expectations.end(), sc.durable.begin(), sc.durable.end());
  DumpedRegistry registry(result.at("registry"));
  DumpedStores stores(result.at("stores"));
  const std::vector<Outcome> outcomes = CheckExpectations(expectations, happenings, registry, &stores);
  std::fprintf(out, "\nexpectations of %s on win32 (time windows widened by %s, those of absent ones narrowed):\n",
               sc.file.c_str(), FormatSeconds(options.slack).c_str());
  for (const Outcome& o : outcomes) std::fprintf(out, "%s\n", OutcomeLine(o).c_str());
  if (leftOut > 0)
    std::fprintf(out, "  (%zu expectation%s or in-order step%s for other backends only)\n", leftOut,
                 leftOut == 1 ? "" : "s", leftOut == 1 ? "" : "s");
  if (relaxed > 0)
    std::fprintf(out, "  (%zu named one of the module's threads: on win32 any thread will do)\n", relaxed);
  std::fprintf(out, "%s\n", SummaryLine(outcomes).c_str());
  std::fflush(out);
  for (const Outcome& o : outcomes)
    if (!o.holds) return 1;
  return 0;
}

}  // namespace zsim
