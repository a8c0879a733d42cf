// Runs a scenario: builds its world, loads the module, calls VE7Run, plays the timeline on
// the world's clock, calls VE7Stop, unloads, and checks the expectations.
#pragma once

#include <optional>
#include <string>

#include "RunRecorder.h"
#include "Scenario.h"

namespace zsim {

struct RunOptions {
  std::string libDir;                // where libSv7ZOroS.so is
  bool realTime = false;
  std::optional<Ms> duration;        // instead of the scenario's own
  TimelineOptions timeline;
  std::string traceOut, callsOut, registryOut;  // files to write ("" none)
  std::string reportOut;                        // the HTML picture of the run ("" none)
};

// The exit status: 0 all expectations hold, 1 one failed, 2 the run could not be made
// (an output file, the module, a registry seed); messages go to standard error.
int RunScenario(const Scenario& scenario, const RunOptions& options);

}  // namespace zsim
