// zorosvc-sim: the host of the zero-configuration service module on a simulated world.
//
//   zorosvc-sim [SCENARIO] [--for DURATION] [--realtime] [--level N] [--quiet]
//               [--trace-out FILE] [--calls-out FILE] [--registry-out FILE] [--report FILE.html]
//               [--seed N] [--schedules K]
//               [--log-window N]
//   zorosvc-sim --list [FOLDER]      the scenarios of a folder, with their descriptions
//   zorosvc-sim --explain SCENARIO   what a scenario sets up and expects, in words
//   zorosvc-sim --power-cuts SCENARIO   a power cut at every write, each run checked
//                                       against the scenario's durable expectations
//
// Without a scenario it runs the built-in default one. Exit status: 0 every expectation
// holds, 1 one fails, 2 bad arguments or a bad scenario.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "BuiltinFiles.h"
#include "ModuleHost.h"
#include "PowerCuts.h"
#include "ScenarioParser.h"
#include "ScenarioRun.h"
#include "Schedules.h"
#include "WorldBuilder.h"
#include "sim/world/World.h"
#include "ScenarioText.h"

int main(int argc, char** argv) {
  CLI::App app{"Runs the Sv7ZOroS module on a simulated wireless world described by a scenario file, "
               "prints the timeline and checks the scenario's expectations.",
               "zorosvc-sim"};
  std::string scenarioPath, forText, level = "53";
  zsim::RunOptions options;
  bool quiet = false;
  app.add_option("scenario", scenarioPath, "Scenario file (YAML, or JSON ending in .json); default: the built-in one");
  app.add_option("--for", forText, "Virtual time to run instead of the scenario's duration (120s, 90s, 2m)");
  app.add_flag("--realtime", options.realTime, "Run on the real clock instead of virtual time");
  app.add_option("--level", level, "Print trace lines of this level and above: 53, 54, 55, or none")
      ->check(CLI::IsMember({"53", "54", "55", "none"}));
  app.add_flag("-q,--quiet", quiet, "Print only the expectations and the summary");
  app.add_option("--trace-out", options.traceOut, "Write every trace line and trace event to FILE (JSON Lines)");
  app.add_option("--calls-out", options.callsOut, "Write every call to the suite's libraries to FILE (JSON Lines)");
  app.add_option("--registry-out", options.registryOut, "Write the registry at the end to FILE (.reg text)");
  app.add_option("--log-window", options.logWindow,
                 "Entries each of the world's logs keeps while it runs (default 1024, at least 1); what "
                 "the host prints, writes and checks is streamed, whatever the window");
  app.add_option("--lib-dir", options.libDir, "Folder of libSv7ZOroS.so (default: ../lib beside the executable)");
  std::uint64_t seed = 0, schedules = 0;
  CLI::Option* seedOption =
      app.add_option("--seed", seed, "Preempt at every world call under this seed (the same seed, the same run)");
  app.add_option("--schedules", schedules, "Run K seeds (from --seed, default 1); each failure is named with its seed")
      ->check(CLI::PositiveNumber);
  app.add_option("--report", options.reportOut, "Write a picture of the run to FILE (one self-contained HTML page)");
  std::string listDir, explainPath;
  app.add_option("--list", listDir, "List the scenarios of a folder with their names and descriptions, and stop")
      ->expected(0, 1)
      ->default_str("scenarios");
  app.add_option("--explain", explainPath, "Say in words what a scenario sets up and expects, and stop");
  bool powerCuts = false;
  app.add_flag("--power-cuts", powerCuts,
               "Cut the power before each write of the run in turn, start the service again 1 s later and "
               "check the scenario's durable expectations");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "zorosvc-sim: " << e.what() << "\n" << "Run with --help for the arguments.\n";
    return 2;
  }

  if (app.count("--list") > 0) return zsim::ListScenarios(listDir.empty() ? "scenarios" : listDir, std::cout, std::cerr);
  if (!explainPath.empty()) return zsim::ExplainScenarioFile(explainPath, std::cout, std::cerr);

  if (!forText.empty()) {
    options.duration = zsim::ParseDuration(forText);
    if (!options.duration || *options.duration == 0) {
      std::cerr << "zorosvc-sim: --for needs a duration such as 120s, 90s or 2m, not '" << forText << "'\n";
      return 2;
    }
  }
  options.timeline.minLevel = level == "none" ? 1000 : static_cast<std::uint32_t>(std::stoul(level));
  options.timeline.print = !quiet;
  if (options.libDir.empty()) options.libDir = zsim::LibraryDirBesideExecutable();

  zsim::Scenario scenario;
  try {
    if (scenarioPath.empty()) {
      auto text = zsim::BuiltinFile("default.yaml");
      scenario = zsim::ParseScenario(std::string(text.value_or("")), "default.yaml (built in)", [](const std::string& p) {
        auto f = zsim::BuiltinFile(p);
        return f ? std::optional<std::string>(std::string(*f)) : std::nullopt;
      });
    } else {
      scenario = zsim::LoadScenarioFile(scenarioPath);
    }
    zsim::CheckFaultNames(scenario);
  } catch (const zsim::ScenarioError& e) {
    std::cerr << "zorosvc-sim: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    // A refusal the parser did not place still names the file.
    std::cerr << "zorosvc-sim: " << (scenarioPath.empty() ? std::string("default.yaml") : scenarioPath)
              << ": cannot read the scenario: " << e.what() << "\n";
    return 2;
  }
  const zsim::Action* last = nullptr;
  for (const zsim::Action& a : scenario.timeline) {
    if (last == nullptr || a.LastAt() >= last->LastAt()) last = &a;
  }
  if (options.duration && last != nullptr && last->LastAt() > *options.duration) {
    std::cerr << "zorosvc-sim: --for " << forText << " ends before the scenario's timeline (its last entry, "
              << last->loc.Text() << ")\n";
    return 2;
  }
  if (powerCuts) {
    if (seedOption->count() > 0) sim::W().SetScheduleSeed(seed);
    return zsim::RunPowerCuts(scenario, options, stdout);
  }
  if (schedules > 0)
    return zsim::RunSchedules(seedOption->count() > 0 ? seed : 1, schedules,
                              [&] { return zsim::RunScenario(scenario, options); });
  if (seedOption->count() > 0) sim::W().SetScheduleSeed(seed);
  return zsim::RunScenario(scenario, options);
}
