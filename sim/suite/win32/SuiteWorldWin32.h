// The Windows stand-ins' world as the Windows tests see and steer it: the call log, the
// journal and the fault plans that the Linux build keeps in the simulated world. The wireless
// model itself is sim::suitehost::Model().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/suite/common/SuiteHost.h"

namespace sim::win32host {

struct JournalLine {
  std::uint64_t ms = 0;
  std::uint32_t tid = 0;
  std::string kind;
  std::string text;
};

// A planned fault of one call (by its function name, or "function:detail").
struct Fault {
  enum class When { Once, Always, Nth };
  When when = When::Once;
  std::uint32_t n = 1;  // for Nth: the 1-based call that fails
  bool fail = true;     // false: answer normally, only after delayMs
  std::uint32_t error = 31;
  std::uint64_t delayMs = 0;  // real time the call takes before it answers
};

void InjectFault(const std::string& call, Fault fault);
void ClearFaults();

std::vector<suitehost::CallRecord> Calls();
// The same with when (NowMs) and on which thread each call came.
struct TimedCall {
  std::uint64_t ms = 0;
  std::uint32_t tid = 0;
  suitehost::CallRecord call;
};
std::vector<TimedCall> TimedCalls();
std::vector<std::string> CalledFunctions();  // "KestoApi.WifiGetAdapterList", in order
std::vector<JournalLine> Journal();

// Back to a fresh state: no calls, no journal, no faults.
void ResetLogs();

}  // namespace sim::win32host
