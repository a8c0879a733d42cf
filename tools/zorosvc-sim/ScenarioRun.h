// Runs a scenario: builds its world, loads the module, calls VE7Run, plays the timeline on
// the world's clock, calls VE7Stop, unloads, and checks the expectations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Expectations.h"
#include "RunRecorder.h"
#include "Scenario.h"

namespace zsim {

// What a run leaves for a caller that runs a scenario again and again (--power-cuts).
struct RunResult {
  std::uint64_t writes = 0;      // of the service to the registry and the stores
  std::uint64_t powerCuts = 0;   // service processes that ended
  std::vector<Outcome> durable;  // one per durable expectation, in their order
};

struct RunOptions {
  std::string libDir;  // where libSv7ZOroS.so is
  bool realTime = false;
  std::optional<Ms> duration;  // instead of the scenario's own
  TimelineOptions timeline;
  std::string traceOut, callsOut, registryOut;  // files to write ("" none), the first two as the run goes
  std::string reportOut;                        // the HTML picture of the run ("" none)
  std::string traceEventOut;                    // the run in the Trace Event format ("" none)
  // Entries each of the world's logs keeps. The host reads none of them back (it is handed
  // every entry as it is made), so a small window only bounds the memory of a long run.
  std::size_t logWindow = kHostLogWindow;
  static constexpr std::size_t kHostLogWindow = 1024;
  // The service process may end in this run: every export, the first VE7Run and the last
  // VE7Stop too, runs on the host's call thread, which a cut can stop. On by itself for a
  // scenario with a power-cut or restart entry.
  bool processMayEnd = false;
  // A cut just before this write of the run (1-based, any write), the service starting
  // again restartAfter later.
  std::optional<std::uint64_t> cutAtWrite;
  Ms restartAfter = 1000;
  bool printExpectations = true;  // false: only the caller looks at the result
  RunResult* result = nullptr;
};

// The exit status: 0 all expectations hold, 1 one failed, 2 the run could not be made
// (an output file, the module, a registry seed); messages go to standard error.
int RunScenario(const Scenario& scenario, const RunOptions& options);

}  // namespace zsim
