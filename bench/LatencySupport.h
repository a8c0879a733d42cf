// Helpers of the latency benchmarks: steady-clock samples, their median, journal text
// matching, the module's exports and the interleaved run both benchmarks make.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/world/World.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline std::int64_t Micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

inline double Median(std::vector<std::int64_t> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return n % 2 != 0 ? static_cast<double>(samples[n / 2])
                    : (static_cast<double>(samples[n / 2 - 1]) + static_cast<double>(samples[n / 2])) / 2.0;
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Both medians after the warm-up and their ratio; 1 when a run has not one sample per turn.
inline int Report(const char* title, const std::vector<std::int64_t>& bare, const std::vector<std::int64_t>& module,
                  int iterations, int warmup, double goal) {
  const auto turns = static_cast<std::size_t>(iterations + warmup);
  if (module.size() != turns || bare.size() != turns) {
    std::fprintf(stderr, "%zu module and %zu bare samples for %d turns\n", module.size(), bare.size(),
                 iterations + warmup);
    return 1;
  }
  const double bareMedian = Median(std::vector<std::int64_t>(bare.begin() + warmup, bare.end()));
  const double moduleMedian = Median(std::vector<std::int64_t>(module.begin() + warmup, module.end()));
  std::printf("%s, %d samples each\n", title, iterations);
  std::printf("  bare hand-off   median %10.1f us\n", bareMedian);
  std::printf("  module          median %10.1f us\n", moduleMedian);
  std::printf("  ratio           %10.2f (goal: at most %.2f)\n", bareMedian > 0 ? moduleMedian / bareMedian : 0.0,
              goal);
  return 0;
}

template <typename F>
F Resolve(void* library, const char* name) {
  void* entry = ::dlsym(library, name);
  if (entry == nullptr) {
    std::fprintf(stderr, "export %s missing\n", name);
    std::exit(1);
  }
  return reinterpret_cast<F>(entry);
}

// The steps of one latency benchmark: a bare hand-off and the module, each started, run one
// turn at a time and finished. observe records the module's samples into *run.
template <typename Baseline, typename Module, typename Run>
struct LatencySteps {
  const char* title;
  double goal;  // the ratio aimed at
  void (*observe)(const sim::JournalEntry&);
  Run** run;
  void (*startBaseline)(Baseline&);
  void (*baselineOnce)(Baseline&);
  void (*finishBaseline)(Baseline&);
  void (*startModule)(Module&);
  void (*moduleOnce)(Module&, Run&);
};

// The module StartModule loaded, stopped, settled and unloaded.
template <typename Module>
void FinishModule(Module& m) {
  m.stop();
  sim::W().RunUntilIdle();
  ::dlclose(m.library);
}

// Both sides set up side by side on the world's real-time mode and measured in turns, so
// that the machine's drift during the run weighs on both alike. The first argument is the
// number of samples (300 unless given), taken after a warm-up of 10.
template <typename Baseline, typename Module, typename Run>
int RunInterleaved(int argc, char** argv, const LatencySteps<Baseline, Module, Run>& steps) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int warmup = 10;

  sim::World& w = sim::W();
  w.Reset();
  w.SetRealTime(true);
  w.AttachDriver("bench");
  w.SetJournalObserver(steps.observe);

  Baseline baseline;
  steps.startBaseline(baseline);
  Module module;
  Run measured;
  *steps.run = &measured;
  steps.startModule(module);
  for (int i = 0; i < iterations + warmup; ++i) {
    steps.baselineOnce(baseline);
    steps.moduleOnce(module, measured);
  }
  FinishModule(module);
  *steps.run = nullptr;
  steps.finishBaseline(baseline);
  w.SetJournalObserver(nullptr);

  return Report(steps.title, baseline.samples, measured.samples, iterations, warmup, steps.goal);
}

}  // namespace bench
