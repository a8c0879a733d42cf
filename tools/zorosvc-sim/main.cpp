// zorosvc-sim: the host of the zero-configuration service module on a simulated world.
//
//   zorosvc-sim [SCENARIO] [--for DURATION] [--realtime] [--level N] [--quiet]
//               [--trace-out FILE] [--calls-out FILE] [--registry-out FILE] [--report FILE.html]
//               [--seed N] [--schedules K] [--trace-event-out FILE.json]
//               [--only KINDS] [--thread NAMES] [--color WHEN] [--startup] [--log-window N]
//   zorosvc-sim --version
//   zorosvc-sim --list [FOLDER]      the scenarios of a folder, with their descriptions
//   zorosvc-sim --explain SCENARIO   what a scenario sets up and expects, in words
//   zorosvc-sim --power-cuts SCENARIO   a power cut at every write, each run checked
//                                       against the scenario's durable expectations
//   zorosvc-sim --fault-sweep SCENARIO [-j N] [--sample N] [--sample-seed S] [--time-limit SECONDS]
//               [--calls F,...] [--modes MODE,...] [--fail-on CLASS,...]
//                                    the scenario once per outside call it makes and way it can fail
//   zorosvc-sim SCENARIO --with-fault MODE@START:FUNCTION   one run of a sweep again
//
// Without a scenario it runs the built-in default one. Exit status: 0 every expectation
// holds, 1 one fails, 2 bad arguments or a bad scenario. Of a sweep: 0 it ran, 1 a run fell
// in a class of --fail-on, 2 it could not run.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>

#include <unistd.h>

#include "BuiltinFiles.h"
#include "FaultSweep.h"
#include "ModuleHost.h"
#include "PowerCuts.h"
#include "ScenarioParser.h"
#include "ScenarioRun.h"
#include "ScenarioText.h"
#include "Schedules.h"
#include "Win32Backend.h"
#include "WorldBuilder.h"
#include "sim/world/World.h"

namespace {

// The scenarios --list shows without a folder named: those of the current folder, else the
// installed ones beside the executable (../share/sv7zoros/scenarios), else the source tree's.
std::string DefaultScenarioFolder() {
  namespace fs = std::filesystem;
  // The overloads that take an error code are used so that a missing or unreadable folder moves
  // the search on to the next choice instead of throwing.
  std::error_code ec;
  if (fs::is_directory("scenarios", ec)) return "scenarios";
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // The first parent_path drops the program's name and the second its folder, so
    // /opt/x/bin/zorosvc-sim leads to /opt/x/share/sv7zoros/scenarios.
    fs::path installed = exe.parent_path().parent_path() / "share" / "sv7zoros" / "scenarios";
    if (fs::is_directory(installed, ec)) return installed.string();
  }
  if (fs::is_directory(ZSIM_SOURCE_SCENARIOS, ec)) return ZSIM_SOURCE_SCENARIOS;
  // When none of the folders exists, the first choice is returned all the same, so the caller
  // always gets a folder name to work with.
  return "scenarios";
}

// Brings its own leading space, so the result can be put straight after a word, and an unknown
// place adds nothing at all.
std::string Where(const zsim::SourceLoc& loc) { return loc.file.empty() ? std::string() : " " + loc.Text(); }

// Splits at commas, trims spaces and drops empty items, so "a, ,b" gives a and b. An empty text
// gives an empty list, which is what an option that was not given turns into.
std::vector<std::string> CommaList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The comparison includes the end so that the text after the last comma is still taken. With no
  // comma left the item runs to the end, and start then moves past it and ends the loop.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string item = text.substr(start, comma - start);
    // An item of blanks only is emptied by the first erase. The search below then finds nothing,
    // and adding 1 to npos gives 0, which is a valid position to erase from.
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (!item.empty()) out.push_back(item);
    start = comma + 1;
  }
  return out;
}

