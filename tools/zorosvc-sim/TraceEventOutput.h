// --trace-event-out: the run in the Trace Event format (JSON object form), which Perfetto's
// UI and Chromium's tracing view open: a track per thread named as on the timeline, an
// instant per happening with its text and arguments, a flow from each posted message and set
// event to the thread that handles it, virtual time as the timestamps.
//
// The virtual clock counts milliseconds and many happenings share one; in the file they
// stand 1 us apart in their order within it (at most 999 us), so each can be picked out.
// Written as the run goes: a long run costs no memory here.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Expectations.h"
#include "Flows.h"
#include "Scenario.h"

namespace zsim {

class TraceEventOutput {
 public:
  TraceEventOutput() = default;
  ~TraceEventOutput();
  TraceEventOutput(const TraceEventOutput&) = delete;
  TraceEventOutput& operator=(const TraceEventOutput&) = delete;

  bool Open(const std::string& path);  // false when the file cannot be written
  void Add(const Happening& happening);
  // The tracks' names, the run's facts and the outcomes, and the end of the file; false
  // when a write failed.
  bool Finish(const Scenario& scenario, Ms duration, const std::vector<Outcome>& outcomes);

  // The happening's arguments as the file shows them (kind, text and its fields).
  static std::map<std::string, std::string> ArgsOf(const Happening& happening);

 private:
  void Write(const std::string& event);

  std::FILE* m_file = nullptr;
  bool m_ok = true;
  bool m_first = true;
  FlowTracker m_flows;
  std::size_t m_index = 0;
  Ms m_instant = 0;
  std::uint64_t m_inInstant = 0;
  std::map<std::uint32_t, std::string> m_threads;  // tid -> label
  std::vector<std::uint32_t> m_threadOrder;
};

}  // namespace zsim
