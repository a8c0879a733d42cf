// The machine's firmware table, the programs the module may start, its time zone and the
// user locale's short date format.
#include <algorithm>
#include <cctype>

#include "ParserParts.h"

namespace zsim {

namespace {

// The cast to unsigned char keeps tolower defined for bytes above 127, which a plain char may hold
// as negative numbers.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A zone without daylight time. The bias is the minutes to add to local time to reach UTC, so
// zones west of Greenwich are positive: 300 is UTC-5.
TimeZoneSpec Zone(const char* name, std::int32_t bias) {
  TimeZoneSpec z;
  z.name = name;
  z.bias = bias;
  return z;
}

// A zone with daylight time. Each transition is month, week, day (0 is Sunday) and minutes after
// local midnight, with week 5 for the last one: {3, 2, 0, 120} is the second Sunday of March at
// 02:00. The daylight bias keeps the default of TimeZoneSpec.
TimeZoneSpec Zone(const char* name, std::int32_t bias, ZoneTransitionSpec start, ZoneTransitionSpec end) {
  TimeZoneSpec z = Zone(name, bias);
  z.daylight = true;
  z.daylightStart = start;
  z.daylightEnd = end;
  return z;
}

// "+01:00", "-05:00", "+5:30", "0": minutes east of UTC.
std::optional<std::int32_t> ParseOffset(std::string text) {
  // Zero is the one offset taken without a sign.
  if (text == "0") return 0;
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const int sign = text[0] == '-' ? -1 : 1;
  text.erase(0, 1);
  std::string hours = text, minutes = "0";
  if (auto colon = text.find(':'); colon != std::string::npos) {
    hours = text.substr(0, colon);
    minutes = text.substr(colon + 1);
    // Minutes after a colon need both digits: "+5:30" gives 330, while "+5:3" is refused.
    if (minutes.size() != 2) return std::nullopt;
  }
  // One or two digits and nothing else, so that the stoi calls below can neither throw nor
  // overflow.
  auto digits = [](const std::string& d) {
    return !d.empty() && d.size() <= 2 &&
           std::all_of(d.begin(), d.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  if (!digits(hours) || !digits(minutes)) return std::nullopt;
  const int h = std::stoi(hours), m = std::stoi(minutes);
  // The limit of 14 hours includes the minutes: "+14:00" passes as 840, "+14:01" does not.
  if (m > 59 || h * 60 + m > 14 * 60) return std::nullopt;
  // The sign covers hours and minutes together: "-05:30" is -(5 * 60 + 30) = -330.
  return sign * (h * 60 + m);
}

// Reads one change of the clock. Month and day are required; a week or time left out keeps the
// default of ZoneTransitionSpec.
ZoneTransitionSpec ParseTransition(const YamlReader& r, const YAML::Node& n, const std::string& what) {
  r.CheckMap(n, what, {"month", "week", "day", "at"});
  if (!n["month"] || !n["day"]) r.Fail(n, what + " needs its month and day (and week, at)");
  static const std::vector<std::pair<std::string, std::uint32_t>> kMonths = {
      {"january", 1}, {"february", 2}, {"march", 3},     {"april", 4},    {"may", 5},       {"june", 6},
      {"july", 7},    {"august", 8},   {"september", 9}, {"october", 10}, {"november", 11}, {"december", 12}};
  static const std::vector<std::pair<std::string, std::uint32_t>> kWeeks = {
      {"first", 1}, {"second", 2}, {"third", 3}, {"fourth", 4}, {"last", 5}};
  static const std::vector<std::pair<std::string, std::uint32_t>> kDays = {
      {"sunday", 0}, {"monday", 1}, {"tuesday", 2}, {"wednesday", 3}, {"thursday", 4}, {"friday", 5}, {"saturday", 6}};
  ZoneTransitionSpec t;
  t.month = r.Named(n["month"], "month", kMonths, true);
  if (t.month < 1 || t.month > 12) r.Fail(n["month"], "a month is 1 to 12 or its name");
  if (n["week"]) {
    t.week = r.Named(n["week"], "week", kWeeks, true);
    if (t.week < 1 || t.week > 5) r.Fail(n["week"], "a week is 1 to 4, or 5 or last for the last one of the month");
  }
  t.dayOfWeek = r.Named(n["day"], "day", kDays, false);
  if (n["at"]) {
    const std::string at = r.Str(n["at"], "the time of the change");
    // The added sign lets the offset parser read a clock time: "02:00" becomes "+02:00" and gives
    // 120. A bare "2" would pass there too, so the colon is asked for separately.
    auto minutes = ParseOffset("+" + at);
    if (at.find(':') == std::string::npos || !minutes || *minutes >= 24 * 60) {
      r.Fail(n["at"], "the time of the change is HH:MM in local time, such as 02:00");
    }
    t.minutes = static_cast<std::uint32_t>(*minutes);
  }
  return t;
}

}  // namespace

// Built once, on the first call, and the reference stays valid until the process ends. A change is
// given in the local time in force just before it, so the European zones change at the same
// instant: W. Europe starts at 120 - 60 = 60 minutes UTC and ends at 180 - 60 - 60 = 60. The
// Australian zone starts in October and ends in April, so code that reads the table cannot assume
// that the start month comes first.
const std::vector<TimeZoneSpec>& NamedTimeZones() {
  // The rules in force today; the US zones change on the second Sunday of March and the
  // first of November, the European ones on the last Sundays of March and October.
  static const std::vector<TimeZoneSpec> zones = {
      Zone("UTC", 0),
      Zone("GMT Standard Time", 0, {3, 5, 0, 60}, {10, 5, 0, 120}),
      Zone("W. Europe Standard Time", -60, {3, 5, 0, 120}, {10, 5, 0, 180}),
      Zone("Eastern Standard Time", 300, {3, 2, 0, 120}, {11, 1, 0, 120}),
      Zone("Central Standard Time", 360, {3, 2, 0, 120}, {11, 1, 0, 120}),
      Zone("Pacific Standard Time", 480, {3, 2, 0, 120}, {11, 1, 0, 120}),
      Zone("Hawaiian Standard Time", 600),
      Zone("India Standard Time", -330),
      Zone("Tokyo Standard Time", -540),
      Zone("AUS Eastern Standard Time", -600, {10, 1, 0, 120}, {4, 1, 0, 180}),
  };
  return zones;
}

// A scalar names a zone of the table; a map describes one by its offset and optional daylight
// rules. The code relies on Fail not returning: the offset is dereferenced straight after the
// check that it exists.
TimeZoneSpec ParseTimeZone(const YamlReader& r, const YAML::Node& n) {
  if (n.IsScalar()) {
    const std::string name = n.Scalar();
    for (const TimeZoneSpec& z : NamedTimeZones()) {
      // Case is ignored, and the copy returned carries the table's spelling of the name, not the
      // scenario's.
      if (Lower(z.name) == Lower(name)) return z;
    }
    std::string names;
    for (const TimeZoneSpec& z : NamedTimeZones()) names += (names.empty() ? "" : ", ") + z.name;
    r.Fail(n, "unknown time zone '" + name + "' (expected one of: " + names + "; or {utc-offset: ..., daylight: ...})");
  }
  r.CheckMap(n, "the time zone", {"name", "utc-offset", "daylight"});
  TimeZoneSpec z;
  z.name = n["name"] ? r.Str(n["name"], "the time zone's name") : "";
  if (!n["utc-offset"]) r.Fail(n, "a time zone needs its utc-offset (\"+01:00\", \"-05:00\")");
  auto offset = ParseOffset(r.Str(n["utc-offset"], "the utc-offset"));
  if (!offset) r.Fail(n["utc-offset"], "the utc-offset is +HH:MM or -HH:MM, at most 14 hours (\"+01:00\", \"-05:30\")");
  // The file counts minutes east of UTC and the bias counts them west, hence the sign change:
  // "+01:00" gives 60 and a bias of -60, the same as W. Europe in the table.
  z.bias = -*offset;
  if (const YAML::Node d = n["daylight"]) {
    r.CheckMap(d, "daylight", {"shift", "starts", "ends"});
    if (!d["starts"] || !d["ends"]) r.Fail(d, "daylight needs when it starts and when it ends");
    z.daylight = true;
    if (d["shift"]) {
      const Ms shift = r.Duration(d["shift"], "the daylight shift");
      // The shift is in milliseconds. The remainder test makes the division below exact, so no
      // part of a minute is lost.
      if (shift <= 0 || shift > 2 * 3600000 || shift % 60000 != 0)
        r.Fail(d["shift"], "the daylight shift is whole minutes, above 0 and at most 2h");
      // Negative because daylight time moves the clock ahead, which leaves less to add to reach
      // UTC: a shift of 1h is 3600000 / 60000 = 60, stored as -60.
      z.daylightBias = -static_cast<std::int32_t>(shift / 60000);
    }
    z.daylightStart = ParseTransition(r, d["starts"], "the start of daylight time");
    z.daylightEnd = ParseTransition(r, d["ends"], "the end of daylight time");
    // Only equal months are refused. A start later in the year than the end is accepted, as
    // southern zones need it.
    if (z.daylightStart.month == z.daylightEnd.month)
      r.FailAt(r.Loc(d["ends"]), "daylight time starts and ends in different months");
  }
  return z;
}

// Checks the pattern and returns it unchanged. It is read as runs of one repeated character:
// "dd/MM/yyyy" is dd, /, MM, /, yyyy, and leaves "dMy" in seen.
std::string ParseShortDate(const YamlReader& r, const YAML::Node& n) {
  const std::string pattern = r.Str(n, "the short date pattern");
  std::string seen;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == 'd' || c == 'M' || c == 'y') {
      // A year of three letters is refused although it is shorter than the longest form; day and
      // month take one or two.
      const bool fits = c == 'y' ? (run == 1 || run == 2 || run == 4) : run <= 2;
      // A letter already in seen means a second run of it, so "d/M/d" fails at its last d.
      if (!fits || seen.find(c) != std::string::npos) {
        r.Fail(n, "a short date pattern has d or dd, M or MM, and y, yy or yyyy once each, not '" + pattern + "'");
      }
      seen += c;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
      // The quote is refused along with other letters, so a pattern cannot hold literal text.
      // Characters that are neither count as separators, in runs of any length.
      r.Fail(n, "a short date pattern holds only d, M, y and separators, not '" + std::string(1, c) + "' in '" +
                    pattern + "'");
    }
    i += run;
  }
  // Each letter enters seen at most once, so a size of three proves that day, month and year are
  // all there.
  if (seen.size() != 3) r.Fail(n, "a short date pattern has the day, the month and the year: '" + pattern + "'");
  return pattern;
}

// Every key is optional, and one left out keeps the default of FirmwareSpec.
FirmwareSpec ParseFirmware(const YamlReader& r, const YAML::Node& n) {
  r.CheckMap(n, "firmware", {"tarl", "capabilities", "firmware-version", "formatted-length", "cut"});
  FirmwareSpec f;
  f.loc = r.Loc(n);
  if (n["tarl"]) f.tarl = r.Bool(n["tarl"], "tarl");
  if (n["capabilities"]) f.capabilities = r.U32(n["capabilities"], "the capability flags");
  if (n["firmware-version"]) f.firmwareMajor = r.U32(n["firmware-version"], "the firmware version");
  if (n["formatted-length"]) {
    f.formattedLength = r.U32(n["formatted-length"], "the formatted length");
    if (f.formattedLength < 4 || f.formattedLength > 255) r.Fail(n["formatted-length"], "formatted-length is 4 to 255");
  }
  if (n["cut"]) f.cut = r.U32(n["cut"], "the bytes cut from the table");
  return f;
}

// Appends to the programs already in the world, in file order, without looking for an image named
// twice.
void ParsePrograms(const YamlReader& r, const YAML::Node& n, WorldSpec& w) {
  r.CheckList(n, "programs");
  for (const auto& item : n) {
    r.CheckMap(item, "a program", {"image", "runs-for", "sets", "signals"});
    ProgramSpec p;
    p.loc = r.Loc(item);
    if (!item["image"]) r.Fail(item, "a program needs its image (\"ostrel.exe\")");
    p.image = r.Str(item["image"], "the image");
    if (item["runs-for"]) {
      if (item["runs-for"].IsScalar() && item["runs-for"].Scalar() == "forever") {
        // No value stands for a program that runs forever. Leaving runs-for out is a different
        // case: it keeps the default of ProgramSpec.
        p.runsFor = std::nullopt;
      } else {
        p.runsFor = r.Duration(item["runs-for"], "runs-for");
      }
    }
    if (const YAML::Node sets = item["sets"]) {
      r.CheckMap(sets, "sets", {"key", "value", "dword"});
      // The registry write is all or nothing: a partial one is an error, so key, value and dword
      // are set together or not at all.
      if (!sets["key"] || !sets["value"] || !sets["dword"]) r.Fail(sets, "sets needs key, value and dword");
      p.key = r.Str(sets["key"], "the key");
      p.value = r.Str(sets["value"], "the value name");
      p.dword = r.U32(sets["dword"], "the value");
    }
    if (item["signals"]) p.signals = r.Str(item["signals"], "the event");
    w.programs.push_back(p);
  }
}

}  // namespace zsim
