/*
 * Streams a run as one JSON object whose event array grows with each happening. Open writes the
 * head, Add appends an instant and the flow ends that belong to it, and Finish adds the names
 * collected on the way, closes the array and the file. Calls must come in that order, with
 * happenings in order of time. One write status is carried through all of them, so a failure in
 * the middle shows in what Finish returns.
 */
#include "TraceEventOutput.h"

#include <nlohmann/json.hpp>

#include "HtmlReport.h"

namespace zsim {

namespace {

constexpr int kPid = 1;

std::string Dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// All happenings share one category: the viewers bind a flow's ends to the events of the
// same category, thread and timestamp, and a flow runs between kinds.
constexpr const char* kCategory = "zorosvc";

}  // namespace

TraceEventOutput::~TraceEventOutput() {
  // Closes a file that Finish did not, as after a failed run; its JSON then has no end.
  if (m_file != nullptr) std::fclose(m_file);
}

bool TraceEventOutput::Open(const std::string& path) {
  m_file = std::fopen(path.c_str(), "wb");
  if (m_file == nullptr) return false;
  m_ok = std::fputs("{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n", m_file) >= 0;
  return m_ok;
}

void TraceEventOutput::Write(const std::string& event) {
  // The comma goes before every event but the first, so the array has no trailing comma whichever
  // event comes last.
  if (!m_first) m_ok = std::fputs(",\n", m_file) >= 0 && m_ok;
  m_first = false;
  m_ok = std::fputs(event.c_str(), m_file) >= 0 && m_ok;
}

std::map<std::string, std::string> TraceEventOutput::ArgsOf(const Happening& h) {
  using K = Happening::Kind;
  std::map<std::string, std::string> args{{"kind", HtmlReport::KindOf(h)}, {"text", HtmlReport::TextOf(h)}};
  switch (h.kind) {
    case K::Trace:
      args["level"] = std::to_string(h.level);
      if (!h.unit.empty()) args["unit"] = h.unit + ":" + std::to_string(h.line);
      break;
    case K::TraceEvent:
      args["event_id"] = Hex(h.eventId);
      args["type"] = std::to_string(h.type);
      break;
    case K::Call:
      args["library"] = h.library;
      args["function"] = h.function;
      // The prefix keeps a call's own arguments apart from the fixed keys: an argument named
      // "result" becomes "arg.result".
      for (const auto& [name, value] : h.args) args["arg." + name] = value;
      args["result"] = h.result;
      if (!h.identity.empty()) args["identity"] = h.identity;
      break;
    case K::Export:
      args["export"] = h.function;
      args["result"] = h.result;
      if (h.status) args["status"] = Hex(*h.status);
      break;
    case K::Event:
      args["event"] = h.function;
      args["operation"] = h.text;
      break;
    case K::Object:
      args["object"] = h.function;
      args["type"] = h.text;
      if (!h.detail.empty()) args["access"] = h.detail;
      break;
    default:
      break;
  }
  return args;
}

void TraceEventOutput::Add(const Happening& h) {
  if (m_file == nullptr) return;
  // The first label seen for a thread stays. The separate list keeps the order of appearance,
  // which the map, sorted by tid, would lose; Finish uses it to sort the tracks.
  if (m_threads.emplace(h.tid, h.thread).second) m_threadOrder.push_back(h.tid);
  if (m_index == 0 || h.t != m_instant) {
    m_instant = h.t;
    m_inInstant = 0;
  }
  // The third happening at 5 ms gets 5002 us. From the thousandth on they share offset 999, so
  // none reaches the next millisecond.
  const std::uint64_t ts = static_cast<std::uint64_t>(h.t) * 1000 + std::min<std::uint64_t>(m_inInstant++, 999);
  ++m_index;

  nlohmann::ordered_json e;
  std::string name = HtmlReport::TextOf(h);
  // The cut counts bytes and may split a UTF-8 character; Dump replaces the broken rest.
  if (name.size() > 120) name = name.substr(0, 117) + "...";
  e["name"] = name;
  e["cat"] = kCategory;
  e["ph"] = "i";
  e["s"] = "t";
  e["ts"] = ts;
  e["pid"] = kPid;
  e["tid"] = h.tid;
  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  // Adding 1000 and dropping the leading digit pads the milliseconds: 12007 gives "12", then
  // "1007" without its 1, so "12.007s".
  args["t"] = std::to_string(h.t / 1000) + "." + std::to_string(1000 + h.t % 1000).substr(1) + "s";
  for (const auto& [k, v] : ArgsOf(h)) args[k] = v;
  e["args"] = args;
  Write(Dump(e));

  // See must run before StartedFlow is asked, and once for every happening: a flow's two ends join
  // by id, and the starting end uses this happening's zero-based index, already counted, hence
  // m_index - 1.
  for (std::size_t from : m_flows.See(h)) {
    nlohmann::ordered_json f{{"name", "flow"}, {"cat", kCategory}, {"ph", "f"},   {"bp", "e"},
                             {"id", from},     {"ts", ts},         {"pid", kPid}, {"tid", h.tid}};
    Write(Dump(f));
  }
  if (m_flows.StartedFlow()) {
    nlohmann::ordered_json s{{"name", "flow"}, {"cat", kCategory}, {"ph", "s"},   {"id", m_index - 1},
                             {"ts", ts},       {"pid", kPid},      {"tid", h.tid}};
    Write(Dump(s));
  }
}

bool TraceEventOutput::Finish(const Scenario& scenario, Ms duration, const std::vector<Outcome>& outcomes) {
  if (m_file == nullptr) return false;
  Write(Dump(
      {{"name", "process_name"}, {"ph", "M"}, {"pid", kPid}, {"args", {{"name", "zorosvc-sim: " + scenario.name}}}}));
  for (std::size_t i = 0; i < m_threadOrder.size(); ++i) {
    const std::uint32_t tid = m_threadOrder[i];
    Write(Dump(
        {{"name", "thread_name"}, {"ph", "M"}, {"pid", kPid}, {"tid", tid}, {"args", {{"name", m_threads[tid]}}}}));
    Write(
        Dump({{"name", "thread_sort_index"}, {"ph", "M"}, {"pid", kPid}, {"tid", tid}, {"args", {{"sort_index", i}}}}));
  }
  nlohmann::ordered_json other;
  other["scenario"] = scenario.name;
  other["file"] = scenario.file;
  other["duration_ms"] = duration;
  std::size_t failed = 0;
  for (const Outcome& o : outcomes) failed += o.holds ? 0 : 1;
  other["expectations"] = std::to_string(outcomes.size() - failed) + " of " + std::to_string(outcomes.size()) + " hold";
  std::string tail = "\n],\"otherData\":" + Dump(other) + "}\n";
  m_ok = std::fputs(tail.c_str(), m_file) >= 0 && m_ok;
  // Buffered data may reach the disk only at the close, so its result counts as a write too.
  // Clearing the pointer afterwards stops the destructor from closing again and makes a later Add
  // do nothing.
  m_ok = std::fclose(m_file) == 0 && m_ok;
  m_file = nullptr;
  return m_ok;
}

}  // namespace zsim
