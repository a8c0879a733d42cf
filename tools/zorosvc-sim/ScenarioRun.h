// Runs a scenario: builds its world, loads the module, calls VE7Run, plays the timeline on
// the world's clock, calls VE7Stop, unloads, and checks the expectations.
#pragma once

#include <cstddef>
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
  std::string traceOut, callsOut, registryOut;  // files to write ("" none), the first two as the run goes
  std::string reportOut;                        // the HTML picture of the run ("" none)
  std::string traceEventOut;                    // the run in the Trace Event format ("" none)
  // Entries each of the world's logs keeps. The host reads none of them back (it is handed
  // every entry as it is made), so a small window only bounds the memory of a long run.
  std::size_t logWindow = kHostLogWindow;
  static constexpr std::size_t kHostLogWindow = 1024;
};

// The exit status: 0 all expectations hold, 1 one failed, 2 the run could not be made
// (an output file, the module, a registry seed); messages go to standard error.
int RunScenario(const Scenario& scenario, const RunOptions& options);

}  // namespace zsim
