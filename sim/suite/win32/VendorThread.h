// The vendor service's thread of the Windows stand-ins: runs scheduled work in real time, in
// order of due time and then of scheduling, one item at a time.
#pragma once

#include <cstdint>
#include <functional>

namespace sim::win32host {

// Milliseconds since the stand-ins were first used.
std::uint64_t NowMs();

// Runs fn after delayMs on the vendor thread (started on first use; it lives as long as the
// process, so work scheduled by a library must not outlive that library).
void ScheduleOnVendorThread(std::uint64_t delayMs, std::function<void()> fn);

// Blocks until everything due up to now has run (for tests that must see its effects).
void DrainVendorThread();

// The vendor thread's id, 0 before it started.
std::uint32_t VendorThreadId();

}  // namespace sim::win32host
