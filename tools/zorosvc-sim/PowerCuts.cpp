#include "PowerCuts.h"

#include <string>

#include "sim/world/World.h"

namespace zsim {

namespace {

// The run's own output is not wanted here: only what breaks.
struct QuietRun {
  std::FILE* sink = std::fopen("/dev/null", "w");
  ~QuietRun() {
    if (sink != nullptr) std::fclose(sink);
  }
};

}  // namespace

int RunPowerCuts(const Scenario& scenario, RunOptions options, std::FILE* out) {
  if (scenario.durable.empty()) {
    std::fprintf(stderr, "zorosvc-sim: %s has no durable: section; --power-cuts checks what it expects to be kept\n",
                 scenario.file.c_str());
    return 2;
  }
  QuietRun quiet;
  if (quiet.sink == nullptr) {
    std::fprintf(stderr, "zorosvc-sim: cannot open /dev/null\n");
    return 2;
  }
  options.processMayEnd = true;
  options.printExpectations = false;
  options.timeline.print = false;
  options.timeline.out = quiet.sink;
  options.traceOut.clear();
  options.callsOut.clear();
  options.registryOut.clear();
  options.reportOut.clear();

  bool broken = false;
  auto report = [&](const std::string& cut, const RunResult& result) {
    bool holds = true;
    for (const Outcome& o : result.durable) {
      if (o.holds) continue;
      holds = false;
      std::fprintf(out, "%s: %s (%s): %s\n", cut.c_str(), o.expectation->Describe().c_str(),
                   o.expectation->loc.Text().c_str(), o.detail.c_str());
    }
    return holds;
  };

  RunResult whole;
  options.result = &whole;
  options.cutAtWrite.reset();
  if (int rc = RunScenario(scenario, options); rc == 2) return 2;
  if (!report("no cut", whole)) broken = true;
  const std::uint64_t writes = whole.writes;

  std::uint64_t kept = 0;
  for (std::uint64_t k = 1; k <= writes; ++k) {
    RunResult cut;
    options.result = &cut;
    options.cutAtWrite = k;
    if (int rc = RunScenario(scenario, options); rc == 2) return 2;
    std::string where = "cut before write " + std::to_string(k) + " of " + std::to_string(writes);
    const std::string written = sim::W().CutWrite();
    if (cut.powerCuts == 0) {
      // The run took another turn and made fewer writes: nothing was cut.
      std::fprintf(out, "%s: the run made only %llu writes; nothing was cut\n", where.c_str(),
                   static_cast<unsigned long long>(cut.writes));
    } else if (!written.empty()) {
      where += " (" + written + ")";
    }
    if (report(where, cut)) ++kept;
  }
  std::fprintf(out, "%llu of %llu cut points keep every durable expectation\n", static_cast<unsigned long long>(kept),
               static_cast<unsigned long long>(writes));
  std::fflush(out);
  return broken || kept != writes ? 1 : 0;
}

}  // namespace zsim
