/*
 * Turns the YAML text of a scenario into a filled Scenario, checking names, ranges and
 * cross-references on the way, so that a mistake is reported at its place in the file.
 * LoadScenarioFile reads the bytes and ParseScenario walks the document: first the duration and
 * the world, then the timeline, whose actions are parsed against that finished world, then the
 * expectations. ParseWorld reads its sections in a fixed order, whatever their order in the file,
 * because later ones look up names from earlier ones: sessions need the users, apply rules need
 * the profiles. Adapters, users, sessions and the registry get built-in defaults when their
 * section is left out. The small parsers return specs by value and share no state beyond the
 * reader and the WorldSpec being filled.
 */
#include "ScenarioParser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "BuiltinFiles.h"
#include "ParserParts.h"

namespace zsim {

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// One readable security name and the numbers it stands for. The order of the members matters, as
// the table below fills them by position.
struct SecurityName {
  const char* name;
  std::uint32_t authentication;
  std::uint32_t encryption;
  // Also decides the EAP type: ParseSecurity gives a row with true the type 5 and the others 0.
  bool ieee8021x;
};
// The vendor's numbering of authentication (1 open ... 6 WPA2-PSK) and encryption
// (1 none, 4 TKIP, 5 AES, 6 WEP); enterprise kinds authenticate with EAP.
constexpr SecurityName kSecurities[] = {
    {"open", 1, 1, false},           {"wep", 1, 6, false},           {"dynamic-wep", 1, 6, true},
    {"wpa-personal", 4, 4, false},   {"wpa2-personal", 6, 5, false}, {"wpa-enterprise", 3, 4, true},
    {"wpa2-enterprise", 5, 5, true},
};

// Starts from the default adapter, so a key left out keeps its default. The names of profiles are
// not checked here, because the database is read after the adapters; ParseWorld does it once both
// are there.
AdapterSpec ParseAdapter(const YamlReader& r, const YAML::Node& n) {
  r.CheckMap(n, "an adapter",
             {"id", "name", "state", "adapter-on", "radio", "radio-ex", "association", "kind-filter", "mode",
              "asset-tracking", "current-profile", "connection-status"});
  AdapterSpec a = DefaultAdapter();
  a.loc = r.Loc(n);
  if (n["id"]) a.id = r.U32(n["id"], "the adapter's id");
  if (n["name"]) a.name = r.Str(n["name"], "the adapter's name");
  // radio before radio-ex: radio sets both, radio-ex then only its own.
  const auto fields = ParseAdapterFields(r, n);
  // Two passes make the result independent of the file's order. With radio-ex: 0 written above
  // radio: 1, a single pass would let radio overwrite the 0; this way the adapter ends with radio
  // 1 and radio-ex 0.
  for (const auto& [field, value] : fields)
    if (field == "radio") ApplyAdapterField(a, field, value);
  for (const auto& [field, value] : fields)
    if (field != "radio") ApplyAdapterField(a, field, value);
  if (n["current-profile"]) a.currentProfile = r.Str(n["current-profile"], "current-profile");
  return a;
}

// Keys left out keep the initial values of ProfileSpec, except ssid and security, which get theirs
// here. The certificate is only noted: ParseWorld looks it up at its end, when the certificates
// have been read.
ProfileSpec ParseProfile(const YamlReader& r, const YAML::Node& n) {
  r.CheckMap(n, "a profile",
             {"name", "ssid", "bssid", "type", "security", "hidden", "auto-connect", "kind", "record", "entry",
              "certificate", "raw", "protected-key"});
  ProfileSpec p;
  p.loc = r.Loc(n);
  if (!n["name"]) r.Fail(n, "a profile needs a name");
  p.name = r.Str(n["name"], "the profile's name");
  if (p.name.empty() || p.name.size() > 63) r.Fail(n["name"], "a profile name has 1 to 63 characters");
  // The fallback puts the name under the tighter SSID limit. A name of 40 characters is accepted
  // with an ssid of its own, but without one it passes the limit of 63 and then fails the one of
  // 32.
  p.ssid = n["ssid"] ? r.Str(n["ssid"], "the profile's ssid") : p.name;
  // Without an ssid of its own the name is the SSID: the error points at the name.
  if (p.ssid.size() > 32) r.Fail(n["ssid"] ? n["ssid"] : n["name"], "an SSID has at most 32 characters");
  if (n["bssid"]) {
    p.bssid = r.Str(n["bssid"], "the profile's bssid");
    // Only the digits are counted, so 001122334455 passes just as 00:11:22:33:44:55 does; the spec
    // keeps the text as it was written.
    std::string digits;
    for (char c : p.bssid) {
      if (c != ':') digits += c;
    }
    bool hex = digits.size() == 12 && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex) r.Fail(n["bssid"], "a profile's bssid is empty or six hexadecimal bytes, such as 00:11:22:33:44:55");
  }
  if (n["type"]) p.type = r.Named(n["type"], "profile type", ProfileTypeNames(), true);
  // The default goes through ParseSecurity as if the file said "open", so the name and the numbers
  // come from the table. A default SecuritySpec has the same numbers but no name.
  p.security = n["security"] ? ParseSecurity(r, n["security"]) : ParseSecurity(r, YAML::Node("open"));
  if (n["hidden"]) p.hidden = r.Bool(n["hidden"], "hidden");
  if (n["auto-connect"]) p.autoConnect = r.Bool(n["auto-connect"], "auto-connect");
  if (n["kind"]) p.networkKind = r.U32(n["kind"], "the network kind");
  if (n["record"]) p.record = ParseRecordFields(r, n["record"], false);
  if (n["entry"]) p.entry = ParseRecordFields(r, n["entry"], true);
  if (n["certificate"]) p.certificate = r.Str(n["certificate"], "the profile's certificate");
  if (n["raw"]) p.raw = ParseRecordBytes(r, n["raw"]);
  if (n["protected-key"]) p.protectedKey = r.Str(n["protected-key"], "the protected key");
  return p;
}

