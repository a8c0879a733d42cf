// The timeline section: one entry per thing that happens, at a virtual time.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "ParserParts.h"

namespace zsim {

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The number of arguments an export takes, checked before any argument is read.
struct ExportShape {
  const char* name;
  std::size_t arity;
};
// The closed list of exports a scenario may call. Its order is also the order in which the message
// for an unknown name lists them.
constexpr ExportShape kExports[] = {
    {"VE7Run", 0},
    {"VE7Stop", 0},
    {"VE7SCMHandler", 2},
    {"VE7SetAutoApplyTimer", 2},
    {"VE7SwitchToSolvane7Mode", 1},
    {"VE7SwitchToNonSolvane7Mode", 1},
    {"VE7ConnectToProfile", 2},
    {"VE7DisconnectFromWLAN", 0},
};

// The numbers are the Win32 SERVICE_CONTROL_ values. ParseAction treats 13 and 14 specially,
// because those two need an event to say what happened.
const std::vector<std::pair<std::string, std::uint32_t>>& ControlNames() {
  static const std::vector<std::pair<std::string, std::uint32_t>> names = {
      {"stop", 1},     {"pause", 2},  {"continue", 3},       {"interrogate", 4},
      {"shutdown", 5}, {"power", 13}, {"session-change", 14}};
  return names;
}
const std::vector<std::pair<std::string, std::uint32_t>>& PowerEventNames() {
  static const std::vector<std::pair<std::string, std::uint32_t>> names = {
      {"suspend", 4}, {"resume-suspend", 7}, {"resume-automatic", 18}};
  return names;
}
const std::vector<std::pair<std::string, std::uint32_t>>& SessionEventNames() {
  static const std::vector<std::pair<std::string, std::uint32_t>> names = {{"console-connect", 1},
                                                                           {"console-disconnect", 2},
                                                                           {"remote-connect", 3},
                                                                           {"remote-disconnect", 4},
                                                                           {"logon", 5},
                                                                           {"logoff", 6},
                                                                           {"lock", 7},
                                                                           {"unlock", 8}};
  return names;
}

// Builds the text that Describe later shows for a control request. For example (13, 7) gives
// "SERVICE_CONTROL_POWEREVENT PBT_APMRESUMESUSPEND", and (200, 0) gives "control 200". An event
// type without a name is printed as its number, so nothing given in the scenario is lost.
std::string ControlText(std::uint32_t control, std::uint32_t eventType) {
  // Slot 0 is a placeholder so that the control number indexes the table directly; the range test
  // below keeps 0 and anything above 5 away from it.
  static const char* const kControl[] = {nullptr,
                                         "SERVICE_CONTROL_STOP",
                                         "SERVICE_CONTROL_PAUSE",
                                         "SERVICE_CONTROL_CONTINUE",
                                         "SERVICE_CONTROL_INTERROGATE",
                                         "SERVICE_CONTROL_SHUTDOWN"};
  std::string text;
  if (control >= 1 && control <= 5) {
    text = kControl[control];
  } else if (control == 13) {
    text = "SERVICE_CONTROL_POWEREVENT";
  } else if (control == 14) {
    text = "SERVICE_CONTROL_SESSIONCHANGE";
  } else {
    text = "control " + std::to_string(control);
  }
  if (control == 13) {
    switch (eventType) {
      case 4:
        return text + " PBT_APMSUSPEND";
      case 7:
        return text + " PBT_APMRESUMESUSPEND";
      case 18:
        return text + " PBT_APMRESUMEAUTOMATIC";
      default:
        return text + " event " + std::to_string(eventType);
    }
  }
  if (control == 14) {
    // Indexed by the event type itself, with the same unused slot 0; types outside 1 to 8 fall
    // through to the numeric text.
    static const char* const kSession[] = {nullptr,
                                           "WTS_CONSOLE_CONNECT",
                                           "WTS_CONSOLE_DISCONNECT",
                                           "WTS_REMOTE_CONNECT",
                                           "WTS_REMOTE_DISCONNECT",
                                           "WTS_SESSION_LOGON",
                                           "WTS_SESSION_LOGOFF",
                                           "WTS_SESSION_LOCK",
                                           "WTS_SESSION_UNLOCK"};
    if (eventType >= 1 && eventType <= 8) return text + " " + kSession[eventType];
    return text + " event " + std::to_string(eventType);
  }
  // For the remaining controls an event type of 0 means there is nothing to add, whereas power and
  // session requests print even a 0.
  if (eventType != 0) text += " event " + std::to_string(eventType);
  return text;
}

// The caller decides whether text or a number is expected, from the argument's position in the
// call, and isText records that choice for Value::Readable.
Value ParseValue(const YamlReader& r, const YAML::Node& n, bool text) {
  Value v;
  if (text) {
    v.isText = true;
    v.text = r.Str(n, "a text argument");
  } else {
    v.number = r.Int(n, "a number argument");
  }
  return v;
}

// Reads a call in the order name, argument count, argument values, host thread. The name comes
// first because the expected count and the type of each argument depend on it.
ExportCall ParseExport(const YamlReader& r, const YAML::Node& entry, const WorldSpec& world) {
  ExportCall c;
  c.name = r.Str(entry["export"], "the export's name");
  auto shape =
      std::find_if(std::begin(kExports), std::end(kExports), [&](const ExportShape& s) { return c.name == s.name; });
  // The code after this block relies on Fail not returning, since shape would otherwise point past
  // the end of the table when its arity is read.
  if (shape == std::end(kExports)) {
    std::string list;
    for (const auto& s : kExports) list += (list.empty() ? "" : ", ") + std::string(s.name);
    r.Fail(entry["export"], "unknown export " + Quote(c.name) + " (expected one of: " + list + ")");
  }
  // Leaving args out is the same as giving an empty list: given stays 0, which suits an export
  // such as VE7Stop.
  YAML::Node args = entry["args"];
  std::size_t given = 0;
  if (args) {
    r.CheckList(args, "the export's args");
    given = args.size();
  }
  // The error points at the argument list if there is one, otherwise at the export's name. One
  // argument for VE7ConnectToProfile gives "VE7ConnectToProfile takes 2 arguments, not 1".
  if (given != shape->arity) {
    r.Fail(args ? args : entry["export"], c.name + " takes " + std::to_string(shape->arity) + " argument" +
                                              (shape->arity == 1 ? "" : "s") + ", not " + std::to_string(given));
  }
  for (std::size_t i = 0; i < given; ++i) {
    // The second argument of VE7ConnectToProfile is a profile type looked up by name. Its first is
    // the one text argument among all the exports; every other argument is read as a number.
    if (c.name == "VE7ConnectToProfile" && i == 1) {
      Value v;
      v.number = r.Named(args[i], "profile type", ProfileTypeNames(), true);
      c.args.push_back(v);
    } else {
      c.args.push_back(ParseValue(r, args[i], c.name == "VE7ConnectToProfile" && i == 0));
    }
  }
  // An empty thread name in the result means that none was given, and Describe relies on that. An
  // empty name in the scenario is therefore refused below.
  if (entry["thread"]) {
    c.thread = r.Str(entry["thread"], "the host thread");
    bool plain = !c.thread.empty() && c.thread.size() <= 32 &&
                 c.thread.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
    if (!plain)
      r.Fail(entry["thread"], "a host thread's name is 1 to 32 small letters, digits or '-': " + Quote(c.thread));
  }
  (void)world;
  return c;
}

// Checks the adapter against the world and collects the changed fields in the order in which they
// are to take effect.
AdapterChange ParseAdapterChange(const YamlReader& r, const YAML::Node& n, const WorldSpec& world) {
  r.CheckMap(n, "an adapter change",
             {"id", "state", "adapter-on", "radio", "radio-ex", "association", "kind-filter", "mode", "asset-tracking",
              "connection-status"});
  AdapterChange c;
  if (n["id"]) c.id = r.U32(n["id"], "the adapter's id");
  // Runs even when no id was written, so the default id must name an adapter of the world too.
  bool known =
      std::any_of(world.adapters.begin(), world.adapters.end(), [&](const AdapterSpec& a) { return a.id == c.id; });
  if (!known) r.Fail(n["id"] ? n["id"] : n, "no adapter " + std::to_string(c.id) + " in the world");
  // radio sets both radio states, so it goes first and radio-ex given beside it wins.
  for (const auto& f : ParseAdapterFields(r, n))
    if (f.first == "radio") c.fields.push_back(f);
  // The second pass adds everything except radio. With radio-ex written above radio, the list
  // still holds radio first and radio-ex after it.
  for (const auto& f : ParseAdapterFields(r, n))
    if (f.first != "radio") c.fields.push_back(f);
  // An id on its own changes nothing, so it is refused instead of being accepted as an entry
  // without effect.
  if (c.fields.empty()) r.Fail(n, "an adapter change names what changes (state, radio, association, ...)");
  return c;
}

// Reads a message posted to one of the module's threads. The id is required; wparam, lparam and to
// keep the defaults of PostMessage when left out.
PostMessage ParsePostMessage(const YamlReader& r, const YAML::Node& n) {
  r.CheckMap(n, "a thread message", {"id", "wparam", "lparam", "to"});
  PostMessage m;
  if (!n["id"]) r.Fail(n, "a thread message needs its id (such as 0x404)");
  m.message = r.U32(n["id"], "the message id");
  if (n["wparam"]) {
    // Read as a signed number first so that a negative value can be refused. Cast straight away,
    // -1 would turn into 0xFFFFFFFFFFFFFFFF.
    std::int64_t w = r.Int(n["wparam"], "wparam");
    if (w < 0) r.Fail(n["wparam"], "wparam is an unsigned number");
    m.wParam = static_cast<std::uint64_t>(w);
  }
  // Unlike wparam this one is signed, so negative values are accepted; Describe prints them as
  // 64-bit hexadecimal.
  if (n["lparam"]) m.lParam = r.Int(n["lparam"], "lparam");
  if (n["to"]) {
    m.to = r.Str(n["to"], "the thread");
    // These four names are repeated in the message below, so a change to one has to be made in the
    // other.
    if (m.to != "main" && m.to != "autoapply" && m.to != "profmon" && m.to != "regmon") {
      r.Fail(n["to"], "a message goes to one of the module's threads: main, autoapply, profmon or regmon");
    }
  }
  return m;
}

using NamedNumbers = std::vector<std::pair<std::string, std::uint32_t>>;

// The native notifications' sources and, per source, their codes, by the names scenarios use.
const NamedNumbers& NotificationSources() {
  // The values are the source flags of the Windows WLAN API, one bit each apart from none.
  static const NamedNumbers sources = {{"none", 0},        {"onex", 0x4}, {"acm", 0x8},  {"msm", 0x10},
                                       {"security", 0x20}, {"ihv", 0x40}, {"hnwk", 0x80}};
  return sources;
}
// Codes have a meaning only together with their source: 10 is connection-complete for acm (0x8)
// but disconnected for msm (0x10).
const NamedNumbers& NotificationCodes(std::uint32_t source) {
  static const NamedNumbers acmCodes = {{"connection-start", 9},         {"connection-complete", 10},
                                        {"connection-attempt-fail", 11}, {"filter-list-change", 12},
                                        {"interface-arrival", 13},       {"profile-change", 15},
                                        {"profile-name-change", 16}};
  static const NamedNumbers msmCodes = {{"associating", 1},  {"associated", 2},    {"authenticating", 3},
                                        {"connected", 4},    {"roaming-start", 5}, {"roaming-end", 6},
                                        {"disconnected", 10}};
  static const NamedNumbers oneXCodes = {{"result-update", 1}};
  // Stands in for the sources without a table of their own. It is static because the function
  // returns a reference, which must stay valid after the call.
  static const NamedNumbers none;
  return source == 0x8 ? acmCodes : source == 0x10 ? msmCodes : source == 0x4 ? oneXCodes : none;
}
// The name, or the number where no name was given to it.
std::string NameOf(std::uint32_t value, const NamedNumbers& names, bool hex) {
  for (const auto& [name, v] : names) {
    if (v == value) return name;
  }
  char buf[16];
  // The longest results, "0xFFFFFFFF" and "4294967295", have 10 characters, so 16 are enough with
  // the terminator.
  std::snprintf(buf, sizeof buf, hex ? "0x%X" : "%u", value);
  return buf;
}

// Turns the entry's map into a notification. Source and code are both required, and status and
// data size stay unset when not given, so that a written 0 differs from a missing value.
NativeNotificationAction ParseNativeNotification(const YamlReader& r, const YAML::Node& n) {
  if (!n.IsMap()) r.Fail(n, "a native notification is {source: msm, code: connected, profile: Home}");
  r.CheckMap(n, "a native notification", {"source", "code", "profile", "status", "data-size"});
  NativeNotificationAction a;
  if (!n["source"] || !n["code"]) r.Fail(n, "a native notification needs its source and code");
  // The source has to be read before the code, because it selects the table in which the code's
  // name is looked up.
  a.source = r.Named(n["source"], "notification source", NotificationSources(), true);
  a.code = r.Named(n["code"], "notification code", NotificationCodes(a.source), true);
  if (n["profile"]) a.profile = r.Str(n["profile"], "the profile name");
  if (n["status"]) a.status = r.U32(n["status"], "the authentication status");
  // The size has three forms: left out, the word none for a notification without data, or a number
  // of bytes. At most one of noData and dataSize gets set here.
  if (const YAML::Node size = n["data-size"]) {
    if (size.IsScalar() && size.Scalar() == "none") {
      a.noData = true;
    } else {
      a.dataSize = r.U32(size, "the notification's data size (bytes, or none)");
      // The limit itself is allowed: 65536 passes and 65537 is refused.
      if (*a.dataSize > 65536) r.Fail(size, "a notification's data size is at most 65536 bytes");
    }
  }
  return a;
}

// Reads the new state of a session without looking the id up; ParseAction does that afterwards, as
// it has the world at hand.
SessionChange ParseSessionChange(const YamlReader& r, const YAML::Node& n) {
  if (!n.IsMap()) r.Fail(n, "a session change is {id: N, state: ...}");
  r.CheckMap(n, "a session change", {"id", "state"});
  SessionChange c;
  if (n["id"]) c.id = r.U32(n["id"], "the session id");
  if (!n["state"]) r.Fail(n, "a session change needs its new state (active, disconnected, ...)");
  c.state = r.Named(n["state"], "session state", SessionStates(), true);
  // Keeps the state as the scenario wrote it, for the description: state disconnected on session 2
  // reads "session 2 becomes disconnected".
  c.readable = n["state"].Scalar();
  return c;
}

// Finds the session for a logoff that names none. The first match in the world's order wins when a
// user has several. Only the sessions described in the world are searched, so a user who has none
// there needs an explicit session.
std::uint32_t SessionOfUser(const YamlReader& r, const YAML::Node& node, const WorldSpec& world,
                            const std::string& user) {
  for (const auto& s : world.sessions) {
    if (s.user == user) return s.id;
  }
  // The function has no return after this line and so depends on Fail not returning.
  r.Fail(node, "user " + Quote(user) + " has no session in the world; give one with session:");
}

}  // namespace

