// The stand-ins' host on the simulated world.
#include "sim/suite/common/SuiteHost.h"
#include "sim/world/FreeRunning.h"
#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "sim/world/World.h"

namespace sim::suitehost {

std::uint64_t NowMs() { return W().Now(); }
std::uint64_t FileTimeNow() { return W().FileTimeNow(); }

std::uint32_t ProcessId() { return World::kProcessId; }

std::uint32_t ThreadId() { return W().CurrentThreadId(); }

std::optional<std::uint32_t> CheckFault(const std::string& function, const std::string& detail) {
  // An empty detail takes the one-argument lookup, so the world is never asked about a detail that
  // the call does not have.
  return detail.empty() ? W().CheckFault(function) : W().CheckFault(function, detail);
}

void RecordCall(CallRecord call) {
  // CallRecord and the world's Call are separate types, so the fields are moved across one by one;
  // a field added to CallRecord is lost here until it gets its own line.
  Call c;
  c.library = std::move(call.library);
  c.function = std::move(call.function);
  c.args = std::move(call.args);
  c.result = std::move(call.result);
  c.identity = std::move(call.identity);
  W().RecordCall(std::move(c));
}

void Note(const std::string& kind, const std::string& text) { W().Note(kind, text); }

// The result is what QuietLeave needs back, so it must reach the matching LeaveCall; SuiteCall
// keeps it as a member for that.
bool EnterCall() { return QuietEnter(); }
void LeaveCall(bool entered) { QuietLeave(entered); }

std::string CurrentUser() { return W().Sess().CurrentUser(); }

void Schedule(std::uint64_t delayMs, std::function<void()> fn) { W().Schedule(delayMs, std::move(fn), "vendor"); }

Wireless& Model() { return W().Wifi(); }

}  // namespace sim::suitehost