// Reads the profiles first, since the preferred lists and last-profile may only name profiles of
// this database.
void ParseDatabase(const YamlReader& r, const YAML::Node& n, WorldSpec& w) {
  r.CheckMap(n, "the database", {"profiles", "preferred", "last-profile"});
  // A profile is identified by its name and type together: a user profile and an IT profile may
  // both be called Home, but two user profiles of that name are an error.
  std::set<std::pair<std::string, std::uint32_t>> names;
  if (n["profiles"]) {
    r.CheckList(n["profiles"], "the database's profiles");
    for (const auto& item : n["profiles"]) {
      ProfileSpec p = ParseProfile(r, item);
      if (!names.insert({p.name, p.type}).second) r.Fail(item, "profile " + Quote(p.name) + " is listed twice");
      w.profiles.push_back(p);
    }
  }
  // Without a preferred section, each profile stands in the list of its own type, in file order.
  // With A and B of type user and C of type it, user holds A, B and it holds C; a later preferred:
  // {user: [B]} changes user to B alone and leaves it as it was.
  for (const auto& p : w.profiles) w.preferred[p.type].push_back(p.name);
  if (n["preferred"]) {
    YAML::Node pref = n["preferred"];
    if (!pref.IsMap()) r.Fail(pref, "preferred must map list kinds (user, sso, group-policy, it) to profile names");
    for (auto it = pref.begin(); it != pref.end(); ++it) {
      std::uint32_t kind = r.Named(it->first, "list kind", ProfileTypeNames(), true);
      YAML::Node list = it->second;  // the iterator's value is a temporary
      r.CheckList(list, "a preferred list");
      std::vector<std::string> order;
      for (const auto& name : list) {
        std::string s = r.Str(name, "a profile name");
        // Looked up with the list's kind, so a name that exists only under another type is refused
        // here.
        if (!names.count({s, kind})) r.Fail(name, "no profile " + Quote(s) + " of this kind in the database");
        order.push_back(s);
      }
      // Replaces the default list of this kind as a whole. A profile left out stays in the
      // database but is in no preferred list.
      w.preferred[kind] = order;
    }
  }
  if (n["last-profile"]) {
    w.lastProfile = r.Str(n["last-profile"], "last-profile");
    // Compared by name alone: any type will do, unlike in the preferred lists.
    bool known = std::any_of(w.profiles.begin(), w.profiles.end(),
                             [&](const ProfileSpec& p) { return p.name == w.lastProfile; });
    if (!known) r.Fail(n["last-profile"], "no profile " + Quote(w.lastProfile) + " in the database");
  }
}

// Takes the same fallbacks as ParseProfile: the name serves as the SSID and the security is open
// when the file gives neither.
NativeProfileSpec ParseNativeProfile(const YamlReader& r, const YAML::Node& n) {
  r.CheckMap(n, "a native profile", {"name", "ssid", "security", "custom-data", "type", "raw", "protected-key"});
  NativeProfileSpec p;
  p.loc = r.Loc(n);
  if (!n["name"]) r.Fail(n, "a native profile needs a name");
  p.name = r.Str(n["name"], "the profile's name");
  p.ssid = n["ssid"] ? r.Str(n["ssid"], "the profile's ssid") : p.name;
  p.security = n["security"] ? ParseSecurity(r, n["security"]) : ParseSecurity(r, YAML::Node("open"));
  // Either the flag or the bytes get set: for the marker customData stays empty and suiteMarker is
  // true, otherwise the bytes are filled and the flag is false.
  if (n["custom-data"]) p.suiteMarker = ParseCustomData(r, n["custom-data"], p.customData);
  if (n["type"]) p.type = r.Named(n["type"], "profile type", ProfileTypeNames(), true);
  if (n["raw"]) p.raw = ParseRecordBytes(r, n["raw"]);
  if (n["protected-key"]) p.protectedKey = r.Str(n["protected-key"], "the protected key");
  return p;
}

