// The scenario on the real platform: the same file played against Sv7ZOroS.dll under Windows
// or Wine by zorosvc-winrun.exe, in real time, with the suite's Windows stand-ins. This side
// decides whether the scenario can run there, writes the plan the runner plays, reads back
// what happened and checks the expectations on it. No world and no module here.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Scenario.h"

namespace zsim {

// What of the scenario the Windows stand-ins and Wine cannot give or the runner cannot see,
// each named with where the file asks for it ("sessions beyond the console (x.yaml:12)").
// Expectations left to other backends (backends: [world]) do not count.
std::vector<std::string> Win32Refusals(const Scenario& scenario);

// The scenario as one backend sees it: the expectations (and durable ones) given only to
// other backends left out.
Scenario ForBackend(const Scenario& scenario, const std::string& backend, std::size_t* leftOut = nullptr);

struct Win32Options {
  std::optional<Ms> duration;  // instead of the scenario's own
  // How far every time window of an expectation is widened at both ends: the real
  // platform's timers and thread switches come late by some milliseconds, more on a busy
  // machine and under Wine.
  Ms slack = 500;
  // The command that runs zorosvc-winrun.exe (before its two arguments), as a shell would
  // read it: "wine build/windows/bin/zorosvc-winrun.exe".
  std::string runner;
  std::string planOut;    // write the plan here (and keep it); "" a temporary file
  bool planOnly = false;  // write the plan and stop
  bool print = true;      // the timeline on the terminal
  std::uint32_t minLevel = 53;
  std::FILE* out = stdout;
};

// The plan the runner plays, as JSON text. Throws ScenarioError for a registry seed file
// that cannot be read.
std::string Win32PlanText(const Scenario& scenario, const Win32Options& options);

// Runs the scenario on win32: 0 every expectation holds, 1 one fails, 2 the scenario needs
// what win32 cannot give (named on standard error) or the run could not be made.
int RunOnWin32(const Scenario& scenario, const Win32Options& options);

}  // namespace zsim