// Each number appears twice, under a long and a short name, and scenarios may use either. The long
// names must stay first, because VendorEventName returns the first match: "link-up" is read as
// 0x100 and described as VARNEL_WIFI_LINK_UP_EVENT.
const std::vector<std::pair<std::string, std::uint32_t>>& VendorEventNames() {
  static const std::vector<std::pair<std::string, std::uint32_t>> names = {
      {"VARNEL_WIFI_LINK_UP_EVENT", 0x100},
      {"VARNEL_WIFI_LINK_DOWN_EVENT", 0x101},
      {"VARNEL_WIFI_BIND_EVENT", 0x103},
      {"VARNEL_WIFI_UNBIND_EVENT", 0x104},
      {"PROFILE_FAIL_EVENT", 0x105},
      {"VARNEL_WIFI_NETWORK_FOUND", 0x117},
      {"VARNEL_WIFI_AUTH_SUCCESS", 0x200},
      {"VARNEL_WIFI_AUTH_FAILED", 0x201},
      {"VARNEL_WIFI_CONNECTION_CHECK_EVENT", 0x405},
      {"VARNEL_WIFI_RESUME_EVENT", 0x452},
      {"link-up", 0x100},
      {"link-down", 0x101},
      {"bind", 0x103},
      {"unbind", 0x104},
      {"profile-fail", 0x105},
      {"network-found", 0x117},
      {"auth-success", 0x200},
      {"auth-failed", 0x201},
      {"connection-check", 0x405},
      {"resume", 0x452}};
  return names;
}

