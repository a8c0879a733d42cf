#include "RunRecorder.h"

#include <cstdlib>

#include "TimelineFormat.h"

namespace zsim {

namespace {

std::uint32_t Number(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

bool IsTraceLine(const sim::Call& c) {
  return c.library == "Lumbrix" && (c.function == "EvTraceCustomLog" || c.function == "EvTraceFormatArgs");
}
bool IsTraceEvent(const sim::Call& c) {
  return c.library == "Lumbrix" && (c.function == "EvTraceString" || c.function == "EvTraceStart");
}

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

}  // namespace

RunRecorder::~RunRecorder() { Detach(); }

void RunRecorder::Attach() {
  sim::W().SetJournalObserver([this](const sim::JournalEntry& e) { OnEntry(e); });
  m_attached = true;
}

void RunRecorder::Detach() {
  if (m_attached) sim::W().SetJournalObserver(nullptr);
  m_attached = false;
}

void RunRecorder::AddSink(HappeningSink* sink) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sinks.push_back(sink);
}

void RunRecorder::Happened(const Happening& h) {
  for (HappeningSink* sink : m_sinks) sink->Happened(h);
}

void RunRecorder::Say(const std::string& text) { sim::W().Note("host", text); }

std::string RunRecorder::ThreadLabel(std::uint32_t tid) {
  auto it = m_threadLabels.find(tid);
  if (it != m_threadLabels.end()) return it->second;
  std::string name = sim::W().ThreadName(tid);
  std::string label = name.empty() ? "t" + std::to_string(tid) : name;
  if (name == "thread") {
    // CreateThread's threads all carry the same world name; the module creates its main
    // thread first and then, in this order, the auto-apply, profile monitor and registry
    // monitor workers.
    static const char* const kModuleThreads[] = {"main", "autoapply", "profmon", "regmon"};
    std::size_t index = 0;
    bool found = false;
    for (const sim::ThreadInfo& t : sim::W().Threads()) {
      if (t.name != "thread") continue;
      if (t.tid == tid) {
        found = true;
        break;
      }
      ++index;
    }
    label = found && index < 4 ? kModuleThreads[index] : "thread" + std::to_string(tid);
  }
  m_threadLabels[tid] = label;
  return label;
}

std::uint32_t RunRecorder::ThreadOfLabel(const std::string& label) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const sim::ThreadInfo& t : sim::W().Threads()) {
    if (ThreadLabel(t.tid) == label) return t.tid;
  }
  return 0;
}

void RunRecorder::Print(const sim::JournalEntry& entry, const std::string& tag, const std::string& text) {
  if (!m_options.print) return;
  // One happening, one line: line ends inside a text are shown escaped.
  std::string shown;
  for (char c : text) {
    if (c == '\n') shown += "\\n";
    else if (c == '\r') shown += "\\r";
    else shown += c;
  }
  std::string line = FormatTimelineLine(entry.t, ThreadLabel(entry.tid), tag, shown);
  line += '\n';
  std::fputs(line.c_str(), m_options.out);
  std::fflush(m_options.out);
}

void RunRecorder::OnEntry(const sim::JournalEntry& entry) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Happening h;
  h.t = entry.t;
  h.tid = entry.tid;
  h.thread = ThreadLabel(entry.tid);

  if (entry.kind == "call") {
    if (!entry.call) {
      Print(entry, "call", entry.text);
      return;
    }
    const sim::Call& call = *entry.call;
    h.library = call.library;
    h.function = call.function;
    h.args = call.args;
    h.result = call.result;
    h.identity = call.identity;
    h.kind = Happening::Kind::Call;
    for (HappeningSink* sink : m_sinks) sink->SuiteCall(h);
    if (IsTraceLine(call)) {
      h.kind = Happening::Kind::Trace;
      h.level = Number(call.Arg("level"));
      h.text = call.Arg("text");
      h.unit = call.Arg("unit");
      h.line = static_cast<int>(std::strtol(call.Arg("line").c_str(), nullptr, 0));
      if (h.level >= m_options.minLevel) Print(entry, "trace " + std::to_string(h.level), h.text);
    } else if (IsTraceEvent(call)) {
      // Both a call an expectation can name with its arguments and a trace event.
      Happened(h);
      h.kind = Happening::Kind::TraceEvent;
      h.eventId = Number(call.Arg("eventId"));
      h.type = call.function == "EvTraceString" ? Number(call.Arg("type")) : 0;
      h.text = call.Arg("text");
      Print(entry, "trace-event " + Hex(h.eventId), h.text);
    } else {
      Print(entry, "call", entry.text);
    }
    Happened(h);
    return;
  }

  if (entry.kind == "event") {
    // "set Global\NAME", "pulse ...", "reset ..."
    auto blank = entry.text.find(' ');
    if (blank != std::string::npos) {
      h.kind = Happening::Kind::Event;
      h.text = entry.text.substr(0, blank);
      h.function = entry.text.substr(blank + 1);
      Happened(h);
    }
    Print(entry, entry.kind, entry.text);
    return;
  } else if (entry.kind == "trace" || entry.kind == "trace-event") {
    // The trace library's own notes of what it received: shown from its calls instead.
    return;
  } else if (entry.kind == "export-return") {
    // "<export> returned <result>[, status 0x<status>]"
    auto blank = entry.text.find(" returned ");
    if (blank != std::string::npos) {
      h.kind = Happening::Kind::Export;
      h.function = entry.text.substr(0, blank);
      std::string rest = entry.text.substr(blank + 10);
      auto comma = rest.find(", status ");
      h.result = rest.substr(0, comma);
      if (comma != std::string::npos) h.status = Number(rest.substr(comma + 9));
      Happened(h);
    }
    Print(entry, "export", entry.text);
    return;
  }
  h.tag = entry.kind;
  h.text = entry.text;
  if (entry.kind == "stdout") {
    h.kind = Happening::Kind::Stdout;
  } else if (entry.kind == "debug") {
    h.kind = Happening::Kind::Debug;
  } else if (entry.kind == "registry" && entry.text.rfind("set ", 0) == 0) {
    h.kind = Happening::Kind::RegistryWrite;
    h.text = entry.text.substr(4);
  } else if (entry.kind == "object" && entry.text.rfind("create ", 0) == 0) {
    // "create TYPE NAME[ access SDDL]"
    h.kind = Happening::Kind::Object;
    std::string rest = entry.text.substr(7);
    auto blank = rest.find(' ');
    h.text = rest.substr(0, blank);
    rest = blank == std::string::npos ? "" : rest.substr(blank + 1);
    auto access = rest.find(" access ");
    h.function = rest.substr(0, access);
    if (access != std::string::npos) h.detail = rest.substr(access + 8);
  } else {
    h.kind = Happening::Kind::Other;
  }
  Happened(h);
  Print(entry, entry.kind, entry.text);
}

}  // namespace zsim