// Completes the sweep's options from the raw option texts and starts it. Each refusal returns 2
// before RunFaultSweep is called, so a wrong argument costs no runs. The options are taken by
// value, so main's copy stays as it was.
int FaultSweep(zsim::SweepOptions sweep, const std::string& path, const std::string& alsoGiven, bool sampleGiven,
               const std::string& callsText, const std::string& failOnText, const std::string& modesText) {
  // The scenario comes as the value of --fault-sweep. A positional scenario beside it would leave
  // open which of the two is meant.
  if (!alsoGiven.empty()) {
    std::cerr << "zorosvc-sim: --fault-sweep takes the scenario itself; '" << alsoGiven << "' is one too many\n";
    return 2;
  }
  // The scenario is read here first, so that a bad one is reported once, not by every child.
  try {
    zsim::CheckFaultNames(zsim::LoadScenarioFile(path));
  } catch (const zsim::ScenarioError& e) {
    std::cerr << "zorosvc-sim: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zorosvc-sim: " << path << ": cannot read the scenario: " << e.what() << "\n";
    return 2;
  }
  if (!sampleGiven) {
    // The environment variable is only a default: it is not read when --sample was given, and an
    // empty value counts as not set.
    if (const char* env = std::getenv("SWEEP_SAMPLE"); env != nullptr && *env != '\0') {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(env, &end, 10);
      // The pointer must have reached the end of the text, so "10x" is refused and not read as 10.
      if (*end != '\0' || n == 0) {
        std::cerr << "zorosvc-sim: SWEEP_SAMPLE needs a number of runs, not '" << env << "'\n";
        return 2;
      }
      sweep.sample = static_cast<std::size_t>(n);
    }
  }
  // An absent sample means no limit, so a 0 has to be refused explicitly and cannot serve as
  // "all".
  if (sweep.sample && *sweep.sample == 0) {
    std::cerr << "zorosvc-sim: --sample needs at least one run\n";
    return 2;
  }
  for (const std::string& name : CommaList(failOnText)) {
    const std::optional<zsim::RunClass> c = zsim::ParseRunClass(name);
    // Clean is a value of the same type, so it needs its own test: it is not one of the classes
    // that may make a sweep fail.
    if (!c || *c == zsim::RunClass::Clean) {
      std::cerr << "zorosvc-sim: --fail-on takes crash, leak, hang, verifier, stop or error, not '" << name << "'\n";
      return 2;
    }
    sweep.failOn.insert(*c);
  }
  for (const std::string& m : CommaList(modesText)) {
    if (!zsim::IsSweepModeName(m)) {
      std::cerr << "zorosvc-sim: --modes takes fail-always, fail-once, late-once or late-always, alone or with @0s or "
                   "@1s, not '"
                << m << "'\n";
      return 2;
    }
    sweep.modes.insert(m);
  }
  sweep.only = CommaList(callsText);
  // A misspelled function is reported by name here. Otherwise it would only narrow the sweep to
  // something that matches no call.
  for (const std::string& f : sweep.only) {
    if (!sim::IsKnownFaultCall(f)) {
      std::cerr << "zorosvc-sim: --calls: no outside call is named " << f << "\n";
      return 2;
    }
  }
  sweep.scenario = path;
  // This link names the running program itself, whatever path or search found it, so the children
  // run the same executable.
  sweep.executable = "/proc/self/exe";
  sweep.known = [](const std::string& call) { return sim::IsKnownFaultCall(call); };
  // The standard library may report 0 processors when it cannot tell, so at least one job is
  // forced.
  if (sweep.jobs == 0) sweep.jobs = std::max(1u, std::thread::hardware_concurrency());
  return zsim::RunFaultSweep(sweep, std::cout, std::cerr);
}

}  // namespace