// The defaults of state and shell follow from the user, so the user has to be read before them. A
// session given only as {id: 2} comes out with state 1 and no shell, yet attached to the console.
SessionSpec ParseSession(const YamlReader& r, const YAML::Node& n) {
  r.CheckMap(n, "a session", {"id", "user", "station", "state", "console", "shell"});
  SessionSpec s;
  s.loc = r.Loc(n);
  if (n["id"]) s.id = r.U32(n["id"], "the session id");
  if (n["user"]) s.user = r.Str(n["user"], "the session's user");
  if (n["station"]) s.station = r.Str(n["station"], "the window station");
  s.state = s.user.empty() ? 1 : 0;  // nobody logged on: connected, not active
  if (n["state"]) s.state = r.Named(n["state"], "session state", SessionStates(), true);
  if (n["console"]) s.console = r.Bool(n["console"], "console");
  // Overrides the spec's initial true before the key is looked at, so a session without a user has
  // a shell only if the file asks for one.
  s.shell = !s.user.empty();
  if (n["shell"]) s.shell = r.Bool(n["shell"], "shell");
  return s;
}

// Takes a single seed or a list of them and appends them in file order. A seed is a plain path,
// {file: ...} or {text: ...}.
void ParseRegistry(const YamlReader& r, const YAML::Node& n, WorldSpec& w) {
  auto one = [&](const YAML::Node& item) {
    RegistrySeed seed;
    seed.loc = r.Loc(item);
    if (item.IsScalar()) {
      // The call fills in origin along with the text. firstLine stays 1, as the text starts at the
      // top of its own file.
      seed.text = r.ReadReferenced(item, r.Str(item, "a .reg file"), &seed.origin);
    } else {
      r.CheckMap(item, "a registry seed", {"file", "text"});
      if (item["file"] && item["text"]) r.Fail(item, "a registry seed has either a file or a text, not both");
      if (item["file"]) {
        seed.text = r.ReadReferenced(item["file"], r.Str(item["file"], "a .reg file"), &seed.origin);
      } else if (item["text"]) {
        seed.text = r.Str(item["text"], "the .reg text");
        seed.origin = r.File();
        seed.firstLine = r.TextLine(item["text"]);
      } else {
        r.Fail(item, "a registry seed needs a file or a text");
      }
    }
    w.registry.push_back(seed);
  };
  if (n.IsSequence()) {
    for (const auto& item : n) one(item);
  } else {
    one(n);
  }
}

}  // namespace

// The numbers are those of the Win32 session connect states, so their order must not change. The
// list is built on first use and lives until the program ends, which makes the returned reference
// safe to keep.
const std::vector<std::pair<std::string, std::uint32_t>>& SessionStates() {
  static const std::vector<std::pair<std::string, std::uint32_t>> names = {
      {"active", 0}, {"connected", 1}, {"connect-query", 2}, {"shadow", 3}, {"disconnected", 4},
      {"idle", 5},   {"listen", 6},    {"reset", 7},         {"down", 8},   {"init", 9}};
  return names;
}

// Reads a mapping of numbers to values into out; what only serves the messages. Numbers already in
// out count as given twice, so the caller passes a map that holds none of this section's numbers
// yet.
void ParseNumbered(const YamlReader& r, const YAML::Node& n, const std::string& what,
                   std::map<std::uint32_t, std::optional<std::uint32_t>>& out) {
  if (!n.IsMap() || n.size() == 0) r.Fail(n, what + " must map numbers to values (201: 0)");
  for (auto it = n.begin(); it != n.end(); ++it) {
    std::uint32_t id = r.U32(it->first, "a " + what + " number");
    if (out.count(id)) r.Fail(it->first, what + " " + std::to_string(id) + " is given twice");
    // The word missing stores an entry without a value, which is not the same as no entry: the
    // number is then known, and its read is to fail.
    if (it->second.IsScalar() && it->second.Scalar() == "missing") {
      out[id] = std::nullopt;
    } else {
      out[id] = r.U32(it->second, what + " " + std::to_string(id));
    }
  }
}

