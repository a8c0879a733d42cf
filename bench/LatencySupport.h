// Helpers of the latency benchmarks: steady-clock samples, their median, journal text
// matching and the module's exports.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

template <typename F>
F Resolve(void* library, const char* name) {
  void* entry = ::dlsym(library, name);
  if (entry == nullptr) {
    std::fprintf(stderr, "export %s missing\n", name);
    std::exit(1);
  }
  return reinterpret_cast<F>(entry);
}

}  // namespace bench
