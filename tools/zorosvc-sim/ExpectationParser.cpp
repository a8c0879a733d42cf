// The expect section: what must be seen (or must not be) once the scenario has run.
#include <algorithm>

#include <cstdio>

#include "ParserParts.h"

namespace zsim {

namespace {

// Reads one entry of the expect section into an Expectation and turns an Expectation back into a
// line of text. ParseExpectation finds the one key that gives the kind, refuses keys of other
// kinds, fills the matching struct into e.body, and then reads the counts and time window that the
// kinds share. It calls itself for the steps of an in-order list. Describe joins DescribeBody and
// Window, which lean on the combinations the parser lets through.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Each kind needs its own branch in ParseExpectation. The final else there takes whatever is left
// as in-order, so a kind added only to this list would end up being read as one.
constexpr const char* kKinds[] = {"trace",  "trace-contains", "trace-event", "call",           "registry",
                                  "export", "event",          "stdout",      "debug",          "registry-write",
                                  "object", "in-order",       "store",       "registry-record"};

// rfind with position 0 can only match at the start, which makes it a prefix test. The case
// counts: "HKLM\\Software" passes, "hklm\\Software" does not.
bool HasHive(const std::string& key) {
  return key.rfind("HKLM\\", 0) == 0 || key.rfind("HKU\\", 0) == 0 || key.rfind("HKCU\\", 0) == 0 ||
         key.rfind("HKEY_", 0) == 0;
}

// A readable value for comparing call arguments: texts as written, numbers as the file wrote them.
std::string ArgText(const YamlReader& r, const YAML::Node& n, const std::string& what) {
  // Lists, mappings and "~" are not scalars and are refused. Since the text is kept unconverted,
  // 0x10 and 16 stay different values.
  if (!n.IsScalar()) r.Fail(n, what + " must be a single value");
  return n.Scalar();
}

}  // namespace

// The checks run from the general to the particular: known keys, exactly one kind, keys that fit
// the kind, the kind's own fields, then the shared fields and their conflicts. inOrderStep is true
// only for the recursive call on a step of an in-order list.
Expectation ParseExpectation(const YamlReader& r, const YAML::Node& n, bool inOrderStep) {
  // This list covers the keys of all kinds together. A new key that belongs to some kinds only
  // needs an only() line below as well, or it would be accepted and ignored on the others.
  r.CheckMap(n, "an expectation",
             {"trace",  "trace-contains", "level",          "thread",  "trace-event", "id",          "type",
              "call",   "library",        "args",           "result",  "registry",    "value",       "dword",
              "string", "bytes",          "missing",        "export",  "status",      "event",       "op",
              "stdout", "debug",          "registry-write", "object",  "access",      "in-order",    "absent",
              "count",  "times",          "at-most",        "after",   "before",      "at",          "between",
              "as",     "store",          "profiles",       "profile", "raw",         "custom-data", "registry-record",
              "where",  "values",         "backends"});
  Expectation e;
  e.loc = r.Loc(n);
  std::vector<std::string> present;
  // Kinds are collected in the order of kKinds, not of the file, so the message about two kinds
  // may name them in another order than they were written.
  for (const char* k : kKinds) {
    if (n[k]) present.emplace_back(k);
  }
  if (present.empty()) {
    r.Fail(n,
           "an expectation needs one of: trace, trace-contains, trace-event, call, registry, export, event, "
           "stdout, debug, registry-write, object, in-order, store, registry-record");
  }
  if (present.size() > 1) {
    r.Fail(r.KeyNode(n, present[1]),
           "an expectation checks one thing; it has both " + Quote(present[0]) + " and " + Quote(present[1]));
  }
  // Both checks above must come first: present[0] exists only if the list is not empty, and it
  // settles the kind only if there is no second one.
  const std::string kind = present[0];
  const bool isTrace = kind == "trace" || kind == "trace-contains";
  // Refuses a key that is present while the kind is not among its owners. Keys without an only()
  // line, such as count, after or backends, are open to all kinds here and are judged at the end
  // of the function.
  auto only = [&](const char* key, std::initializer_list<const char*> owners) {
    if (!n[key]) return;
    bool ok = std::any_of(owners.begin(), owners.end(), [&](const char* o) { return kind == o; });
    if (!ok) r.Fail(r.KeyNode(n, key), Quote(key) + " does not belong to a " + kind + " expectation");
  };
  only("level", {"trace", "trace-contains"});
  only("thread", {"trace", "trace-contains", "call", "stdout", "debug"});
  only("id", {"trace-event"});
  only("type", {"trace-event", "object", "store"});
  only("access", {"object"});
  only("library", {"call"});
  only("args", {"call"});
  only("result", {"call", "export"});
  only("value", {"registry", "registry-write"});
  only("dword", {"registry", "registry-write"});
  only("string", {"registry", "registry-write"});
  only("bytes", {"registry"});
  only("missing", {"registry", "store"});
  only("as", {"call"});
  only("where", {"registry-record"});
  only("values", {"registry-record"});
  only("profiles", {"store"});
  only("profile", {"store"});
  only("raw", {"store"});
  only("custom-data", {"store"});
  only("status", {"export"});
  only("op", {"event"});

  if (isTrace) {
    // One of the two fields is filled and the other stays empty: text for trace, contains for
    // trace-contains. DescribeBody tells them apart by whether text is empty.
    TraceMatch t;
    (kind == "trace" ? t.text : t.contains) = r.Str(n[kind], "the trace text");
    if (n["level"]) {
      t.level = r.U32(n["level"], "the trace level");
      if (*t.level < 53 || *t.level > 55) r.Fail(n["level"], "a trace level is 53, 54 or 55");
    }
    if (n["thread"]) t.thread = r.Str(n["thread"], "the thread");
    e.body = t;
  } else if (kind == "trace-event") {
    TraceEventMatch t;
    t.text = r.Str(n["trace-event"], "the trace event's text");
    if (n["id"]) t.eventId = r.U32(n["id"], "the event id");
    if (n["type"]) t.type = r.U32(n["type"], "the event type");
    e.body = t;
  } else if (kind == "call") {
    CallMatch c;
    c.function = r.Str(n["call"], "the called function");
    if (n["library"]) {
      c.library = r.Str(n["library"], "the library");
      if (c.library != "KestoApi" && c.library != "Quormalib" && c.library != "Lumbrix") {
        r.Fail(n["library"], "the library is KestoApi, Quormalib or Lumbrix");
      }
    }
    if (n["args"]) {
      if (!n["args"].IsMap()) r.Fail(n["args"], "args must map argument names to values");
      for (auto it = n["args"].begin(); it != n["args"].end(); ++it) {
        const std::string name = r.Str(it->first, "an argument name");
        // An argument takes either a plain value, compared as text, or a mapping that picks out
        // bytes.
        if (it->second.IsMap()) {
          // Bytes at offsets of an argument logged as hexadecimal bytes.
          const YAML::Node spec = it->second;
          r.CheckMap(spec, "the bytes of argument '" + name + "'", {"bytes-at"});
          if (!spec["bytes-at"] || !spec["bytes-at"].IsMap() || spec["bytes-at"].size() == 0) {
            r.Fail(spec, "bytes-at maps offsets to hexadecimal bytes ({0: \"01 00 00 00\"})");
          }
          // Each offset becomes an entry of its own under the same argument name. For buf:
          // {bytes-at: {0: "01 00", 8: "ff"}} that makes two entries for buf, one at offset 0 with
          // two bytes and one at offset 8 with one.
          for (auto b = spec["bytes-at"].begin(); b != spec["bytes-at"].end(); ++b) {
            CallMatch::ArgBytes ab;
            ab.name = name;
            ab.offset = r.U32(b->first, "an offset");
            ab.bytes = r.Hex(b->second, "the bytes at that offset");
            if (ab.bytes.empty()) r.Fail(b->second, "give at least one byte");
            c.argBytes.push_back(std::move(ab));
          }
          // Without this the mapping would reach ArgText below, which refuses anything but a
          // single value.
          continue;
        }
        c.args.emplace_back(name, ArgText(r, it->second, "an argument value"));
      }
    }
    if (n["result"]) c.result = ArgText(r, n["result"], "the result");
    if (n["thread"]) c.thread = r.Str(n["thread"], "the thread");
    if (n["as"]) c.identity = r.Str(n["as"], "who made the call (service or a user)");
    e.body = c;
  } else if (kind == "store") {
    StoreMatch m;
    m.store = r.Str(n["store"], "the store");
    if (m.store != "suite" && m.store != "native") r.Fail(n["store"], "the store is suite or native");
    if (n["profiles"]) {
      r.CheckList(n["profiles"], "profiles");
      std::vector<std::string> names;
      for (const auto& item : n["profiles"]) names.push_back(r.Str(item, "a profile name"));
      // Assigned whenever the key is present, so that the check below can tell a list from no list
      // at all.
      m.profiles = names;
    }
    if (n["profile"]) m.profile = r.Str(n["profile"], "the profile's name");
    // The two sides are equal when both forms are given or when neither is, and both cases are
    // errors. An empty profile name counts as not given.
    if (m.profiles.has_value() == !m.profile.empty()) {
      r.Fail(n, "a store expectation names either the profiles it holds (profiles:) or one profile (profile:)");
    }
    // This looks at whether the keys are present, not at their values, so even missing: false is
    // refused next to a list.
    if (m.profiles && (n["type"] || n["missing"] || n["raw"] || n["custom-data"])) {
      r.Fail(n, "type, missing, raw and custom-data belong to one profile (profile:)");
    }
    if (n["type"]) m.type = r.Named(n["type"], "profile type", ProfileTypeNames(), true);
    if (n["missing"]) m.missing = r.Bool(n["missing"], "missing");
    if (n["raw"]) m.raw = ParseRecordBytes(r, n["raw"]);
    if (n["custom-data"]) {
      std::vector<std::uint8_t> bytes;
      // Two results come back: the bytes through the last argument, and as return value whether
      // they are the suite marker, which DescribeBody uses for its wording.
      m.suiteMarker = ParseCustomData(r, n["custom-data"], bytes);
      m.customData = bytes;
    }
    // Here the value of missing decides, so missing: false may stand beside raw or custom-data.
    // The type is not part of the conflict.
    if (m.missing && (!m.raw.empty() || m.customData)) r.Fail(n, "a missing profile has no bytes to check");
    e.body = m;
  } else if (kind == "registry") {
    RegistryMatch m;
    m.key = r.Str(n["registry"], "the registry key");
    if (!HasHive(m.key)) {
      r.Fail(n["registry"], "a registry key starts with its hive (HKLM\\, HKU\\, HKCU\\ or HKEY_...): " + Quote(m.key));
    }
    if (n["value"]) m.value = r.Str(n["value"], "the value name");
    if (n["dword"]) m.dword = r.U32(n["dword"], "the DWORD");
    if (n["string"]) m.text = r.Str(n["string"], "the string");
    if (n["bytes"]) m.bytes = r.Str(n["bytes"], "the bytes");
    if (n["missing"]) m.missing = r.Bool(n["missing"], "missing");
    // Counts what the value is checked against. dword: 0 counts because the optional is set, while
    // missing: false does not count.
    int given = (m.dword ? 1 : 0) + (m.text ? 1 : 0) + (m.bytes ? 1 : 0) + (m.missing ? 1 : 0);
    if (given > 1) r.Fail(n, "a registry expectation gives one of dword, string, bytes or missing");
    // A bare key gets the message that asks for a value name as well; a key with value: but
    // nothing to compare gets the shorter one below.
    if (given == 0 && !n["value"])
      r.Fail(n, "a registry expectation needs a value name with dword:, string: or bytes:, or missing: true");
    if (given == 0) r.Fail(n, "say what the value must hold: dword:, string:, bytes:, or missing: true");
    e.body = m;
  } else if (kind == "export") {
    ExportMatch m;
    m.name = r.Str(n["export"], "the export's name");
    if (m.name.rfind("VE7", 0) != 0) r.Fail(n["export"], "an export's name starts with VE7: " + Quote(m.name));
    if (n["result"]) m.result = r.Int(n["result"], "the export's result");
    if (n["status"]) m.status = r.U32(n["status"], "the export's status");
    e.body = m;
  } else if (kind == "event") {
    EventMatch m;
    m.name = r.Str(n["event"], "the event's name");
    // Without op the field stays empty, which DescribeBody words as "signalled".
    if (n["op"]) {
      m.op = r.Str(n["op"], "op");
      if (m.op != "set" && m.op != "pulse" && m.op != "reset") r.Fail(n["op"], "op is set, pulse or reset");
    }
    e.body = m;
  } else if (kind == "stdout" || kind == "debug") {
    OutputMatch m;
    m.debug = kind == "debug";
    m.text = r.Str(n[kind], kind == "debug" ? "the debug text" : "the output line");
    if (n["thread"]) m.thread = r.Str(n["thread"], "the thread");
    e.body = m;
  } else if (kind == "registry-write") {
    RegistryWriteMatch m;
    m.key = r.Str(n[kind], "the registry key");
    if (!HasHive(m.key)) {
      r.Fail(n[kind], "a registry key starts with its hive (HKLM\\, HKU\\, HKCU\\ or HKEY_...): " + Quote(m.key));
    }
    // The key itself must be present, because an empty name is a legal answer: it stands for the
    // default value. Testing m.value for emptiness could not tell the two apart.
    if (!n["value"])
      r.Fail(n, "a registry-write expectation names the value written (value: NAME, or \"\" for the default)");
    m.value = r.Str(n["value"], "the value name");
    if (n["dword"]) m.dword = r.U32(n["dword"], "the DWORD");
    if (n["string"]) m.text = r.Str(n["string"], "the string");
    // Giving neither is accepted; the expectation then names only the key and the value written.
    if (m.dword && m.text) r.Fail(n, "a registry write gives dword: or string:, not both");
    e.body = m;
  } else if (kind == "object") {
    ObjectMatch m;
    m.name = r.Str(n[kind], "the object's name");
    if (m.name.rfind("Global\\", 0) != 0 && m.name.rfind("Local\\", 0) != 0) {
      r.Fail(n[kind], "a named object's name starts with Global\\ or Local\\: " + Quote(m.name));
    }
    if (n["type"]) {
      m.type = r.Str(n["type"], "the object's type");
      if (m.type != "event" && m.type != "timer") {
        r.Fail(n["type"], "a named object's type is event or timer");
      }
    }
    // An empty access list is kept apart from an absent one: DescribeBody prints the first as
    // default security and says nothing about the second.
    if (n["access"]) m.access = r.Str(n["access"], "the access list");
    e.body = m;
  } else if (kind == "registry-record") {
    RegistryRecordMatch m;
    m.key = r.Str(n[kind], "the registry key");
    if (!HasHive(m.key))
      r.Fail(n[kind], "a registry key starts with its hive (HKLM\\, HKU\\, HKCU\\ or HKEY_...): " + Quote(m.key));
    // Shared by where: and values:. An absent key leaves the output list empty, and values are
    // kept as the file wrote them, as for call arguments.
    auto pairs = [&](const char* key, std::vector<std::pair<std::string, std::string>>& out) {
      if (!n[key]) return;
      if (!n[key].IsMap()) r.Fail(n[key], std::string(key) + ": is a mapping of value names to values");
      for (const auto& item : n[key]) {
        out.emplace_back(item.first.Scalar(),
                         ArgText(r, item.second, std::string("the value of ") + item.first.Scalar()));
      }
    };
    pairs("where", m.where);
    pairs("values", m.values);
    // Either list alone is enough; only both being empty is an error.
    if (m.where.empty() && m.values.empty())
      r.Fail(n, "a registry-record expectation names the record by where: and what it holds by values:");
    e.body = std::move(m);
  } else {
    if (inOrderStep) r.Fail(n["in-order"], "in-order lists cannot be nested");
    InOrder o;
    r.CheckList(n["in-order"], "in-order");
    if (n["in-order"].size() < 2) r.Fail(n["in-order"], "in-order needs at least two steps");
    for (const auto& step : n["in-order"]) {
      // Passing true makes a list inside a list fail, so the recursion ends after one level. Each
      // step goes through all the checks of a full expectation and may bring its own time window.
      Expectation s = ParseExpectation(r, step, true);
      // The order of steps needs a moment for each of them. The three kinds refused here describe
      // a state found at the end, not something that happens at a time.
      if (std::holds_alternative<RegistryMatch>(s.body))
        r.Fail(step, "a registry value has no time; it cannot be an in-order step");
      if (std::holds_alternative<StoreMatch>(s.body))
        r.Fail(step, "a store's contents have no time; they cannot be an in-order step");
      if (std::holds_alternative<RegistryRecordMatch>(s.body))
        r.Fail(step, "a registry record has no time; it cannot be an in-order step");
      if (s.absent || s.count || s.atMost) r.Fail(step, "an in-order step cannot be absent or counted");
      o.steps.push_back(std::move(s));
    }
    e.body = std::move(o);
  }

  // A step with backends: is left out of its list on the others.
  if (n["backends"]) e.backends = ParseBackends(r, n["backends"]);
  if (n["absent"]) e.absent = r.Bool(n["absent"], "absent");
  // Both keys write e.count, so without this check times would silently replace count.
  if (n["count"] && n["times"]) r.Fail(r.KeyNode(n, "times"), "count and times say the same; give one");
  if (n["count"]) e.count = r.U32(n["count"], "count");
  if (n["times"]) e.count = r.U32(n["times"], "times");
  if (n["at-most"]) e.atMost = r.U32(n["at-most"], "at-most");
  // after and before form one window together and count once. at: with after: makes two and is
  // refused, as the later assignment would overwrite the earlier one.
  const int windows = (n["at"] ? 1 : 0) + (n["between"] ? 1 : 0) + (n["after"] || n["before"] ? 1 : 0);
  if (windows > 1) r.Fail(n, "a time window is given once: at:, between: [from, to], or after:/before:");
  if (n["after"]) e.after = r.Duration(n["after"], "after");
  if (n["before"]) e.before = r.Duration(n["before"], "before");
  // A single moment is stored as a window whose two ends are equal; Window recognises it by that.
  if (n["at"]) e.after = e.before = r.Duration(n["at"], "at");
  if (n["between"]) {
    const YAML::Node b = n["between"];
    if (!b.IsSequence() || b.size() != 2) r.Fail(b, "between is a list of two times: [from, to]");
    e.after = r.Duration(b[0], "the window's start");
    e.before = r.Duration(b[1], "the window's end");
    // Checked here as well as further down so that the message points at the list. Equal ends are
    // allowed.
    if (*e.after > *e.before) r.Fail(b, "between's end comes earlier than its start");
  }
  // absent: false is the same as leaving the key out, so it may stand beside a count.
  if (e.absent && (e.count || e.atMost)) {
    r.Fail(r.KeyNode(n, "absent"), "an expectation is either absent or counted, not both");
  }
  if (e.count && e.atMost) r.Fail(r.KeyNode(n, "at-most"), "an expectation gives an exact count or at-most, not both");
  if (e.after && e.before && *e.after > *e.before) r.Fail(r.KeyNode(n, "before"), "before comes earlier than after");
  // Registry records are left out on purpose: they may be absent or counted, and only a time
  // window is refused for them, in the last check of this function.
  bool timeless = std::holds_alternative<RegistryMatch>(e.body) || std::holds_alternative<StoreMatch>(e.body);
  if (timeless && (e.absent || e.count || e.atMost || e.after || e.before)) {
    r.Fail(n, std::string("a ") + (std::holds_alternative<StoreMatch>(e.body) ? "store" : "registry") +
                  " expectation is checked at the end; use missing: true instead of absent, and no count or times");
  }
  // A time window on the list as a whole is still accepted.
  if (std::holds_alternative<InOrder>(e.body) && (e.absent || e.count || e.atMost)) {
    r.Fail(n, "an in-order list cannot be absent or counted");
  }
  if (std::holds_alternative<RegistryRecordMatch>(e.body) && (e.after || e.before)) {
    r.Fail(n, "a registry record is checked at the end; it has no time window");
  }
  return e;
}

namespace {

// Gives the window as a suffix with its own leading space, or nothing if there is none.
std::string Window(const Expectation& e) {
  auto secs = [](Ms ms) {
    char buf[32];
    // Milliseconds become seconds with three decimals: 1500 prints as 1.500s.
    std::snprintf(buf, sizeof buf, "%.3fs", static_cast<double>(ms) / 1000.0);
    return std::string(buf);
  };
  // The equal case has to come before the general one, or a single moment would print as a range
  // from itself to itself. Bounds written as after: and before: with the same time also print as
  // "at".
  if (e.after && e.before && *e.after == *e.before) return " at " + secs(*e.after);
  if (e.after && e.before) return " between " + secs(*e.after) + " and " + secs(*e.before);
  if (e.after) return " after " + secs(*e.after);
  if (e.before) return " before " + secs(*e.before);
  return "";
}

// Each alternative of the body has an overload in the visitor. std::visit must be able to call it
// for every alternative, so a new kind needs one too before this compiles.
std::string DescribeBody(const ExpectBody& body) {
  struct Visitor {
    std::string operator()(const TraceMatch& t) const {
      std::string s = "trace";
      if (t.level) s += " " + std::to_string(*t.level);
      s += t.text.empty() ? " containing \"" + t.contains + "\"" : " \"" + t.text + "\"";
      if (!t.thread.empty()) s += " on " + t.thread;
      return s;
    }
    std::string operator()(const TraceEventMatch& t) const {
      std::string s = "trace event";
      if (t.eventId) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " 0x%X", *t.eventId);
        s += buf;
      }
      return s + " \"" + t.text + "\"";
    }
    std::string operator()(const CallMatch& c) const {
      std::string s = "call " + (c.library.empty() ? "" : c.library + ".") + c.function + "(";
      // Plain arguments come first and byte checks after them, whatever their order in the file. A
      // call may read: call KestoApi.Name(a=1, buf@8=01 ff) = 0 on T as service.
      for (std::size_t i = 0; i < c.args.size(); ++i) s += (i ? ", " : "") + c.args[i].first + "=" + c.args[i].second;
      for (std::size_t i = 0; i < c.argBytes.size(); ++i) {
        // The separator is also needed before the first byte check if plain arguments were
        // printed.
        s += (i || !c.args.empty() ? ", " : "") + c.argBytes[i].name + "@" + std::to_string(c.argBytes[i].offset) + "=";
        // Room for a space, two hexadecimal digits and the closing null, which is the longest
        // piece written per byte.
        char pair[4];
        for (std::size_t b = 0; b < c.argBytes[i].bytes.size(); ++b) {
          std::snprintf(pair, sizeof pair, b ? " %02x" : "%02x", c.argBytes[i].bytes[b]);
          s += pair;
        }
      }
      s += ")";
      if (c.result) s += " = " + *c.result;
      if (!c.thread.empty()) s += " on " + c.thread;
      if (!c.identity.empty()) s += " as " + c.identity;
      return s;
    }
    std::string operator()(const StoreMatch& m) const {
      std::string s = m.store + " store";
      // Returning here drops nothing, since the parser refuses type, missing, raw and custom-data
      // beside a list.
      if (m.profiles) {
        std::string names;
        for (const auto& p : *m.profiles) names += (names.empty() ? "" : ", ") + p;
        return s + " holds [" + names + "]";
      }
      s += " profile " + m.profile;
      if (m.type) s += " of type " + std::to_string(*m.type);
      // The type is already in the text at this point, because a missing profile may name one.
      // Bytes can't be set together with missing.
      if (m.missing) return s + " missing";
      if (!m.raw.empty()) s += " with " + std::to_string(m.raw.size()) + " byte ranges";
      // The marker flag means something only when custom data was given, so the optional is tested
      // first.
      if (m.customData) s += m.suiteMarker ? " tagged with the suite marker" : " with its custom data";
      return s;
    }
    std::string operator()(const RegistryMatch& m) const {
      std::string s = "registry " + m.key + (m.value.empty() ? "" : " " + m.value);
      if (m.missing) return s + " missing";
      if (m.dword) {
        char buf[24];
        std::snprintf(buf, sizeof buf, " = dword:%08x", *m.dword);
        return s + buf;
      }
      if (m.bytes) return s + " = bytes \"" + *m.bytes + "\"";
      // The parser lets exactly one of missing, dword, bytes and string through, so what remains
      // here is the string. value_or covers an expectation that was built without any of them.
      return s + " = \"" + m.text.value_or("") + "\"";
    }
    std::string operator()(const ExportMatch& m) const {
      std::string s = "export " + m.name;
      // The result may be negative and prints in decimal; the status is unsigned and prints in
      // hexadecimal.
      if (m.result) s += " returns " + std::to_string(*m.result);
      if (m.status) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " with status 0x%X", *m.status);
        s += buf;
      }
      return s;
    }
    std::string operator()(const EventMatch& m) const {
      return "event " + m.name + (m.op.empty() ? " signalled" : " " + m.op);
    }
    std::string operator()(const OutputMatch& m) const {
      return std::string(m.debug ? "debug" : "stdout") + " \"" + m.text + "\"" +
             (m.thread.empty() ? "" : " on " + m.thread);
    }
    std::string operator()(const RegistryWriteMatch& m) const {
      // "@" stands for the default value, whose empty name would otherwise be invisible in the
      // line.
      std::string s = "registry write " + m.key + " " + (m.value.empty() ? "@" : m.value);
      if (m.dword) {
        char buf[24];
        std::snprintf(buf, sizeof buf, " = dword:%08x", *m.dword);
        s += buf;
      }
      if (m.text) s += " = \"" + *m.text + "\"";
      return s;
    }
    std::string operator()(const ObjectMatch& m) const {
      std::string s = "object " + m.name;
      if (!m.type.empty()) s += " (" + m.type + ")";
      if (m.access) s += m.access->empty() ? " with default security" : " with access " + *m.access;
      return s;
    }
    std::string operator()(const InOrder& o) const { return "in order: " + std::to_string(o.steps.size()) + " steps"; }
    std::string operator()(const RegistryRecordMatch& m) const {
      auto list = [](const std::vector<std::pair<std::string, std::string>>& pairs) {
        std::string t;
        for (const auto& [name, value] : pairs) t += (t.empty() ? "" : ", ") + name + "=" + value;
        return t;
      };
      std::string s = "registry record of " + m.key;
      if (!m.where.empty()) s += " where " + list(m.where);
      if (!m.values.empty()) s += " with " + list(m.values);
      return s;
    }
  };
  return std::visit(Visitor{}, body);
}

}  // namespace

// Puts the parts in a fixed order: "no" in front, then the body, the count and the window. A trace
// "Ready" of level 53 with count 2 between 1 and 3 seconds reads: trace 53 "Ready" x2 between
// 1.000s and 3.000s. Since the parser keeps absent, count and at-most apart, at most one of them
// shows.
std::string Expectation::Describe() const {
  std::string s = DescribeBody(body);
  if (absent) s = "no " + s;
  if (count) s += " x" + std::to_string(*count);
  if (atMost) s += " at most x" + std::to_string(*atMost);
  return s + Window(*this);
}

}  // namespace zsim