// Needs the profiles of w to be complete, as the rule's profile is looked up there by name,
// whatever its type. A rule without a profile keeps the empty name, which stands for the profiles
// no other rule names.
ApplyRule ParseApplyRule(const YamlReader& r, const YAML::Node& n, const WorldSpec& w) {
  r.CheckMap(n, "an apply rule", {"profile", "result", "outcome", "after"});
  ApplyRule a;
  a.loc = r.Loc(n);
  if (n["profile"]) {
    a.profile = r.Str(n["profile"], "the rule's profile");
    bool known =
        std::any_of(w.profiles.begin(), w.profiles.end(), [&](const ProfileSpec& p) { return p.name == a.profile; });
    if (!known) r.Fail(n["profile"], "no profile " + Quote(a.profile) + " in the database");
  }
  if (n["result"]) a.result = r.U32(n["result"], "the apply result");
  if (n["outcome"]) {
    a.outcome = r.Str(n["outcome"], "the apply outcome");
    if (a.outcome != "by-range" && a.outcome != "link-up" && a.outcome != "link-down" && a.outcome != "none") {
      r.Fail(n["outcome"], "unknown outcome " + Quote(a.outcome) + " (expected by-range, link-up, link-down or none)");
    }
  }
  if (n["after"]) a.after = r.Duration(n["after"], "after");
  return a;
}

// Only call is required. A plan with nothing else uses once, fails with error 31, adds no delay
// and applies on any thread from time 0 on.
FaultPlan ParseFaultPlan(const YamlReader& r, const YAML::Node& n) {
  r.CheckMap(n, "a fault", {"call", "when", "n", "fail", "error", "delay", "thread", "from", "until"});
  FaultPlan f;
  f.loc = r.Loc(n);
  if (!n["call"]) r.Fail(n, "a fault needs the call it applies to");
  f.call = r.Str(n["call"], "the fault's call");
  if (n["when"]) {
    f.when = r.Str(n["when"], "when");
    if (f.when != "once" && f.when != "always" && f.when != "nth") r.Fail(n["when"], "when is once, always or nth");
  }
  if (n["n"]) f.n = r.U32(n["n"], "n");
  if (n["fail"]) f.fail = r.Bool(n["fail"], "fail");
  if (n["error"]) f.error = r.U32(n["error"], "the error");
  if (n["delay"]) f.delay = r.Duration(n["delay"], "the delay");
  if (n["thread"]) f.thread = r.Str(n["thread"], "the fault's thread");
  if (n["from"]) f.from = r.Duration(n["from"], "from");
  if (n["until"]) f.until = r.Duration(n["until"], "until");
  // from is 0 when not given, so until alone always passes. Equal times are accepted too; until: 4
  // s with from: 5 s is not.
  if (f.until && *f.until < f.from) r.Fail(n["until"], "until comes before from");
  return f;
}

// Accepts a name from the table or a mapping. A mapping with a name starts from that row and then
// overrides single values: {name: wpa2-personal, encryption: 4} keeps authentication 6 and the
// name, and only the encryption changes from 5 to 4. A mapping without a name starts from 1 and 1,
// as open has.
SecuritySpec ParseSecurity(const YamlReader& r, const YAML::Node& n) {
  auto named = [&](const YAML::Node& node) {
    std::string s = r.Str(node, "security");
    for (const auto& k : kSecurities) {
      if (s == k.name) return SecuritySpec{s, k.authentication, k.encryption, k.ieee8021x, k.ieee8021x ? 5u : 0u};
    }
    // The list of accepted names is made from the table, so a new row appears in the message by
    // itself. Nothing is returned after Fail: the lambda relies on Fail not coming back.
    std::string list;
    for (const auto& k : kSecurities) list += (list.empty() ? "" : ", ") + std::string(k.name);
    r.Fail(node, "unknown security " + Quote(s) + " (expected one of: " + list + ", or a mapping)");
  };
  if (n.IsScalar()) return named(n);
  r.CheckMap(n, "a security", {"name", "authentication", "encryption", "802.1x", "eap"});
  SecuritySpec s = n["name"] ? named(n["name"]) : SecuritySpec{"custom", 1, 1, false, 0};
  if (n["authentication"]) s.authentication = r.U32(n["authentication"], "the authentication value");
  if (n["encryption"]) s.encryption = r.U32(n["encryption"], "the encryption value");
  // Does not touch the EAP type, which stays as the named row set it, or 0 without a name, until
  // the eap key gives another.
  if (n["802.1x"]) s.ieee8021x = r.Bool(n["802.1x"], "802.1x");
  if (n["eap"]) {
    s.eapType = r.U32(n["eap"], "the EAP type");
    // Applies only to a type written in the file. The value 0, no EAP type, comes from leaving the
    // key out.
    if (s.eapType < 1 || s.eapType > 8) r.Fail(n["eap"], "the EAP type is 1 to 8");
  }
  // Has to come after the numbers are read, since the name is made of them: {authentication: 3,
  // encryption: 4} is called "auth 3, enc 4".
  if (!n["name"]) s.name = "auth " + std::to_string(s.authentication) + ", enc " + std::to_string(s.encryption);
  return s;
}

