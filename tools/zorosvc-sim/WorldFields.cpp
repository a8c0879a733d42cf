// World fields that a scenario names where the module reads them: an adapter's state words
// (also changed along the timeline), record and list-entry fields of a profile, the adapter
// list's shape and the operating system's version.
#include <algorithm>

#include "ParserParts.h"

namespace zsim {

namespace {

using Names = std::vector<std::pair<std::string, std::size_t>>;

// Offsets in the 3660-byte profile record of the fields the module reads.
const Names& RecordFieldNames() {
  // The table is built on the first call and shared afterwards, so the returned reference stays
  // valid. The order here is also the order in which NameList shows the names in an error message.
  static const Names names = {{"network-kind", 144},
                              {"authentication", 152},
                              {"encryption", 160},
                              {"profile-type", 200},
                              {"802.1x", 216},
                              {"eap-type", 220},
                              {"auto-connect-allowed", 3380},
                              {"auto-connect-blocked", 3384},
                              {"band-type", 3648},
                              {"certificate-hash-length", 444},
                              {"inner-method-5", 584},
                              {"inner-method-7", 2344}};
  return names;
}
// Offsets in the 160-byte preferred-list entry.
const Names& EntryFieldNames() {
  // Several names also stand in the record's table, but at other offsets: network-kind is at 124
  // here and at 144 there. A lookup must therefore use the table that matches the structure being
  // written.
  static const Names names = {{"hidden", 120},         {"network-kind", 124}, {"encryption", 128},
                              {"authentication", 132}, {"eap-type", 136},     {"profile-type", 140},
                              {"802.1x", 144},         {"excluded", 152},     {"enabled", 156}};
  return names;
}

std::string NameList(const Names& names) {
  std::string list;
  for (const auto& n : names) list += (list.empty() ? "" : ", ") + n.first;
  return list;
}

}  // namespace

// Flattens the adapter's keys into name and value pairs, kept in document order, under the names
// that ApplyAdapterField understands. Keys that match no branch are passed over without an error,
// so the same node may carry other settings.
std::vector<std::pair<std::string, std::uint32_t>> ParseAdapterFields(const YamlReader& r, const YAML::Node& n) {
  std::vector<std::pair<std::string, std::uint32_t>> fields;
  for (auto it = n.begin(); it != n.end(); ++it) {
    const std::string key = r.Str(it->first, "a key");
    const YAML::Node v = it->second;
    if (key == "state") {
      // The two names stand for 1 and 0, and because numbers are allowed too, any other value from
      // 0 to 0xFFFFFFFF is taken as written: a state of 7 gives 7.
      fields.emplace_back(key, r.Named(v, "adapter state", {{"usable", 1}, {"unusable", 0}}, true));
    } else if (key == "adapter-on" || key == "radio" || key == "radio-ex" || key == "asset-tracking") {
      fields.emplace_back(key, r.Bool(v, key) ? 1 : 0);
    } else if (key == "association" || key == "kind-filter" || key == "mode") {
      fields.emplace_back(key, r.U32(v, "the adapter's " + key));
    } else if (key == "connection-status") {
      // The nested mapping comes out as up to two top-level pairs. A word that is not given
      // produces no pair, so applying the result leaves the adapter's present value alone.
      r.CheckMap(v, "the connection status", {"word-116", "word-120"});
      if (v["word-116"]) fields.emplace_back("word-116", r.U32(v["word-116"], "word-116"));
      if (v["word-120"]) fields.emplace_back("word-120", r.U32(v["word-120"], "word-120"));
    }
  }
  return fields;
}

// Stores one pair from ParseAdapterFields. The name radio sets both radio and radioEx, so a
// differing radio-ex has to be applied after it: radio 1 followed by radio-ex 0 leaves 1 and 0. A
// name that matches no branch changes nothing.
void ApplyAdapterField(AdapterSpec& a, const std::string& name, std::uint32_t value) {
  if (name == "state")
    a.state = value;
  else if (name == "adapter-on")
    a.adapterOn = value != 0;
  else if (name == "radio")
    a.radio = a.radioEx = value;
  else if (name == "radio-ex")
    a.radioEx = value;
  else if (name == "asset-tracking")
    a.assetTracking = value != 0;
  else if (name == "association")
    a.association = value;
  else if (name == "kind-filter")
    a.kindFilter = value;
  else if (name == "mode")
    a.mode = value;
  else if (name == "word-116")
    a.word116 = value;
  else if (name == "word-120")
    a.word120 = value;
}

// Resolves each name to its offset in the table that entry selects and returns the fields in
// document order. With entry set, "hidden: 1" becomes the name hidden, offset 120 and value 1.
std::vector<RecordField> ParseRecordFields(const YamlReader& r, const YAML::Node& n, bool entry) {
  const Names& names = entry ? EntryFieldNames() : RecordFieldNames();
  const std::string what = entry ? "the list entry's fields" : "the record's fields";
  if (!n.IsMap()) r.Fail(n, what + " map field names to numbers (" + NameList(names) + ")");
  std::vector<RecordField> fields;
  for (auto it = n.begin(); it != n.end(); ++it) {
    const std::string key = r.Str(it->first, "a field name");
    auto known = std::find_if(names.begin(), names.end(), [&](const auto& f) { return f.first == key; });
    // Fail throws, so past this block the iterator points at a real table row and its offset can
    // be read.
    if (known == names.end()) {
      r.Fail(it->first, "unknown field " + ("'" + key + "'") + " of " + (entry ? "a list entry" : "a profile record") +
                            " (expected one of: " + NameList(names) + ")");
    }
    // Walking the mapping can show the same key more than once, and two values for one offset
    // would make the result depend on their order, so the second one is refused at its own line.
    bool twice = std::any_of(fields.begin(), fields.end(), [&](const RecordField& f) { return f.name == key; });
    if (twice) r.Fail(it->first, "field '" + key + "' is given twice");
    fields.push_back(RecordField{key, known->second, r.U32(it->second, "field " + key)});
  }
  return fields;
}

OsVersionSpec ParseOsVersion(const YamlReader& r, const YAML::Node& n) {
  // The keys are checked first, because the lookups below would not notice a misspelled one. Each
  // key is optional, and one that is left out keeps the default of OsVersionSpec.
  r.CheckMap(n, "the OS version", {"major", "minor", "build", "platform", "service-pack"});
  OsVersionSpec v;
  if (n["major"]) v.major = r.U32(n["major"], "the major version");
  if (n["minor"]) v.minor = r.U32(n["minor"], "the minor version");
  if (n["build"]) v.build = r.U32(n["build"], "the build number");
  if (n["platform"]) v.platformId = r.U32(n["platform"], "the platform id");
  if (n["service-pack"]) v.servicePack = r.Str(n["service-pack"], "the service pack");
  if (v.servicePack.size() > 127) r.Fail(n["service-pack"], "a service pack text has at most 127 characters");
  return v;
}

AdapterListSpec ParseAdapterList(const YamlReader& r, const YAML::Node& n) {
  r.CheckMap(n, "the adapter list", {"no-list", "count"});
  AdapterListSpec s;
  if (n["no-list"]) s.null = r.Bool(n["no-list"], "no-list");
  if (n["count"]) {
    // Read as a 64-bit number so that the range can be tested before the narrowing cast. Negative
    // counts such as -1 are accepted, while 2147483648 is refused instead of turning negative.
    const std::int64_t count = r.Int(n["count"], "the list's count");
    if (count < INT32_MIN || count > INT32_MAX) r.Fail(n["count"], "the list's count is a 32-bit signed number");
    s.count = static_cast<std::int32_t>(count);
  }
  // A missing list has nowhere to hold a count, so the two settings exclude each other.
  if (s.null && s.count) r.Fail(n, "no list has no count");
  return s;
}

// Derives three words from the profile's numbers and writes each of them on every path, so all
// three pointers must be valid. Authentication 4 with encryption 6, for example, gives privacy 1,
// authCaps 0x04 and cipherCaps 0x04. Only encryption 1 gives privacy 0.
void ScanSecurityBits(const SecuritySpec& s, std::uint32_t* privacy, std::uint32_t* authCaps,
                      std::uint32_t* cipherCaps) {
  *privacy = s.encryption == 1 ? 0 : 1;
  switch (s.authentication) {
    case 3:
      *authCaps = 0x02;
      break;
    case 4:
      *authCaps = 0x04;
      break;
    case 5:
      *authCaps = 0x20;
      break;
    case 6:
      *authCaps = 0x40;
      break;
    default:
      *authCaps = 0;
      break;
  }
  // The bits do not follow the order of the numbers (5 gives 0x20 but 6 gives 0x04), so they
  // cannot be computed with a shift. A number not listed gives 0 here while privacy can still be
  // 1.
  switch (s.encryption) {
    case 4:
      *cipherCaps = 0x02;
      break;
    case 5:
      *cipherCaps = 0x20;
      break;
    case 6:
      *cipherCaps = 0x04;
      break;
    case 7:
      *cipherCaps = 0x10;
      break;
    default:
      *cipherCaps = 0;
      break;
  }
}

// Keeps the names in the order given. They are compared exactly, so "World" is refused; main later
// searches this list for "world" before it runs the simulated world.
std::vector<std::string> ParseBackends(const YamlReader& r, const YAML::Node& n) {
  if (!n.IsSequence() || n.size() == 0) r.Fail(n, "backends is a list of world and win32: [world, win32]");
  std::vector<std::string> out;
  for (const auto& item : n) {
    std::string name = r.Str(item, "a backend");
    if (name != "world" && name != "win32") r.Fail(item, "no backend is named \"" + name + "\" (world or win32)");
    if (std::find(out.begin(), out.end(), name) != out.end()) r.Fail(item, name + " is named twice");
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace zsim
