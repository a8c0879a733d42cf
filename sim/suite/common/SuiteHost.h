// What the stand-in libraries need from the machine they run on. The Linux build implements
// it on the simulated world (SuiteHostWorld.cpp); the Windows build on Win32 and its own
// copy of the wireless model. Nothing else of the world is reached from sim/suite.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {
class Wireless;
}

// Private to each stand-in library: never exported.
#if !defined(_WIN32)
#pragma GCC visibility push(hidden)
#endif

namespace sim::suitehost {

// One call of an exported entry point, as the call log keeps it.
struct CallRecord {
  std::string library;                                    // "KestoApi", "Quormalib", "Lumbrix"
  std::string function;                                   // the exported name
  std::vector<std::pair<std::string, std::string>> args;  // name, readable value
  std::string result;                                     // readable result ("0", "0x43297")
  std::string identity;                                   // "service", or the impersonated user
};

std::uint64_t NowMs();        // virtual ms since the world started
std::uint64_t FileTimeNow();  // UTC as 100 ns units since 1601
std::uint32_t ProcessId();    // of the calling process
std::uint32_t ThreadId();     // of the calling thread, as the platform numbers it

// The fault plan for a call: "function", or "function:detail" when detail is not empty (the
// specific plan wins, both count the call). Waits out a planned delay (virtual time), then
// gives the error to fail with, if any.
std::optional<std::uint32_t> CheckFault(const std::string& function, const std::string& detail = {});

// Bracket one call of an entry point: a free-running world keeps its own work (and the
// stand-ins') out of the race checker's sight. EnterCall's result goes to LeaveCall.
bool EnterCall();
void LeaveCall(bool entered);

void RecordCall(CallRecord call);
// A line of the world's journal ("trace", "trace-event", "note").
void Note(const std::string& kind, const std::string& text);

// The user the calling thread impersonates; "" for the service itself.
std::string CurrentUser();

// Runs fn after delayMs on the vendor service's thread.
void Schedule(std::uint64_t delayMs, std::function<void()> fn);

// The one wireless model all three libraries share.
Wireless& Model();

}  // namespace sim::suitehost

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
