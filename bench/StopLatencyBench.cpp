// How long VE7Stop takes: while idle, while an apply waits for its link, and while a pass is
// inside a slow scan call. Each case reports the virtual time VE7Stop spent (what a real
// machine would wait) and the real time it cost here, against a bare stop measured in the
// same run: a thread waiting on an event is told to end through it and waited for.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "Sv7ZOroS.h"
#include "platform/Kernel.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "sim/world/World.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr sim::Ms kFirstPassMs = 2000;
constexpr sim::Ms kSlowScanMs = 30000;

struct Sample {
  sim::Ms virtualMs = 0;
  double realUs = 0;
};

double Micros(Clock::time_point from, Clock::time_point to) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1000.0;
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? T{} : v[v.size() / 2];
}

void FreshWorld() {
  sim::World& w = sim::W();
  w.Reset();
  w.AttachDriver("bench");
}

// ---- the bare stop ----------------------------------------------------------------------

plat::HANDLE g_stop = nullptr;

plat::DWORD BareWorker(void*) {
  plat::WaitForSingleObject(g_stop, plat::INFINITE);
  return 0;
}

Sample BareStop() {
  FreshWorld();
  g_stop = plat::CreateEventA(nullptr, 1, 0, nullptr);
  plat::HANDLE thread = plat::CreateThread(nullptr, 0, BareWorker, nullptr, 0, nullptr);
  sim::W().RunUntilIdle();
  Sample s;
  const sim::Ms v0 = sim::W().Now();
  const auto r0 = Clock::now();
  plat::SetEvent(g_stop);
  plat::WaitForSingleObject(thread, 5000);
  s.realUs = Micros(r0, Clock::now());
  s.virtualMs = sim::W().Now() - v0;
  plat::CloseHandle(thread);
  plat::CloseHandle(g_stop);
  sim::W().RunUntilIdle();
  return s;
}

// ---- the module -------------------------------------------------------------------------

// Loads and starts the module, brings it into the case's state, and times VE7Stop.
Sample ModuleStop(const std::function<void()>& intoState) {
  FreshWorld();
  bench::SeedHomeWorld(sim::ApplyOutcome::Nothing, 0);  // an apply waits its full time
  void* library = ::dlopen(SV7_LIB_DIR "/libSv7ZOroS.so", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    std::exit(1);
  }
  auto run = reinterpret_cast<PFN_VE7Run>(::dlsym(library, "VE7Run"));
  auto stop = reinterpret_cast<PFN_VE7Stop>(::dlsym(library, "VE7Stop"));
  if (run == nullptr || stop == nullptr || run() != 1) {
    std::fprintf(stderr, "VE7Run failed\n");
    std::exit(1);
  }
  sim::W().RunUntilIdle();
  intoState();
  Sample s;
  const sim::Ms v0 = sim::W().Now();
  const auto r0 = Clock::now();
  const std::int32_t stopped = stop();
  s.realUs = Micros(r0, Clock::now());
  s.virtualMs = sim::W().Now() - v0;
  if (stopped != 1) std::fprintf(stderr, "VE7Stop returned %d\n", stopped);
  // Whatever still ends (a call that had not returned) does so before the unload.
  sim::W().RunFor(kSlowScanMs);
  ::dlclose(library);
  return s;
}

struct Case {
  const char* name;
  std::function<void()> intoState;
};

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

  const std::vector<Case> cases = {
      {"idle", [] {}},
      {"apply waiting for its link", [] { sim::W().RunFor(kFirstPassMs + 500); }},
      {"pass inside a slow scan",
       [] {
         sim::FaultSpec slow;
         slow.fail = false;
         slow.delayMs = kSlowScanMs;
         slow.when = sim::FaultSpec::When::Once;
         sim::W().InjectFault("WifiGetScanList", slow);
         sim::W().RunFor(kFirstPassMs + 500);
       }},
  };

  std::vector<double> bare;
  std::vector<std::vector<Sample>> samples(cases.size());
  // In turns, so that the machine's drift weighs on all alike.
  for (int i = 0; i < iterations; ++i) {
    bare.push_back(BareStop().realUs);
    for (std::size_t c = 0; c < cases.size(); ++c) samples[c].push_back(ModuleStop(cases[c].intoState));
  }

  const double bareMedian = Median(bare);
  std::printf("VE7Stop, %d samples each (virtual: what a machine would wait; real: what it cost here)\n", iterations);
  std::printf("  %-28s %10s %12s %8s\n", "case", "virtual ms", "real us", "ratio");
  std::printf("  %-28s %10d %12.1f %8.2f\n", "bare stop (baseline)", 0, bareMedian, 1.0);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    std::vector<sim::Ms> virt;
    std::vector<double> real;
    for (const Sample& s : samples[c]) {
      virt.push_back(s.virtualMs);
      real.push_back(s.realUs);
    }
    const double realMedian = Median(real);
    std::printf("  %-28s %10llu %12.1f %8.2f\n", cases[c].name, static_cast<unsigned long long>(Median(virt)),
                realMedian, bareMedian > 0 ? realMedian / bareMedian : 0.0);
  }
  std::printf("  goal: at most 50 virtual ms in each case\n");
  return 0;
}