// Maps an id back to its name, or to hexadecimal when the table lacks it: 0x300 gives "0x300". Ids
// are signed here while the table is unsigned, hence the cast before comparing.
std::string VendorEventName(std::int32_t id) {
  for (const auto& [name, value] : VendorEventNames()) {
    if (static_cast<std::int32_t>(value) == id) return name;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(id));
  return buf;
}

// power-cut: true (now), or {write: N, key: 'HKCU\\...', store: registry|suite|native,
// restart-after: 1s}.
PowerCut ParsePowerCut(const YamlReader& r, const YAML::Node& n) {
  // Without a write number the cut is not tied to any write; the plain form true returns this
  // default unchanged.
  PowerCut cut;
  if (!n.IsMap()) {
    // The value false is refused, because an entry that does nothing would look like a planned
    // power cut.
    if (!r.Bool(n, "power-cut")) r.Fail(n, "power-cut: true cuts the power now; leave the entry out otherwise");
    return cut;
  }
  r.CheckMap(n, "a power cut", {"write", "key", "store", "restart-after"});
  if (n["write"]) {
    cut.write = r.U32(n["write"], "write");
    // The count includes the write that is cut, so 1 means the power fails just before the very
    // first one.
    if (*cut.write == 0) r.Fail(n["write"], "write: counts from 1 (the first write)");
  }
  if (n["key"]) {
    cut.key = r.Str(n["key"], "key");
    if (cut.key.rfind("HK", 0) != 0)
      r.Fail(n["key"], "a key starts with its hive (HKLM\\, HKCU\\, HKU\\): " + Quote(cut.key));
  }
  if (n["store"]) {
    cut.store = r.Str(n["store"], "store");
    if (cut.store != "registry" && cut.store != "suite" && cut.store != "native")
      r.Fail(n["store"], "unknown store " + Quote(cut.store) + " (expected registry, suite or native)");
  }
  // A key already implies the registry. It may stand alone or beside store: registry, but with
  // suite or native it would select no writes at all.
  if (!cut.key.empty() && !cut.store.empty() && cut.store != "registry")
    r.Fail(n["key"], "key: counts registry writes; it does not go with store: " + cut.store);
  // A filter alone does not say which of the matching writes to cut at. For example {store: suite}
  // fails here, while {store: suite, write: 2} is accepted.
  if ((!cut.key.empty() || !cut.store.empty()) && !cut.write)
    r.Fail(n, "key: and store: choose the writes an aimed cut counts; it needs write: N");
  if (n["restart-after"]) cut.restartAfter = r.Duration(n["restart-after"], "restart-after");
  return cut;
}