// index is the network's 0-based place in the world's list and is used only to make up a bssid, so
// that networks listed without one still differ.
NetworkSpec ParseNetwork(const YamlReader& r, const YAML::Node& n, std::size_t index) {
  r.CheckMap(n, "a network", {"ssid", "bssid", "band", "channel", "security", "hidden", "type", "kind"});
  NetworkSpec net;
  net.loc = r.Loc(n);
  if (!n["ssid"]) r.Fail(n, "a network needs an ssid");
  net.ssid = r.Str(n["ssid"], "the network's ssid");
  if (net.ssid.size() > 32) r.Fail(n["ssid"], "an SSID has at most 32 characters");
  // Room for 17 characters and the terminating null. The last two bytes are index + 1, high byte
  // first: index 0 gives 02:00:00:00:00:01 and index 255 gives 02:00:00:00:01:00. The leading 02
  // marks a locally administered address.
  char bssid[18];
  std::snprintf(bssid, sizeof bssid, "02:00:00:00:%02X:%02X", static_cast<unsigned>((index + 1) >> 8 & 0xFF),
                static_cast<unsigned>((index + 1) & 0xFF));
  net.bssid = bssid;
  if (n["bssid"]) {
    net.bssid = r.Str(n["bssid"], "the bssid");
    unsigned b[6];
    char tail;
    // The seventh conversion catches anything after the sixth byte: sscanf then returns 7 rather
    // than 6. Too few bytes give less than 6, so only exactly 6 is accepted.
    if (std::sscanf(net.bssid.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) !=
        6) {
      r.Fail(n["bssid"], "a bssid is six hexadecimal bytes separated by colons, such as 00:11:22:33:44:55");
    }
  }
  if (n["band"]) {
    net.band = r.Str(n["band"], "the band");
    // The unit may be left out; 5 becomes 5GHz before the check, so the spec only ever holds the
    // long form.
    if (net.band == "2.4" || net.band == "5" || net.band == "6") net.band += "GHz";
    if (net.band != "2.4GHz" && net.band != "5GHz" && net.band != "6GHz")
      r.Fail(n["band"], "the band is 2.4GHz, 5GHz or 6GHz");
  }
  // The default depends on the band, which is why the band is read first: 2.4GHz keeps the spec's
  // channel 6, the other two bands get 36.
  if (n["channel"])
    net.channel = r.U32(n["channel"], "the channel");
  else if (net.band != "2.4GHz")
    net.channel = 36;
  net.security = n["security"] ? ParseSecurity(r, n["security"]) : ParseSecurity(r, YAML::Node("open"));
  if (n["hidden"]) net.hidden = r.Bool(n["hidden"], "hidden");
  if (n["type"]) net.networkType = r.U32(n["type"], "the network type");
  if (n["kind"]) net.networkKind = r.U32(n["kind"], "the network kind");
  return net;
}

