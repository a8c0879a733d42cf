/*
 * Turns a loaded scenario into plain text for a reader, without running it. ExplainScenario builds
 * the whole text in one string stream: the heading, the world through World, then the timeline,
 * the expectations and the durable expectations. Entries that come from a scenario line carry its
 * number, so a reader can go back to the source. The two entry points for the command line load
 * the files themselves, turn exceptions into messages, and return 0 on success or 2 on failure.
 * They keep no state between calls.
 */
#include "ScenarioText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "ParserParts.h"
#include "ScenarioParser.h"
#include "TimelineFormat.h"

namespace zsim {

namespace {

// The first pair with the value wins, so the order of the table decides between two names for one
// number. A value without a name is printed as its decimal number, so an unusual value in a
// scenario still shows.
std::string Named(std::uint32_t value, const std::vector<std::pair<std::string, std::uint32_t>>& names) {
  for (const auto& [name, v] : names) {
    if (v == value) return name;
  }
  return std::to_string(value);
}

std::string OnOff(std::uint32_t v) { return v != 0 ? "on" : "off"; }

// Writes one line per fact, and mostly only for what the scenario sets. Missing adapters and
// networks are the exception: they get a line of their own, because their absence shapes the run.
void World(const WorldSpec& w, std::ostringstream& s) {
  s << "The world:\n";
  for (const AdapterSpec& a : w.adapters) {
    s << "  - adapter " << a.id << " \"" << a.name << "\": " << (a.state == 0 || a.state == 11 ? "unusable" : "usable")
      << " (state " << a.state << "), adapter " << (a.adapterOn ? "on" : "off") << ", radio " << OnOff(a.radio)
      << " (ex " << OnOff(a.radioEx) << "), association " << a.association
      << (a.association == 2 ? " (a connection may start)" : "") << ", kind filter " << a.kindFilter << ", mode "
      << a.mode;
    if (a.assetTracking) s << ", asset tracking";
    if (!a.currentProfile.empty()) s << ", current profile " << a.currentProfile;
    // Both words are printed as soon as one is nonzero, so a zero beside a nonzero word is
    // visible.
    if (a.word116 != 0 || a.word120 != 0) s << ", connection-status words 116=" << a.word116 << " 120=" << a.word120;
    s << "\n";
  }
  if (w.adapters.empty()) s << "  - no adapter\n";
  if (w.adapterList.null) s << "  - the adapter list request succeeds but gives no list\n";
  if (w.adapterList.count) s << "  - the adapter list says it has " << *w.adapterList.count << " entries\n";
  if (w.os) {
    s << "  - Windows " << w.os->major << "." << w.os->minor << " build " << w.os->build << " (platform "
      << w.os->platformId << (w.os->servicePack.empty() ? "" : ", " + w.os->servicePack) << ")\n";
  }
  if (const auto& z = w.timeZone) {
    // The bias is the minutes to add to local time to reach UTC, so its sign is turned round for
    // display: a bias of -60 gives UTC+01:00.
    const int offset = -z->bias;
    char utc[16];
    // The sign is printed apart from the hours because the division drops it below one hour: an
    // offset of -30 has 0 hours, yet must read UTC-00:30.
    std::snprintf(utc, sizeof utc, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                  std::abs(offset) % 60);
    s << "  - time zone " << (z->name.empty() ? std::string(utc) : z->name + " (" + utc + ")")
      << (z->daylight ? ", with daylight saving" : "") << "\n";
  }
  if (w.shortDate) s << "  - short dates written " << *w.shortDate << "\n";
  if (w.networks.empty()) s << "  - no network in range\n";
  for (const NetworkSpec& n : w.networks) {
    s << "  - in range: " << n.ssid << " (" << n.bssid << ", " << n.band << " channel " << n.channel << ", "
      << n.security.name << (n.hidden ? ", hidden" : "") << ")\n";
  }
  for (const ProfileSpec& p : w.profiles) {
    s << "  - suite profile " << p.name << ": " << Named(p.type, ProfileTypeNames()) << ", network " << p.ssid << ", "
      << p.security.name << (p.autoConnect ? "" : ", not for automatic connection") << (p.hidden ? ", hidden" : "");
    for (const RecordField& f : p.record) s << ", record " << f.name << "=" << f.value;
    for (const RecordField& f : p.entry) s << ", list entry " << f.name << "=" << f.value;
    s << "\n";
  }
  if (!w.lastProfile.empty()) s << "  - the last applied profile: " << w.lastProfile << "\n";
  for (const NativeProfileSpec& p : w.nativeStore)
    s << "  - native store profile " << p.name << " (" << p.ssid << ")\n";
  for (const SessionSpec& x : w.sessions) {
    s << "  - session " << x.id << ": " << (x.user.empty() ? "nobody logged on" : x.user + " logged on") << ", "
      << Named(x.state, SessionStates()) << (x.console ? ", at the console" : "") << "\n";
  }
  // An id mapped to an empty optional is listed as missing, which differs from an id that isn't
  // listed at all. For example, 5 with value 1 and 7 without one give "5=1 7=missing", in
  // ascending order of id.
  auto numbered = [&](const char* what, const std::map<std::uint32_t, std::optional<std::uint32_t>>& values) {
    if (values.empty()) return;
    s << "  - " << what << ":";
    for (const auto& [id, v] : values) s << " " << id << "=" << (v ? std::to_string(*v) : "missing");
    s << "\n";
  };
  numbered("settings", w.settings);
  numbered("policies", w.policies);
  for (const RegistrySeed& r : w.registry) s << "  - registry from " << r.origin << "\n";
  for (const ApplyRule& a : w.apply) {
    s << "  - an apply of " << (a.profile.empty() ? "any profile" : a.profile) << ": ";
    // A nonzero result means the apply call itself fails, so the outcome and its delay are left
    // out. Outcome "none" has no delay to show either.
    if (a.result != 0)
      s << "fails with " << a.result << "\n";
    else
      s << a.outcome << (a.outcome == "none" ? "" : " after " + FormatSeconds(a.after)) << "\n";
  }
  for (const FaultPlan& f : w.faults) {
    // The delay is independent of failing: a call can fail at once, fail after a delay, or only
    // answer late.
    s << "  - " << f.call << " " << (f.fail ? "fails with " + std::to_string(f.error) : "answers late") << " ("
      << f.when << ")" << (f.delay ? " after " + FormatSeconds(f.delay) : "") << "\n";
  }
}

}  // namespace

std::string ExplainScenario(const Scenario& sc) {
  std::ostringstream s;
  s << "Scenario: " << sc.name << " (" << sc.file << ")\n";
  if (!sc.description.empty()) s << sc.description << "\n";
  s << "It runs for " << FormatSeconds(sc.duration) << " of virtual time: "
    << (sc.runInTimeline ? "the timeline calls VE7Run itself" : "the host calls VE7Run at 0.000s")
    << ", and VE7Stop at the end.\n\n";
  World(sc.world, s);
  s << "\nWhat happens:\n";
  if (sc.timeline.empty()) s << "  nothing but the start and the stop\n";
  for (const Action& a : sc.timeline) {
    s << "  " << FormatSeconds(a.at) << "  " << a.Describe() << "  (line " << a.loc.line << ")\n";
  }
  s << "\nWhat it expects:\n";
  if (sc.expectations.empty()) s << "  nothing: the run always passes\n";
  for (const Expectation& e : sc.expectations) {
    s << "  - " << e.Describe() << "  (line " << e.loc.line << ")\n";
    // An in-order expectation holds further expectations, so its steps are numbered from 1 in the
    // order they are stored.
    if (const auto* o = std::get_if<InOrder>(&e.body)) {
      std::size_t number = 0;
      for (const Expectation& step : o->steps) s << "      " << ++number << ". " << step.Describe() << "\n";
    }
  }
  // Unlike the sections above, this one disappears when empty.
  if (!sc.durable.empty()) {
    s << "\nWhat must stay stored however the run is cut:\n";
    for (const Expectation& e : sc.durable) s << "  - " << e.Describe() << "  (line " << e.loc.line << ")\n";
  }
  return s.str();
}

int ExplainScenarioFile(const std::string& path, std::ostream& out, std::ostream& err) {
  try {
    // The text is complete before anything reaches out, so a file that fails to load leaves no
    // partial output there.
    out << ExplainScenario(LoadScenarioFile(path));
    return 0;
  } catch (const std::exception& e) {
    err << "zorosvc-sim: " << e.what() << "\n";
    return 2;
  }
}

int ListScenarios(const std::string& folder, std::ostream& out, std::ostream& err) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  // The error_code forms don't throw on a directory error; the loop ends and ec is checked after
  // it. Subfolders aren't entered, and the extension test is case-sensitive, so "a.YAML" is passed
  // over.
  for (fs::directory_iterator it(folder, ec), endIt; !ec && it != endIt; it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    if (ext == ".yaml" || ext == ".yml" || ext == ".json") files.push_back(it->path());
  }
  if (ec) {
    err << "zorosvc-sim: cannot read the folder " << folder << ": " << ec.message() << "\n";
    return 2;
  }
  // Directory iteration has no specified order; sorting makes the listing repeatable.
  std::sort(files.begin(), files.end());
  int status = 0;
  for (const fs::path& f : files) {
    // One bad file doesn't stop the listing: it gets its own entry with the reason, and the status
    // stays 2 whatever follows. An empty folder is no error and returns 0.
    try {
      Scenario sc = LoadScenarioFile(f.string());
      out << f.string() << "\n    " << sc.name << "\n";
      if (!sc.description.empty()) out << "    " << sc.description << "\n";
    } catch (const std::exception& e) {
      out << f.string() << "\n    (not a valid scenario: " << e.what() << ")\n";
      status = 2;
    }
  }
  if (files.empty()) out << "no scenario files in " << folder << "\n";
  return status;
}

}  // namespace zsim
