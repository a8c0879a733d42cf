// The stand-ins' host on Win32: the real clock, process and thread ids, the impersonated
// user, the stand-ins' own vendor thread, call log, journal and fault plans, and the one
// wireless model that the three libraries share (they all reach it in the suite's world
// library).
#include "sim/suite/common/SuiteHost.h"

#include <map>
#include <mutex>
#include <utility>

#include "WinApi.h"
#include "sim/suite/win32/JournalFile.h"
#include "sim/suite/win32/JournalObserver.h"
#include "sim/suite/win32/SuiteWorldWin32.h"
#include "sim/suite/win32/VendorThread.h"
#include "sim/world/Wireless.h"

namespace sim {

namespace {

struct FaultPlan {
  win32host::Fault fault;
  std::uint32_t calls = 0;
};

struct HostState {
  std::mutex mutex;
  std::vector<win32host::TimedCall> calls;
  std::vector<win32host::JournalLine> journal;
  std::map<std::string, FaultPlan> faults;
};

// Never destroyed: the vendor thread may still note something while the process ends.
HostState& State() {
  static HostState* state = new HostState;
  return *state;
}

// Counts the call against the plan and tells whether this call is hit.
bool Hit(FaultPlan& plan) {
  ++plan.calls;
  switch (plan.fault.when) {
    case win32host::Fault::When::Once:
      return plan.calls == 1;
    case win32host::Fault::When::Always:
      return true;
    case win32host::Fault::When::Nth:
      return plan.calls == plan.fault.n;
  }
  return false;
}

struct Answer {
  bool planned = false;
  std::uint64_t delayMs = 0;
  std::optional<std::uint32_t> error;
};

Answer Consult(const std::string& call) {
  HostState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.faults.find(call);
  if (it == s.faults.end() || !Hit(it->second)) return {};
  const win32host::Fault& f = it->second.fault;
  return {true, f.delayMs, f.fail ? std::optional<std::uint32_t>(f.error) : std::nullopt};
}

std::optional<std::uint32_t> Apply(const Answer& answer) {
  if (answer.delayMs > 0) ::Sleep(static_cast<::DWORD>(answer.delayMs));
  return answer.error;
}

}  // namespace

namespace suitehost {

std::uint64_t NowMs() { return win32host::NowMs(); }

std::uint64_t FileTimeNow() {
  ::FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::uint32_t ProcessId() { return ::GetCurrentProcessId(); }
std::uint32_t ThreadId() { return ::GetCurrentThreadId(); }

std::optional<std::uint32_t> CheckFault(const std::string& function, const std::string& detail) {
  if (detail.empty()) return Apply(Consult(function));
  // The specific plan wins; both plans count the call.
  const Answer specific = Consult(function + ":" + detail);
  const Answer general = Consult(function);
  return Apply(specific.planned ? specific : general);
}

void RecordCall(CallRecord call) {
  const std::uint64_t ms = win32host::NowMs();
  const auto tid = static_cast<std::uint32_t>(::GetCurrentThreadId());
  const win32host::JournalLine line{ms, tid, "call", call.library + "." + call.function + " = " + call.result};
  win32host::TellJournalObserver(line, &call);
  win32host::AppendJournalFile(line.ms, line.tid, line.kind, line.text);
  HostState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls.push_back({ms, tid, std::move(call)});
}

// No world to keep out of sight here.
bool EnterCall() { return false; }
void LeaveCall(bool) {}

void Note(const std::string& kind, const std::string& text) {
  win32host::JournalLine line{win32host::NowMs(), static_cast<std::uint32_t>(::GetCurrentThreadId()), kind, text};
  win32host::TellJournalObserver(line, nullptr);
  win32host::AppendJournalFile(line.ms, line.tid, kind, text);
  HostState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.journal.push_back(std::move(line));
}

std::string CurrentUser() {
  // Only a thread that impersonates has a token of its own.
  win32::ScopedToken token;
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.Put())) return {};
  char name[257];
  ::DWORD size = sizeof(name);
  return ::GetUserNameA(name, &size) ? std::string(name) : std::string();
}

void Schedule(std::uint64_t delayMs, std::function<void()> fn) {
  win32host::ScheduleOnVendorThread(delayMs, std::move(fn));
}

Wireless& Model() {
  // Never destroyed, like the vendor thread that works on it.
  static Wireless* model = new Wireless;
  return *model;
}

}  // namespace suitehost

namespace win32host {

void InjectFault(const std::string& call, Fault fault) {
  HostState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.faults[call] = FaultPlan{fault, 0};
}

void ClearFaults() {
  HostState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.faults.clear();
}

std::vector<suitehost::CallRecord> Calls() {
  std::vector<suitehost::CallRecord> calls;
  for (TimedCall& c : TimedCalls()) calls.push_back(std::move(c.call));
  return calls;
}

std::vector<TimedCall> TimedCalls() {
  HostState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.calls;
}

std::vector<std::string> CalledFunctions() {
  std::vector<std::string> names;
  for (const auto& c : Calls()) names.push_back(c.library + "." + c.function);
  return names;
}

std::vector<JournalLine> Journal() {
  HostState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.journal;
}

void ResetLogs() {
  HostState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls.clear();
  s.journal.clear();
  s.faults.clear();
}

}  // namespace win32host

}  // namespace sim