// n may be undefined or null when the scenario has no world; then the defaults alone fill w. The
// order of the sections below is part of the contract: a section that looks up names must stay
// after the one that defines them.
void ParseWorld(const YamlReader& r, const YAML::Node& n, WorldSpec& w) {
  if (n.IsDefined() && !n.IsNull()) {
    r.CheckMap(n, "the world",
               {"adapters", "adapter-list", "os", "networks", "database", "native-store", "users", "sessions",
                "settings", "policies", "registry", "apply", "faults", "certificates", "setting-texts", "firmware",
                "programs", "time-zone", "short-date"});
    w.loc = r.Loc(n);
  }
  // Without a mapping there is nothing to index, and the undefined node returned instead tests as
  // false, so the section counts as left out. A key that is present but has no value is defined,
  // and goes to its parser, not to the default.
  auto section = [&](const char* key) { return n.IsMap() ? n[key] : YAML::Node(YAML::NodeType::Undefined); };

  if (auto s = section("adapters")) {
    r.CheckList(s, "adapters");
    for (const auto& item : s) w.adapters.push_back(ParseAdapter(r, item));
  } else {
    w.adapters.push_back(DefaultAdapter());
  }
  if (auto s = section("adapter-list")) w.adapterList = ParseAdapterList(r, s);
  if (auto s = section("os")) w.os = ParseOsVersion(r, s);
  if (auto s = section("networks")) {
    r.CheckList(s, "networks");
    // The size is taken before the new network is added, so the first one gets index 0.
    for (const auto& item : s) w.networks.push_back(ParseNetwork(r, item, w.networks.size()));
  }
  if (auto s = section("database")) ParseDatabase(r, s, w);
  // Waits for the database, which is read after the adapters. The YAML node is no longer at hand
  // here, so the error uses the location kept in the spec.
  for (const AdapterSpec& a : w.adapters) {
    if (a.currentProfile.empty()) continue;
    bool known = std::any_of(w.profiles.begin(), w.profiles.end(),
                             [&](const ProfileSpec& p) { return p.name == a.currentProfile; });
    if (!known) r.FailAt(a.loc, "the adapter's current-profile " + Quote(a.currentProfile) + " is not in the database");
  }
  if (auto s = section("native-store")) {
    r.CheckList(s, "native-store");
    for (const auto& item : s) w.nativeStore.push_back(ParseNativeProfile(r, item));
  }
  if (auto s = section("users")) {
    r.CheckList(s, "users");
    for (const auto& item : s) {
      UserSpec u;
      u.loc = r.Loc(item);
      // A plain name leaves the domain empty, which makes the user a local account of the machine.
      if (item.IsScalar()) {
        u.name = r.Str(item, "a user name");
      } else {
        r.CheckMap(item, "a user", {"name", "domain"});
        if (!item["name"]) r.Fail(item, "a user needs a name");
        u.name = r.Str(item["name"], "the user's name");
        if (item["domain"]) u.domain = r.Str(item["domain"], "the user's domain");
      }
      w.users.push_back(u);
    }
  } else {
    w.users = DefaultUsers();
  }
  if (auto s = section("sessions")) {
    r.CheckList(s, "sessions");
    for (const auto& item : s) {
      SessionSpec sess = ParseSession(r, item);
      // The users are complete by now, whether from the file or by default. A session without a
      // user needs no lookup.
      bool known = sess.user.empty() ||
                   std::any_of(w.users.begin(), w.users.end(), [&](const UserSpec& u) { return u.name == sess.user; });
      if (!known) r.Fail(item["user"], "no user " + Quote(sess.user) + " among the world's users");
      w.sessions.push_back(sess);
    }
  } else {
    w.sessions = DefaultSessions();
    // The default session belongs to alice, who may not be among the users the file gives. With
    // users: [bob] session 1 becomes bob's, active and with a shell; with an empty list it gets
    // state 1 and no shell, as ParseSession would set it.
    if (section("users")) {
      // The default console session belongs to the first user the scenario names.
      w.sessions[0].user = w.users.empty() ? "" : w.users[0].name;
      w.sessions[0].state = w.users.empty() ? 1 : 0;
      w.sessions[0].shell = !w.users.empty();
    }
  }
  // Settings and policies have no default here: without their sections both maps stay empty.
  if (auto s = section("settings")) ParseNumbered(r, s, "setting", w.settings);
  if (auto s = section("policies")) ParseNumbered(r, s, "policy", w.policies);
  if (auto s = section("registry")) {
    ParseRegistry(r, s, w);
  } else {
    // Used only when there is no registry section. A scenario that brings its own seeds starts
    // from those alone, not on top of the built-in one.
    w.registry.push_back(DefaultRegistrySeed());
  }
  if (auto s = section("apply")) {
    r.CheckList(s, "apply");
    for (const auto& item : s) w.apply.push_back(ParseApplyRule(r, item, w));
  }
  if (auto s = section("faults")) {
    r.CheckList(s, "faults");
    for (const auto& item : s) w.faults.push_back(ParseFaultPlan(r, item));
  }
  if (auto s = section("certificates")) ParseCertificates(r, s, w);
  if (auto s = section("setting-texts")) ParseSettingTexts(r, s, w);
  if (auto s = section("firmware")) w.firmware = ParseFirmware(r, s);
  if (auto s = section("programs")) ParsePrograms(r, s, w);
  if (auto s = section("time-zone")) w.timeZone = ParseTimeZone(r, s);
  if (auto s = section("short-date")) w.shortDate = ParseShortDate(r, s);
  // Stands at the end because the certificates are read long after the profiles that name them. An
  // empty id means that the profile carries no certificate.
  for (const ProfileSpec& p : w.profiles) {
    bool known = p.certificate.empty() || std::any_of(w.certificates.begin(), w.certificates.end(),
                                                      [&](const CertificateSpec& c) { return c.id == p.certificate; });
    if (!known)
      r.FailAt(p.loc, "the profile's certificate " + Quote(p.certificate) + " is not among the world's certificates");
  }
}