// Turns one timeline entry into an Action in stages: reject unknown keys, read the timing, find
// the single kind of the entry, reject keys that belong to another kind, then fill the body. The
// later stages count on the earlier ones. A new kind needs its key in the map check, in kActions
// and in the message below it, a branch in the chain, and an overload in Describe.
Action ParseAction(const YamlReader& r, const YAML::Node& n, const WorldSpec& world) {
  r.CheckMap(n, "a timeline entry",
             {"at",
              "every",
              "times",
              "order",
              "export",
              "args",
              "thread",
              "control",
              "event",
              "vendor-event",
              "data",
              "logon",
              "logoff",
              "session",
              "notify",
              "network-appears",
              "network-leaves",
              "bssid",
              "database-delete",
              "set-event",
              "pulse-event",
              "suspend",
              "resume",
              "fault",
              "clear-faults",
              "apply",
              "note",
              "adapter",
              "settings",
              "policies",
              "post-message",
              "native-notification",
              "as",
              "roam",
              "power-cut",
              "restart"});
  Action a;
  a.loc = r.Loc(n);
  // An aimed power cut counts writes from the start unless it is given a time.
  const bool aimed = n["power-cut"] && n["power-cut"].IsMap();
  // The map form of power-cut may leave at out; the form power-cut: true needs it like every other
  // kind.
  if (!n["at"] && !aimed) r.Fail(n, "a timeline entry needs at: (its virtual time, such as 12s)");
  if (n["at"]) a.at = r.Duration(n["at"], "at");
  if (n["every"]) {
    a.every = r.Duration(n["every"], "every");
    // A period of 0 would put all the repeats at the same instant.
    if (*a.every == 0) r.Fail(n["every"], "every: is the time between two repeats, above 0 (such as 30s)");
  }
  if (n["times"]) {
    // A count without a period has no meaning. The reverse is allowed: every may stand without
    // times.
    if (!a.every) r.Fail(r.KeyNode(n, "times"), "times: belongs to an entry that repeats (every:)");
    a.times = r.U32(n["times"], "times");
    // The first occurrence is included, so 1 means no repeat. Refusing 0 also keeps LastAt from
    // subtracting 1 from 0.
    if (*a.times == 0) r.Fail(n["times"], "times: is how often it happens in all, at least 1");
  }
  if (n["order"]) a.order = r.Int(n["order"], "order");

  // The keys that make up a kind of entry. Companion keys such as args, event or bssid are left
  // out, as they qualify an entry without being one. A kind listed here without a branch in the
  // chain below would end up in the last branch, which reads note.
  static const char* const kActions[] = {"export",
                                         "control",
                                         "vendor-event",
                                         "logon",
                                         "logoff",
                                         "network-appears",
                                         "network-leaves",
                                         "set-event",
                                         "pulse-event",
                                         "suspend",
                                         "resume",
                                         "fault",
                                         "clear-faults",
                                         "apply",
                                         "note",
                                         "adapter",
                                         "settings",
                                         "policies",
                                         "post-message",
                                         "session",
                                         "database-delete",
                                         "native-notification",
                                         "roam",
                                         "power-cut",
                                         "restart"};
  std::vector<std::string> present;
  for (const char* k : kActions) {
    // session: beside logon or logoff names their session; alone it is an entry of its own.
    if (std::string(k) == "session" && (n["logon"] || n["logoff"])) continue;
    // Collects every match instead of stopping at the first, so that an entry with two kinds can
    // be refused with both of them named.
    if (n[k]) present.emplace_back(k);
  }
  if (present.empty())
    r.Fail(n,
           "a timeline entry needs one of: export, control, vendor-event, logon, logoff, "
           "network-appears, network-leaves, set-event, pulse-event, suspend, resume, fault, "
           "clear-faults, apply, note, adapter, settings, policies, post-message, session, "
           "database-delete, native-notification, roam, power-cut, restart");
  if (present.size() > 1)
    r.Fail(r.KeyNode(n, present[1]),
           "a timeline entry does one thing; it has both " + Quote(present[0]) + " and " + Quote(present[1]));
  // Refers into present, which must therefore stay unchanged for the rest of the function.
  const std::string& kind = present[0];

  // Keys that belong to one kind of entry only.
  auto only = [&](const char* key, std::initializer_list<const char*> owners) {
    // A key that is absent is fine for any kind; one that is present must have the entry's kind
    // among its owners. So thread beside control is refused, because its one owner is export.
    if (!n[key]) return;
    bool ok = std::any_of(owners.begin(), owners.end(), [&](const char* o) { return kind == o; });
    if (!ok) r.Fail(r.KeyNode(n, key), Quote(key) + " does not belong to a " + kind + " entry");
  };
  only("args", {"export"});
  only("event", {"control"});
  only("data", {"vendor-event"});
  // session is a kind as well as a companion key, so the check is skipped when it is the kind
  // itself.
  if (kind != "session") only("session", {"logon", "logoff"});
  only("thread", {"export"});
  only("notify", {"logon", "logoff"});
  only("bssid", {"network-leaves"});
  only("as", {"set-event", "pulse-event"});

  if (kind == "export") {
    // Gets the whole entry rather than the export node, since args and thread stand beside export
    // and not below it.
    a.body = ParseExport(r, n, world);
  } else if (kind == "control") {
    ControlRequest c;
    c.control = r.Named(n["control"], "service control", ControlNames(), true);
    // What event means depends on the control. {control: power, event: suspend} gives control 13
    // with event type 4; for controls other than 13 and 14 it is a plain number and may be left
    // out.
    if (n["event"]) {
      if (c.control == 13)
        c.eventType = r.Named(n["event"], "power event", PowerEventNames(), true);
      else if (c.control == 14)
        c.eventType = r.Named(n["event"], "session change", SessionEventNames(), true);
      else
        c.eventType = r.U32(n["event"], "the event type");
    } else if (c.control == 13 || c.control == 14) {
      r.Fail(n["control"], "a " + n["control"].Scalar() + " request needs event: (what happened)");
    }
    // Needs both numbers, so it comes after the event has been read. Describe returns this text as
    // it is.
    c.readable = ControlText(c.control, c.eventType);
    a.body = c;
  } else if (kind == "vendor-event") {
    VendorEvent e;
    e.id = static_cast<std::int32_t>(r.Named(n["vendor-event"], "vendor event", VendorEventNames(), true));
    if (n["data"]) e.data = r.Hex(n["data"], "the event data");
    a.body = e;
  } else if (kind == "logon") {
    LogOn l;
    l.user = r.Str(n["logon"], "the user who logs on");
    // Checked here so that a misspelt user is reported at its place in the scenario.
    bool known =
        std::any_of(world.users.begin(), world.users.end(), [&](const UserSpec& u) { return u.name == l.user; });
    if (!known) r.Fail(n["logon"], "no user " + Quote(l.user) + " among the world's users");
    // A logon without a session goes to session 1, while a logoff looks the session up by user.
    l.session = n["session"] ? r.U32(n["session"], "the session id") : 1;
    if (n["notify"]) l.notify = r.Bool(n["notify"], "notify");
    a.body = l;
  } else if (kind == "logoff") {
    LogOff l;
    std::string user = r.Str(n["logoff"], "the user who logs off");
    // A session given in the entry is taken as it stands; the user is searched for among the
    // world's sessions only when it is missing.
    l.session = n["session"] ? r.U32(n["session"], "the session id") : SessionOfUser(r, n["logoff"], world, user);
    l.user = user;
    if (n["notify"]) l.notify = r.Bool(n["notify"], "notify");
    a.body = l;
  } else if (kind == "network-appears") {
    a.body = NetworkAppears{ParseNetwork(r, n["network-appears"], world.networks.size() + 100)};
  } else if (kind == "network-leaves") {
    NetworkLeaves l;
    l.ssid = r.Str(n["network-leaves"], "the SSID of the network that leaves");
    // Left empty when not given, in which case the description names the network by its SSID
    // alone.
    if (n["bssid"]) l.bssid = r.Str(n["bssid"], "the bssid");
    a.body = l;
  } else if (kind == "roam") {
    Roam roam;
    roam.bssid = r.Str(n["roam"], "the bssid of the access point the connection moves to");
    unsigned b[6];
    char tail;
    // The extra %c detects trailing text: "00:11:22:33:44:55" converts 6 items,
    // "00:11:22:33:44:55x" converts 7 and "00:11:22" just 3, so exactly 6 means a complete
    // address. The numbers in b are discarded and the bssid is kept as written.
    if (std::sscanf(roam.bssid.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) !=
        6) {
      r.Fail(n["roam"], "a bssid is six hexadecimal bytes separated by colons, such as 00:11:22:33:44:55");
    }
    a.body = roam;
  } else if (kind == "database-delete") {
    a.body = DatabaseDelete{r.Str(n["database-delete"], "the name of the profile that leaves the suite database")};
  } else if (kind == "set-event" || kind == "pulse-event") {
    // Both kinds share this branch. As kind is also the key, n[kind] finds the name in either case
    // and the pulse flag tells them apart.
    NamedEvent e;
    e.name = r.Str(n[kind], "the event's name");
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test.
    if (e.name.rfind("Global\\", 0) != 0 && e.name.rfind("Local\\", 0) != 0) {
      r.Fail(n[kind], "a named event's name starts with Global\\ or Local\\: " + Quote(e.name));
    }
    e.pulse = kind == "pulse-event";
    if (n["as"]) {
      e.as = r.Str(n["as"], "who the other process runs as");
      bool user =
          std::any_of(world.users.begin(), world.users.end(), [&](const UserSpec& u) { return u.name == e.as; });
      // The three service accounts are accepted in any world; any other name has to be one of its
      // users.
      if (!user && e.as != "service" && e.as != "local-service" && e.as != "network-service")
        r.Fail(n["as"], "another process runs as service, local-service, network-service or a user of the world: " +
                            Quote(e.as));
    }
    a.body = e;
  } else if (kind == "suspend") {
    a.body = Suspend{};
  } else if (kind == "resume") {
    a.body = Resume{};
  } else if (kind == "fault") {
    FaultAction f;
    f.plan = ParseFaultPlan(r, n["fault"]);
    a.body = f;
  } else if (kind == "clear-faults") {
    FaultAction f;
    // The presence of the key is enough, since its value is not read. The plan stays at its
    // default, so readers must look at clear first, as Describe does.
    f.clear = true;
    a.body = f;
  } else if (kind == "apply") {
    a.body = ApplyChange{ParseApplyRule(r, n["apply"], world)};
  } else if (kind == "adapter") {
    a.body = ParseAdapterChange(r, n["adapter"], world);
  } else if (kind == "settings" || kind == "policies") {
    SettingsChange c;
    c.policies = kind == "policies";
    // Settings and policies have the same form and differ in the flag and in the word used for
    // errors.
    ParseNumbered(r, n[kind], c.policies ? "policy" : "setting", c.values);
    a.body = c;
  } else if (kind == "post-message") {
    a.body = ParsePostMessage(r, n["post-message"]);
  } else if (kind == "native-notification") {
    a.body = ParseNativeNotification(r, n["native-notification"]);
  } else if (kind == "session") {
    SessionChange c = ParseSessionChange(r, n["session"]);
    bool known =
        std::any_of(world.sessions.begin(), world.sessions.end(), [&](const SessionSpec& s) { return s.id == c.id; });
    // Id 0 is accepted without a matching session; any other id has to exist in the world.
    if (!known && c.id != 0) r.Fail(n["session"], "no session " + std::to_string(c.id) + " in the world");
    a.body = c;
  } else if (kind == "power-cut") {
    a.body = ParsePowerCut(r, n["power-cut"]);
    // Refusing every also rules out times, which was accepted above only beside every.
    if (a.every) r.Fail(n["every"], "a power cut happens once");
  } else if (kind == "restart") {
    // As with power-cut, false is an error and not a silent way to switch the entry off.
    if (!r.Bool(n["restart"], "restart"))
      r.Fail(n["restart"], "restart: true starts the service again; leave the entry out otherwise");
    a.body = Restart{};
  } else {
    a.body = Note{r.Str(n["note"], "the note")};
  }
  return a;
}

