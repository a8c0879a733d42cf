#include "sim/world/LogWindow.h"

#include <atomic>

namespace sim {

namespace {
// One number for every log of the process, in one place: the suite's libraries add to the
// logs through the world's own code, so they all see the same window.
std::atomic<std::size_t> g_window{kDefaultLogWindow};
}  // namespace

std::size_t LogWindow() { return g_window.load(std::memory_order_relaxed); }

void SetLogWindow(std::size_t entries) { g_window.store(entries < 1 ? 1 : entries, std::memory_order_relaxed); }

}  // namespace sim