// The default values are the initialisers of AdapterSpec. Changing one there changes both the
// adapter of a world that lists none and the keys a listed adapter leaves out.
AdapterSpec DefaultAdapter() { return AdapterSpec{}; }

// Numbers only, without values; ParseWorld does not add them to the world's settings.
const std::vector<std::uint32_t>& DefaultSettingIds() {
  static const std::vector<std::uint32_t> ids = {201, 208, 209, 210};
  return ids;
}

const std::vector<std::uint32_t>& DefaultPolicyIds() {
  static const std::vector<std::uint32_t> ids = {416, 447, 480};
  return ids;
}

// The name has to stay the same as in DefaultSessions. ParseWorld checks only sessions from the
// file against the users, so a difference would not be noticed there.
std::vector<UserSpec> DefaultUsers() { return {UserSpec{"alice", "VARNEL", {}}}; }

std::vector<SessionSpec> DefaultSessions() {
  SessionSpec s;
  s.id = 1;
  s.user = "alice";
  s.state = 0;
  return {s};
}

// If no file of that name is built in, the seed has no text and no error is raised here. The
// origin says built in, so that a message does not send the user looking for the file on disk.
RegistrySeed DefaultRegistrySeed() {
  RegistrySeed seed;
  seed.text = std::string(BuiltinFile("default-world.reg").value_or(""));
  seed.origin = "default-world.reg (built in)";
  return seed;
}

// Serves both as the types of profiles and as the kinds of the preferred lists, which share their
// numbers. sso and single-sign-on are two spellings of one kind.
const std::vector<std::pair<std::string, std::uint32_t>>& ProfileTypeNames() {
  static const std::vector<std::pair<std::string, std::uint32_t>> names = {{"user", kTypeUser},
                                                                           {"sso", kTypeSso},
                                                                           {"single-sign-on", kTypeSso},
                                                                           {"group-policy", kTypeGroupPolicy},
                                                                           {"it", kTypeIt}};
  return names;
}

// Builds the whole scenario or throws; a half-filled one is never returned. The duration and the
// world come before the timeline, because each action is checked against both.
Scenario ParseScenario(const std::string& text, const std::string& fileName, const FileSource& files) {
  YamlReader r(fileName, text, files);
  YAML::Node root = LoadDocument(text, fileName);
  if (!root.IsDefined() || root.IsNull()) throw ScenarioError(SourceLoc{fileName, 1, 1}, "the file is empty");
  r.CheckMap(root, "the scenario",
             {"name", "description", "duration", "backends", "world", "timeline", "expect", "durable", "verifier"});

  Scenario sc;
  sc.file = fileName;
  // An unnamed scenario is called after its file: tests/roam.yaml gives roam.
  sc.name = root["name"] ? r.Str(root["name"], "name") : std::filesystem::path(fileName).stem().string();
  if (root["description"]) sc.description = r.Str(root["description"], "description");
  if (root["duration"]) sc.duration = r.Duration(root["duration"], "duration");
  if (root["backends"]) {
    sc.backends = ParseBackends(r, root["backends"]);
    sc.backendsLoc = r.Loc(root["backends"]);
  }
  ParseWorld(r, root["world"], sc.world);

  if (root["timeline"]) {
    r.CheckList(root["timeline"], "timeline");
    for (const auto& item : root["timeline"]) {
      Action a = ParseAction(r, item, sc.world);
      // The end itself still counts: with the default duration an action at 120000 ms is accepted
      // and one at 120001 ms is not.
      if (a.at > sc.duration) {
        r.Fail(item["at"], "this happens at " + std::to_string(a.at) + " ms, after the scenario's duration of " +
                               std::to_string(sc.duration) + " ms");
      }
      // Catches repeats that start in time but run over. An entry at 100000 ms, every 10000 ms, 4
      // times, would last happen at 130000 ms and fails for a duration of 120000; 3 times ends at
      // 120000 and passes. One that repeats until the end reports its first time here, so it
      // passes.
      if (a.LastAt() > sc.duration) {
        r.Fail(item["times"], "its last repeat happens at " + std::to_string(a.LastAt()) +
                                  " ms, after the scenario's duration of " + std::to_string(sc.duration) + " ms");
      }
      sc.timeline.push_back(std::move(a));
    }
    // The sort must be stable: entries with the same time and order compare as equal, and only a
    // stable sort keeps them in file order. A negative order puts an entry before the ones at the
    // same time that give none.
    std::stable_sort(sc.timeline.begin(), sc.timeline.end(), [](const Action& a, const Action& b) {
      return a.at < b.at || (a.at == b.at && a.order < b.order);
    });
    // One VE7Run anywhere on the timeline is enough, whatever its time.
    for (const Action& a : sc.timeline) {
      const auto* c = std::get_if<ExportCall>(&a.body);
      if (c == nullptr || c->name != "VE7Run") continue;
      sc.runInTimeline = true;
    }
  }
  if (root["expect"]) {
    r.CheckList(root["expect"], "expect");
    for (const auto& item : root["expect"]) sc.expectations.push_back(ParseExpectation(r, item, false));
  }
  if (root["durable"]) {
    r.CheckList(root["durable"], "durable");
    for (const auto& item : root["durable"]) {
      Expectation e = ParseExpectation(r, item, false);
      // Looks only at the outermost kind, so an in-order group is refused even when all its steps
      // are about stored values.
      const bool stored = std::holds_alternative<RegistryMatch>(e.body) || std::holds_alternative<StoreMatch>(e.body) ||
                          std::holds_alternative<RegistryRecordMatch>(e.body);
      if (!stored) r.Fail(item, "a durable expectation is on what is stored: registry, registry-record or store");
      sc.durable.push_back(std::move(e));
    }
  }
  if (root["verifier"]) {
    r.CheckList(root["verifier"], "verifier");
    for (const auto& item : root["verifier"]) {
      std::string report = r.Str(item, "a verifier report");
      // Reports are recognised by a part of their text, and an empty part is contained in every
      // text, so it would cover any report at all.
      if (report.empty()) r.Fail(item, "a verifier report is named by a part of its text, not by an empty one");
      sc.verifierReports.push_back({std::move(report), r.Loc(item)});
    }
  }
  return sc;
}

