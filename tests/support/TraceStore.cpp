/*
 * Copies what the simulated world recorded into the plain records and labels that the fixtures
 * hand to tests. Trace lines and trace events come from the wireless simulation's trace store,
 * while the timeline is built from the world's journal, so one list holds event signals, debug
 * output and calls in journal order. Each function reads the current world afresh and returns
 * copies, so a result does not grow with later activity.
 */
#include "support/TraceStore.h"

#include "sim/world/TraceStore.h"
#include "sim/world/Wireless.h"

namespace testsupport {

// What the trace library stand-in kept, in arrival order.
std::vector<TraceRecord> ReadTraceLines() {
  std::vector<TraceRecord> lines;
  for (const sim::TraceLine& l : sim::W().Wifi().Traces().Lines()) {
    TraceRecord r;
    r.level = l.level;
    r.text = l.text;
    r.unit = l.unit;
    r.line = l.line;
    r.tid = l.threadId;
    lines.push_back(r);
  }
  return lines;
}

std::vector<TraceEventRecord> ReadTraceEvents() {
  std::vector<TraceEventRecord> events;
  for (const sim::TraceEvent& e : sim::W().Wifi().Traces().Events()) {
    TraceEventRecord r;
    r.type = e.type.value_or(0);
    r.eventId = e.eventId;
    r.text = e.text;
    r.tid = e.threadId;
    events.push_back(r);
  }
  return events;
}

std::vector<std::string> ReadTimeline() {
  std::vector<std::string> labels;
  for (const sim::JournalEntry& entry : sim::W().Journal()) {
    // Entries of other kinds, such as the "fault" entries that injected failures leave, match no
    // branch and get no label.
    if (entry.kind == "event") {
      labels.push_back(entry.text);
    } else if (entry.kind == "debug") {
      labels.push_back("debug: " + entry.text);
    } else if (entry.kind == "call" && entry.call) {
      const sim::Call& call = *entry.call;
      const bool lumbrix = call.library == "Lumbrix";
      // The library is checked too, so a function of the same name elsewhere keeps its own name.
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
