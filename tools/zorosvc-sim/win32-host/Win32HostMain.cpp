// zorosvc-sim-win32: zorosvc-sim --backend win32 without the simulated world, for the build
// machine of a Windows build. The same arguments as there, those of the win32 backend.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

#include "ScenarioParser.h"
#include "Win32Backend.h"

// Turns the arguments into Win32Options and leaves the run to RunOnWin32, whose return value is
// the exit status. Bad arguments, a bad scenario and exceptions thrown on the way end in status 2.
int main(int argc, char** argv) {
  CLI::App app{"Runs a scenario against the real Sv7ZOroS.dll under Wine and checks its expectations.",
               "zorosvc-sim-win32"};
  std::string path, forText, level = "53", winrun, planOut;
  zsim::Win32Options options;
  bool quiet = false;
  app.add_option("scenario", path, "Scenario file (YAML, or JSON ending in .json)")->required();
  app.add_option("--for", forText, "Real time to run instead of the scenario's duration (10s, 1m)");
  app.add_option("--level", level, "Print trace lines of this level and above: 53, 54, 55, or none")
      ->check(CLI::IsMember({"53", "54", "55", "none"}));
  app.add_flag("-q,--quiet", quiet, "Print only the expectations and the summary");
  app.add_option("--winrun", winrun, "The command that runs zorosvc-winrun.exe (default: $SV7_WINRUN)");
  app.add_option("--write-plan", planOut, "Write the plan the runner plays to FILE and stop");
  app.add_option("--slack", options.slack, "Milliseconds by which each time window is widened at both ends");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help by an exception too, with exit code 0; app.exit prints the help. The
    // library's own codes for real errors are replaced by 2.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "zorosvc-sim-win32: " << e.what() << "\n";
    return 2;
  }
  try {
    zsim::Scenario scenario = zsim::LoadScenarioFile(path);
    if (!forText.empty()) {
      options.duration = zsim::ParseDuration(forText);
      // Zero is refused like unreadable text.
      if (!options.duration || *options.duration == 0) {
        std::cerr << "zorosvc-sim-win32: --for needs a duration such as 10s, not '" << forText << "'\n";
        return 2;
      }
      for (const zsim::Action& a : scenario.timeline) {
        // An action whose last time equals the duration still passes; only a later one is refused.
        if (a.LastAt() > *options.duration) {
          std::cerr << "zorosvc-sim-win32: --for " << forText << " ends before the scenario's timeline ("
                    << a.loc.Text() << ")\n";
          return 2;
        }
      }
    }
    options.runner = winrun;
    // The option wins over the environment. With neither given, the runner stays empty and
    // RunOnWin32 receives it so.
    if (options.runner.empty()) {
      if (const char* env = std::getenv("SV7_WINRUN")) options.runner = env;
    }
    options.planOut = planOut;
    options.planOnly = !planOut.empty();
    options.print = !quiet;
    // 1000 lies above 55, the highest level offered, so no offered level reaches it. IsMember has
    // let only numbers and "none" through, so stoul finds digits here.
    options.minLevel = level == "none" ? 1000 : static_cast<std::uint32_t>(std::stoul(level));
    return zsim::RunOnWin32(scenario, options);
  } catch (const zsim::ScenarioError& e) {
    std::cerr << "zorosvc-sim-win32: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    // The scenario's path is put in front here, which the ScenarioError branch does not do.
    std::cerr << "zorosvc-sim-win32: " << path << ": " << e.what() << "\n";
    return 2;
  }
}