Scenario LoadScenarioFile(const std::string& path) {
  std::error_code ec;
  // Asked first, because opening a folder as a stream can succeed on some systems and would then
  // look like an empty scenario. The error_code form does not throw; if the path cannot be
  // examined, the open below reports it.
  if (std::filesystem::is_directory(path, ec))
    throw ScenarioError(SourceLoc{path, 0, 0}, "this is a folder, not a scenario file");
  // Binary mode hands the bytes to the parser unchanged, line ends included.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Saved before the message is built, since the string work may change errno. Streams need not
    // set it, hence the plain text for 0.
    const int error = errno;
    throw ScenarioError(SourceLoc{path, 0, 0}, std::string("cannot read the scenario file: ") +
                                                   (error != 0 ? std::strerror(error) : "it cannot be opened"));
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ParseScenario(ss.str(), path);
}

// Each piece becomes an entry of its own, in file order and neither merged nor sorted. Serves the
// suite's profiles and the native ones alike.
RecordBytes ParseRecordBytes(const YamlReader& r, const YAML::Node& n) {
  constexpr std::size_t kRecordSize = 3660;
  if (!n.IsMap()) r.Fail(n, "raw maps record offsets to bytes, such as {656: \"41 42\"}");
  RecordBytes out;
  for (auto it = n.begin(); it != n.end(); ++it) {
    const std::size_t offset = r.U32(it->first, "a record offset");
    YAML::Node v = it->second;  // the iterator's value is a temporary
    std::vector<std::uint8_t> bytes;
    if (v.IsMap()) {
      r.CheckMap(v, "record bytes", {"text", "u32"});
      if (v["text"]) {
        const std::string t = r.Str(v["text"], "the text");
        // The characters alone, without a terminating null; a text that needs one after it has to
        // get it from another entry.
        bytes.assign(t.begin(), t.end());
      } else if (v["u32"]) {
        const std::uint32_t w = r.U32(v["u32"], "the 32-bit value");
        // Lowest byte first, as the record holds its numbers: 0x01020304 becomes 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
      } else {
        r.Fail(v, "record bytes are hexadecimal bytes, {text: ...} or {u32: ...}");
      }
    } else {
      bytes = r.Hex(v, "record bytes");
    }
    // The offset is tested first, so the subtraction cannot wrap below zero. A u32 at 3656 just
    // fits, with 4 bytes left; at 3657 only 3 are left and it is refused.
    if (offset >= kRecordSize || bytes.size() > kRecordSize - offset) {
      r.Fail(it->first, "these bytes do not fit in the 3660-byte record at offset " + std::to_string(offset));
    }
    out.emplace_back(offset, std::move(bytes));
  }
  return out;
}

// Returns true for the word marker and leaves bytes as they were; anything else must be
// hexadecimal, is stored in bytes and returns false.
bool ParseCustomData(const YamlReader& r, const YAML::Node& n, std::vector<std::uint8_t>& bytes) {
  if (n.IsScalar() && n.Scalar() == "marker") return true;
  bytes = r.Hex(n, "custom-data");
  return false;
}

}  // namespace zsim