// The time of the last occurrence when times is given. With at 12000, every 30000 and times 3 it
// is 12000 + 2 * 30000 = 72000. An entry that repeats without a count has no last occurrence, and
// the result is then just its first time.
Ms Action::LastAt() const {
  if (!every || !times) return at;
  const Ms repeats = *times - 1;
  // The test below divides instead of multiplying, because the product could overflow before it
  // was compared. With times 1 there are 0 repeats; the test for that guards the division, and the
  // result is at.
  const Ms kNever = std::numeric_limits<Ms>::max();
  // Past the end of any run rather than wrapped round.
  if (repeats != 0 && *every > (kNever - at) / repeats) return kNever;
  return at + *every * repeats;
}

// The quotes keep a text argument made of digits apart from a number in the description.
std::string Value::Readable() const { return isText ? "\"" + text + "\"" : std::to_string(number); }

// Gives the one-line text for an action, without its time or its repeats. A call on a named host
// thread is handled first and everything else goes through the visitor.
std::string Action::Describe() const {
  if (const auto* c = std::get_if<ExportCall>(&body); c != nullptr && !c->thread.empty()) {
    ExportCall plain = *c;
    // Clearing the name ends the recursion after one step, as the copy no longer meets the
    // condition above. VE7Stop on thread ui becomes "VE7Stop() on host thread ui".
    plain.thread.clear();
    Action onHostThread = *this;
    onHostThread.body = plain;
    return onHostThread.Describe() + " on host thread " + c->thread;
  }
  // std::visit needs an overload for every type the body can hold, so a new kind of action does
  // not compile until it is described here.
  struct Visitor {
    std::string operator()(const ExportCall& c) const {
      std::string s = c.name + "(";
      for (std::size_t i = 0; i < c.args.size(); ++i) s += (i ? ", " : "") + c.args[i].Readable();
      return s + ")";
    }
    std::string operator()(const ControlRequest& c) const { return c.readable; }
    std::string operator()(const VendorEvent& e) const {
      // Gives just the length of the data, and leaves it out when there is none.
      return "vendor event " + VendorEventName(e.id) +
             (e.data.empty() ? "" : " (" + std::to_string(e.data.size()) + " bytes)");
    }
    std::string operator()(const LogOn& l) const { return l.user + " logs on in session " + std::to_string(l.session); }
    std::string operator()(const LogOff& l) const {
      return l.user + " logs off from session " + std::to_string(l.session);
    }
    std::string operator()(const NetworkAppears& n) const {
      return "network \"" + n.network.ssid + "\" (" + n.network.bssid + ") comes in range";
    }
    std::string operator()(const NetworkLeaves& n) const {
      return "network \"" + n.ssid + "\"" + (n.bssid.empty() ? "" : " (" + n.bssid + ")") + " leaves";
    }
    std::string operator()(const DatabaseDelete& d) const {
      return "profile \"" + d.name + "\" leaves the suite database";
    }
    std::string operator()(const Roam& r) const { return "the connection roams to " + r.bssid; }
    std::string operator()(const NamedEvent& e) const { return std::string(e.pulse ? "pulse " : "set ") + e.name; }
    std::string operator()(const Suspend&) const { return "the system suspends"; }
    std::string operator()(const Resume&) const { return "the system resumes"; }
    std::string operator()(const FaultAction& f) const {
      // Tested first, because an action that clears faults carries no plan worth printing.
      if (f.clear) return "clear every planned fault";
      return "plan a fault: " + f.plan.call + " " + f.plan.when;
    }
    std::string operator()(const ApplyChange& c) const {
      std::string s = "the vendor service answers applies";
      if (!c.rule.profile.empty()) s += " of " + c.rule.profile;
      // An error number other than 0 takes precedence over the outcome: result 5 for profile Home
      // ends in "applies of Home with error 5".
      if (c.rule.result != 0) return s + " with error " + std::to_string(c.rule.result);
      return s + " with " + c.rule.outcome;
    }
    std::string operator()(const Note& n) const { return n.text; }
    std::string operator()(const PowerCut& c) const {
      std::string s = "the power fails";
      // Key and store are mentioned only together with a write number, matching the rule in
      // ParsePowerCut. Write 3 to the suite store reads "the power fails just before write 3 to
      // the suite store".
      if (c.write) {
        s += " just before write " + std::to_string(*c.write);
        if (!c.key.empty())
          s += " under " + c.key;
        else if (!c.store.empty())
          s += " to the " + c.store + (c.store == "registry" ? "" : " store");
      }
      return s;
    }
    std::string operator()(const Restart&) const { return "the service starts again"; }
    std::string operator()(const AdapterChange& c) const {
      std::string s = "adapter " + std::to_string(c.id) + ":";
      for (const auto& [field, value] : c.fields) s += " " + field + "=" + std::to_string(value);
      return s;
    }
    std::string operator()(const SettingsChange& c) const {
      std::string s = c.policies ? "policies:" : "settings:";
      // A value may be absent, which is different from 0: setting 4 set to 0 and setting 7 without
      // a value read "settings: 4=0 7=missing".
      for (const auto& [id, value] : c.values)
        s += " " + std::to_string(id) + "=" + (value ? std::to_string(*value) : "missing");
      return s;
    }
    std::string operator()(const PostMessage& m) const {
      char buf[96];
      // With every number at its widest the text has 60 characters, so it fits the buffer. The
      // thread's name is appended outside it and cannot be cut short.
      std::snprintf(buf, sizeof buf, "post 0x%X (0x%llX, 0x%llX) to ", m.message,
                    static_cast<unsigned long long>(m.wParam), static_cast<unsigned long long>(m.lParam));
      return buf + m.to;
    }
    std::string operator()(const SessionChange& c) const {
      return "session " + std::to_string(c.id) + " becomes " + c.readable;
    }
    std::string operator()(const NativeNotificationAction& n) const {
      // The code is looked up in the table of its own source, and a number without a name is
      // printed as it is, in hexadecimal for the source and decimal for the code. Source msm with
      // code 4 gives "msm connected".
      std::string text = "native notification " + NameOf(n.source, NotificationSources(), true) + " " +
                         NameOf(n.code, NotificationCodes(n.source), false);
      // Tests whether a status was given and not whether it is nonzero, so a status of 0 is
      // printed too.
      if (n.status) text += ", status " + std::to_string(*n.status);
      text += n.profile.empty() ? std::string() : " for \"" + n.profile + "\"";
      if (n.noData) text += ", no data";
      if (n.dataSize) text += ", " + std::to_string(*n.dataSize) + " bytes of data";
      return text;
    }
  };
  return std::visit(Visitor{}, body);
}

}  // namespace zsim