// Parses the arguments, then handles the modes that need no loaded scenario here: the list, the
// explanation and the sweep. After that it loads the scenario, adds any faults asked for on the
// command line, checks it against --for, and hands it to the Windows backend or to one of three
// ways of running the simulated world. Each mode returns its own exit status, so the order of the
// tests decides which one wins when several are given.
int main(int argc, char** argv) {
  CLI::App app{
      "Runs the Sv7ZOroS module on a simulated wireless world described by a scenario file, "
      "prints the timeline and checks the scenario's expectations.",
      "zorosvc-sim"};
  std::string scenarioPath, forText, level = "53";
  zsim::RunOptions options;
  bool quiet = false;
  app.add_option("scenario", scenarioPath, "Scenario file (YAML, or JSON ending in .json); default: the built-in one");
  app.add_option("--for", forText, "Virtual time to run instead of the scenario's duration (120s, 90s, 2m)");
  app.add_flag("--realtime", options.realTime, "Run on the real clock instead of virtual time");
  app.add_option("--level", level,
                 "Print trace lines of this level and above: 53, 54, 55, or none (no trace line; the other kinds: "
                 "--only)")
      ->check(CLI::IsMember({"53", "54", "55", "none"}));
  std::vector<std::string> onlyKinds, onlyThreads;
  app.add_option("--only", onlyKinds,
                 "Print only these kinds, comma-separated: export, call, trace, trace53, trace54, trace55, "
                 "trace-event, event, message, registry, object, control, world, note, stdout, debug, com, ...")
      ->delimiter(',');
  app.add_option("--thread", onlyThreads,
                 "Print only these threads, comma-separated: host, main, autoapply, profmon, regmon, vendor, scm, ...")
      ->delimiter(',');
  std::string colour = "auto";
  app.add_option("--color", colour, "Colour the timeline: auto (on a terminal, unless NO_COLOR is set), always, never")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  bool fullStartup = false;
  app.add_flag("--startup", fullStartup,
               "Print the module's start-up in full (by default its routine lines are summed up in one)");
  app.add_flag("-q,--quiet", quiet, "Print only the expectations and the summary");
  app.add_option("--trace-out", options.traceOut, "Write every trace line and trace event to FILE (JSON Lines)");
  app.add_option("--calls-out", options.callsOut, "Write every call to the suite's libraries to FILE (JSON Lines)");
  app.add_option("--registry-out", options.registryOut, "Write the registry at the end to FILE (.reg text)");
  app.add_option("--log-window", options.logWindow,
                 "Entries each of the world's logs keeps while it runs (default 1024, at least 1); what "
                 "the host prints, writes and checks is streamed, whatever the window");
  app.add_option("--lib-dir", options.libDir, "Folder of libSv7ZOroS.so (default: ../lib beside the executable)");
  std::uint64_t seed = 0, schedules = 0;
  // The option itself is kept, because the variable alone cannot tell "--seed 0" from no seed at
  // all.
  CLI::Option* seedOption =
      app.add_option("--seed", seed, "Preempt at every world call under this seed (the same seed, the same run)");
  app.add_option("--schedules", schedules, "Run K seeds (from --seed, default 1); each failure is named with its seed")
      ->check(CLI::PositiveNumber);
  app.add_option("--trace-event-out", options.traceEventOut,
                 "Write the run to FILE.json in the Trace Event format, for Perfetto (ui.perfetto.dev) or "
                 "chrome://tracing");
  app.add_option("--report", options.reportOut, "Write a picture of the run to FILE (one self-contained HTML page)");
  std::string listDir, explainPath;
  // The folder is optional, so listDir can be empty although the option was given. That is why
  // main later asks for the option's count and not for the text.
  app.add_option("--list", listDir,
                 "List the scenarios of a folder with their names and descriptions, and stop (default: ./scenarios, "
                 "else the installed ones)")
      ->expected(0, 1);
  app.set_version_flag("--version", std::string("zorosvc-sim ") + ZSIM_VERSION, "Print the version and stop");
  app.add_option("--explain", explainPath, "Say in words what a scenario sets up and expects, and stop");
  bool powerCuts = false;
  app.add_flag("--power-cuts", powerCuts,
               "Cut the power before each write of the run in turn, start the service again 1 s later and "
               "check the scenario's durable expectations");
  zsim::SweepOptions sweep;
  std::string sweepPath, withFault, callsText, failOnText, modesText;
  bool learnCalls = false;
  app.add_option("--fault-sweep", sweepPath,
                 "Run the scenario once per outside call it makes and per fault (fail always, fail once, 6 s "
                 "late once, late always; from the start and from 1 s), each in a child process, and class each run");
  app.add_option("-j,--jobs", sweep.jobs, "Children of a fault sweep that run at a time (default: the processors)")
      ->check(CLI::PositiveNumber);
  // Kept so that FaultSweep can tell whether --sample was given and leave the environment variable
  // alone in that case.
  CLI::Option* sampleOption =
      app.add_option("--sample", sweep.sample,
                     "Only this many runs of a fault sweep, drawn under --sample-seed (default: $SWEEP_SAMPLE)");
  app.add_option("--sample-seed", sweep.sampleSeed, "The seed the sample is drawn under (default 1)");
  app.add_option("--time-limit", sweep.limitSeconds, "Real seconds a child of a fault sweep may take (default 120)")
      ->check(CLI::PositiveNumber);
  app.add_option("--calls", callsText, "Sweep only these functions (comma-separated)");
  app.add_option("--modes", modesText,
                 "Sweep only these modes (comma-separated: fail-always, fail-once, late-once, late-always, from both "
                 "starts, or one of them: fail-once@1s)");
  app.add_option("--fail-on", failOnText,
                 "Exit 1 when a run of the sweep is of one of these classes (comma-separated: crash, leak, hang, "
                 "verifier, stop)");
  app.add_option("--with-fault", withFault,
                 "Add one fault of a sweep to the scenario: MODE@START:FUNCTION, as the sweep names its runs "
                 "(fail-always@1s:WifiGetScanList)");
  std::string backend = "world", winrun, planOut;
  zsim::Win32Options win32;
  app.add_option("--backend", backend,
                 "Where the scenario runs: world (the simulated world, default) or win32 (the real Sv7ZOroS.dll "
                 "under Windows or Wine, in real time, through zorosvc-winrun.exe)")
      ->check(CLI::IsMember({"world", "win32"}));
  app.add_option("--winrun", winrun,
                 "win32: the command that runs zorosvc-winrun.exe, as a shell reads it (default: $SV7_WINRUN)");
  app.add_option("--write-plan", planOut, "win32: write the plan the runner plays to FILE and stop");
  app.add_option("--slack", win32.slack,
                 "win32: milliseconds by which each expectation's time window is widened at both ends (default 500)");
  app.add_flag("--learn-calls", learnCalls, "Note every outside call the run makes (what a sweep learns from)")
      ->group("");

  try {
    // Help and version requests arrive as exceptions derived from ParseError. Their handlers must
    // stand before the general one, or --help would be reported as a bad argument with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Printed here instead of through app.exit, which would return the library's own codes; a bad
    // argument is to end with status 2.
    std::cerr << "zorosvc-sim: " << e.what() << "\n"
              << "Run with --help for the arguments.\n";
    return 2;
  }

  if (app.count("--list") > 0)
    return zsim::ListScenarios(listDir.empty() ? DefaultScenarioFolder() : listDir, std::cout, std::cerr);
  if (!explainPath.empty()) return zsim::ExplainScenarioFile(explainPath, std::cout, std::cerr);
  if (!sweepPath.empty()) {
    // The children run as this run would: the same module, the same seed.
    if (app.count("--lib-dir") > 0) sweep.childArgs = {"--lib-dir", options.libDir};
    // The seed is appended after the assignment above, which replaces the whole list and would
    // drop it if the order were reversed.
    if (seedOption->count() > 0) {
      sweep.childArgs.push_back("--seed");
      sweep.childArgs.push_back(std::to_string(seed));
    }
    return FaultSweep(sweep, sweepPath, scenarioPath, sampleOption->count() > 0, callsText, failOnText, modesText);
  }

  if (!forText.empty()) {
    options.duration = zsim::ParseDuration(forText);
    // ParseDuration accepts 0, but a run of no length is refused here together with text that
    // cannot be read.
    if (!options.duration || *options.duration == 0) {
      std::cerr << "zorosvc-sim: --for needs a duration such as 120s, 90s or 2m, not '" << forText << "'\n";
      return 2;
    }
  }
  // The option's check lets only 53, 54, 55 and none through, so the conversion cannot fail. The
  // 1000 lies above all three levels, so no line of those levels reaches it.
  options.timeline.minLevel = level == "none" ? 1000 : static_cast<std::uint32_t>(std::stoul(level));
  options.timeline.print = !quiet;
  options.timeline.onlyKinds = {onlyKinds.begin(), onlyKinds.end()};
  options.timeline.onlyThreads = {onlyThreads.begin(), onlyThreads.end()};
  const char* noColour = std::getenv("NO_COLOR");
  // "always" wins over both the terminal test and NO_COLOR. "auto" needs a terminal and NO_COLOR
  // unset or empty.
  options.timeline.colour = colour == "always" || (colour == "auto" && isatty(fileno(stdout)) != 0 &&
                                                   (noColour == nullptr || *noColour == '\0'));
  // Summing up is turned off as soon as kinds or threads are selected, so that the lines asked for
  // are shown as they are.
  options.timeline.summariseStartup = !fullStartup && onlyKinds.empty() && onlyThreads.empty();
  // Filled in only after parsing, so that a folder given with --lib-dir takes precedence.
  if (options.libDir.empty()) options.libDir = zsim::LibraryDirBesideExecutable();

  zsim::Scenario scenario;
  try {
    if (scenarioPath.empty()) {
      auto text = zsim::BuiltinFile("default.yaml");
      scenario =
          zsim::ParseScenario(std::string(text.value_or("")), "default.yaml (built in)", [](const std::string& p) {
            // Files that the built-in scenario refers to are looked up among the built-in ones
            // too, so the default run needs no scenario files on disk. A name that is not there
            // gives an empty optional, which the reader reports as unreadable.
            auto f = zsim::BuiltinFile(p);
            return f ? std::optional<std::string>(std::string(*f)) : std::nullopt;
          });
    } else {
      scenario = zsim::LoadScenarioFile(scenarioPath);
    }
    // A run of a sweep ends itself at its limit even when the sweep is gone.
    if ((learnCalls || !withFault.empty()) && app.count("--time-limit") > 0)
      ::alarm(static_cast<unsigned>(sweep.limitSeconds));
    if (learnCalls) {
      // Plans that fire at every call without changing it: the world notes each call it counts.
      for (const std::string& call : sim::KnownFaultCalls()) {
        zsim::FaultPlan p;
        p.call = call;
        p.when = "always";
        p.fail = false;
        scenario.world.faults.push_back(p);
      }
    }
    if (!withFault.empty()) {
      // Parsing checks only the form of the argument, so the function's name is looked up
      // separately. Both failures share one message and return 2 before anything runs.
      const std::optional<zsim::SweepFault> fault = zsim::ParseSweepFaultArgument(withFault);
      if (!fault || !sim::IsKnownFaultCall(fault->call)) {
        std::cerr << "zorosvc-sim: --with-fault needs MODE@START:FUNCTION (MODE fail-always, fail-once, late-once or "
                     "late-always; FUNCTION an outside call), not '"
                  << withFault << "'\n";
        return 2;
      }
      std::cout << "fault added: " << zsim::SweepFaultYaml(*fault) << "\n";
      scenario.world.faults.push_back(zsim::SweepFaultPlan(*fault));
    }
    // Runs after the plans above have been added, so the names from the command line are checked
    // together with the scenario's own.
    zsim::CheckFaultNames(scenario);
  } catch (const zsim::ScenarioError& e) {
    // The text already starts with the file and line, so only the program's name is put before it.
    // This handler must come before the general one, because ScenarioError is itself a
    // std::exception and would be given the file name twice.
    std::cerr << "zorosvc-sim: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    // A refusal the parser did not place still names the file.
    std::cerr << "zorosvc-sim: " << (scenarioPath.empty() ? std::string("default.yaml") : scenarioPath)
              << ": cannot read the scenario: " << e.what() << "\n";
    return 2;
  }
  // Finds the entry that ends last by its time, not by its place in the list. On a tie the later
  // entry in the list is kept.
  const zsim::Action* last = nullptr;
  for (const zsim::Action& a : scenario.timeline) {
    if (last == nullptr || a.LastAt() >= last->LastAt()) last = &a;
  }
  // An entry that falls exactly at the end of the run is allowed. With --for 60s, a last entry at
  // 60 s passes and one at 61 s is refused, since it could not be played.
  if (options.duration && last != nullptr && last->LastAt() > *options.duration) {
    std::cerr << "zorosvc-sim: --for " << forText << " ends before the scenario's timeline (its last entry, "
              << last->loc.Text() << ")\n";
    return 2;
  }
  // The Windows run leaves main here, so the power cuts, the schedules and the seed further down
  // apply to the simulated world only.
  if (backend == "win32") {
    win32.duration = options.duration;
    win32.runner = winrun;
    // The environment variable is asked only when --winrun gave nothing.
    if (win32.runner.empty()) {
      if (const char* env = std::getenv("SV7_WINRUN")) win32.runner = env;
    }
    win32.planOut = planOut;
    // Naming a plan file also means stopping once it is written; there is no separate switch for
    // that.
    win32.planOnly = !planOut.empty();
    win32.print = !quiet;
    win32.minLevel = options.timeline.minLevel;
    return zsim::RunOnWin32(scenario, win32);
  }
  // Reached only with the world backend, which writes no plan. Refusing the option keeps it from
  // being silently ignored.
  if (!planOut.empty()) {
    std::cerr << "zorosvc-sim: --write-plan is for --backend win32\n";
    return 2;
  }
  // A scenario may be limited to the other backend. This is tested before ForBackend is applied,
  // and the message adds the place of the list when it is known.
  if (std::find(scenario.backends.begin(), scenario.backends.end(), "world") == scenario.backends.end()) {
    std::cerr << "zorosvc-sim: " << scenario.file
              << " does not run on the world (backends:" << Where(scenario.backendsLoc) << "); give --backend win32\n";
    return 2;
  }
  // Replaces the scenario with its form for this backend, so all three ways of running below start
  // from the same one.
  scenario = zsim::ForBackend(scenario, "world");
  if (powerCuts) {
    // The seed has to be set before the runs start. Without --seed the call is left out, so the
    // world keeps its default scheduling.
    if (seedOption->count() > 0) sim::W().SetScheduleSeed(seed);
    return zsim::RunPowerCuts(scenario, options, stdout);
  }
  if (schedules > 0)
    return zsim::RunSchedules(seedOption->count() > 0 ? seed : 1, schedules,
                              [&] { return zsim::RunScenario(scenario, options); });
  // The plain single run. The seed is set only when it was given, so "--seed 0" and no seed remain
  // different cases.
  if (seedOption->count() > 0) sim::W().SetScheduleSeed(seed);
  return zsim::RunScenario(scenario, options);
}
