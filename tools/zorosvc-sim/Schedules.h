// Runs one scenario under many schedules of the world's seeded preemption.
#pragma once

#include <cstdint>
#include <functional>

namespace zsim {

// Runs runOne under the seeds first .. first + count - 1, each in a child process of its
// own (a deadlock or a crash under one seed is that seed's failure, and the others still
// run), and reports each failing seed with the end of what its run printed. Gives 0 when
// every run gave 0, else 1.
int RunSchedules(std::uint64_t first, std::uint64_t count, const std::function<int()>& runOne);

}  // namespace zsim
