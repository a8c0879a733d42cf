#include "support/TraceStore.h"

#include <cstdlib>

namespace testsupport {

namespace {

std::uint32_t Number(const sim::Call& call, const std::string& name) {
  return static_cast<std::uint32_t>(std::strtoul(call.Arg(name).c_str(), nullptr, 0));
}

}  // namespace

// The trace library's calls in the call log: the lines with their formatted text.
std::vector<TraceRecord> ReadTraceLines() {
  std::vector<TraceRecord> lines;
  for (const sim::Call& call : sim::W().Calls()) {
    if (call.library != "Lumbrix") continue;
    if (call.function != "EvTraceCustomLog" && call.function != "EvTraceFormatArgs") continue;
    TraceRecord r;
    r.level = Number(call, "level");
    r.text = call.Arg("text");
    r.unit = call.Arg("unit");
    r.line = static_cast<std::int32_t>(std::strtol(call.Arg("line").c_str(), nullptr, 0));
    r.tid = call.tid;
    lines.push_back(r);
  }
  return lines;
}

std::vector<TraceEventRecord> ReadTraceEvents() {
  std::vector<TraceEventRecord> events;
  for (const sim::Call& call : sim::W().Calls()) {
    if (call.library != "Lumbrix") continue;
    if (call.function != "EvTraceString" && call.function != "EvTraceStart") continue;
    TraceEventRecord e;
    e.type = call.function == "EvTraceString" ? Number(call, "type") : 0;
    e.eventId = Number(call, "eventId");
    e.text = call.Arg("text");
    e.tid = call.tid;
    events.push_back(e);
  }
  return events;
}

std::vector<std::string> ReadTimeline() {
  // The journal and the call log grow together: the n-th "call" entry is the n-th call.
  const std::vector<sim::Call> calls = sim::W().Calls();
  std::size_t nextCall = 0;
  std::vector<std::string> labels;
  for (const sim::JournalEntry& entry : sim::W().Journal()) {
    if (entry.kind == "event") {
      labels.push_back(entry.text);
    } else if (entry.kind == "debug") {
      labels.push_back("debug: " + entry.text);
    } else if (entry.kind == "call" && nextCall < calls.size()) {
      const sim::Call& call = calls[nextCall++];
      const bool lumbrix = call.library == "Lumbrix";
      if (lumbrix && (call.function == "EvTraceCustomLog" || call.function == "EvTraceFormatArgs")) {
        labels.push_back("trace: " + call.Arg("text"));
      } else if (lumbrix && (call.function == "EvTraceString" || call.function == "EvTraceStart")) {
        labels.push_back("event: " + call.Arg("text"));
      } else {
        labels.push_back(call.function);
      }
    }
  }
  return labels;
}

}  // namespace testsupport
