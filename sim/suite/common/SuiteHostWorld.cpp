// The stand-ins' host on the simulated world.
#include "sim/suite/common/SuiteHost.h"

#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "sim/world/World.h"

namespace sim::suitehost {

std::uint64_t NowMs() { return W().Now(); }
std::uint64_t FileTimeNow() { return W().FileTimeNow(); }

// The service process, as the world's kernel numbers it.
std::uint32_t ProcessId() { return 4200; }

std::uint32_t ThreadId() { return W().CurrentThreadId(); }

std::optional<std::uint32_t> CheckFault(const std::string& function, const std::string& detail) {
  if (detail.empty()) return W().CheckFault(function);
  // The specific plan wins; both plans count the call.
  std::optional<std::uint32_t> specific = W().CheckFault(function + ":" + detail);
  std::optional<std::uint32_t> general = W().CheckFault(function);
  return specific ? specific : general;
}

void RecordCall(CallRecord call) {
  Call c;
  c.library = std::move(call.library);
  c.function = std::move(call.function);
  c.args = std::move(call.args);
  c.result = std::move(call.result);
  W().RecordCall(std::move(c));
}

void Note(const std::string& kind, const std::string& text) { W().Note(kind, text); }

namespace {
template <typename S>
std::string UserOf(S& sessions) {
  if constexpr (requires { sessions.CurrentUser(); })
    return sessions.CurrentUser();
  else
    return {};
}
}  // namespace

std::string CurrentUser() { return UserOf(W().Sess()); }

void Schedule(std::uint64_t delayMs, std::function<void()> fn) { W().Schedule(delayMs, std::move(fn), "vendor"); }

Wireless& Model() { return W().Wifi(); }

}  // namespace sim::suitehost
