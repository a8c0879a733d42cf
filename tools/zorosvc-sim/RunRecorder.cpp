/*
 * Turns the simulated world's journal into happenings for the sinks and into printed timeline
 * lines. Once attached, each entry arrives in OnEntry, which holds the mutex while it classifies
 * the entry, calls the sinks and prints. The helpers it uses on the way take no lock themselves
 * and rely on that. The mutex is not recursive, so a sink must not call back into the functions
 * that lock it, such as AddSink or ThreadOfLabel. Detach ends the observation and prints any
 * start-up summary still due.
 */
#include "RunRecorder.h"

#include <algorithm>
#include <cstdlib>

#include "TimelineFormat.h"

namespace zsim {

namespace {

// Base 0 reads decimal and 0x forms alike: "55" and "0x37" both give 55. Text without a number
// gives 0.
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

// What start-up shows even while summarised: what a reader looks for first.
bool ShownInStartup(const std::string& tag) {
  return tag == "export" || tag == "trace 54" || tag == "trace 55" || tag.rfind("trace-event", 0) == 0 ||
         tag == "stdout" || tag == "debug";
}

// The story's inputs: the first of them ends the start-up.
bool StoryInput(const std::string& kind) { return kind == "world" || kind == "note" || kind == "control"; }

// The order of the tests matters: levels 55 and 54 and the trace events have to come before the
// general "trace" prefix, which would match them too. "0" means no colour, and "2" dims whatever
// is not named.
const char* KindColour(const std::string& tag) {
  if (tag == "trace 55") return "1;31";
  if (tag == "trace 54") return "33";
  if (tag.rfind("trace-event", 0) == 0) return "35";
  if (tag.rfind("trace", 0) == 0) return "0";
  if (tag == "export") return "1";
  if (tag == "call" || tag == "com") return "34";
  if (tag == "event" || tag == "message") return "32";
  if (tag == "world" || tag == "control" || tag == "note" || tag == "vendor-event" || tag == "suite") return "1;36";
  return "2";
}

}  // namespace

// The names a kind filter can match: "trace 55" gives "trace" and "trace55", so a filter may take
// all levels or one; "trace-event 0x1A" gives just "trace-event".
std::vector<std::string> PrintedKinds(const std::string& tag) {
  std::vector<std::string> kinds{tag.substr(0, tag.find(' '))};
  if (tag.rfind("trace ", 0) == 0) kinds.push_back("trace" + tag.substr(6));
  return kinds;
}

std::string ColourTimelineLine(const std::string& line, const std::string& tag) {
  // "   12.000s  main      [tag] text": the time, the thread, then the tag and its text.
  const std::size_t timeEnd = line.find("s  ");
  // Searching from the end of the time skips it; a line without the expected layout is returned
  // unchanged below.
  const std::size_t tagAt = line.find('[', timeEnd);
  if (timeEnd == std::string::npos || tagAt == std::string::npos) return line;
  const std::string colour = KindColour(tag);
  // Dims the time with its "s", leaves the two blanks plain and colours the thread up to the tag.
  std::string out = "\x1b[2m" + line.substr(0, timeEnd + 1) + "\x1b[0m" + line.substr(timeEnd + 1, 2) + "\x1b[36m" +
                    line.substr(timeEnd + 3, tagAt - timeEnd - 3) + "\x1b[0m";
  if (colour == "0") return out + line.substr(tagAt);
  // A failure is coloured whole; other kinds only their tag.
  const std::size_t tagEnd = line.find("] ", tagAt);
  if (tag == "trace 55" || tagEnd == std::string::npos)
    return out + "\x1b[" + colour + "m" + line.substr(tagAt) + "\x1b[0m";
  return out + "\x1b[" + colour + "m" + line.substr(tagAt, tagEnd + 1 - tagAt) + "\x1b[0m" + line.substr(tagEnd + 1);
}

RunRecorder::~RunRecorder() { Detach(); }

// Start-up is summarised only when lines are printed at all. The observer holds this object's
// address, so it has to be removed before the object goes; the destructor sees to that through
// Detach.
void RunRecorder::Attach() {
  m_inStartup = m_options.summariseStartup && m_options.print;
  sim::W().SetJournalObserver([this](const sim::JournalEntry& e) { OnEntry(e); });
  m_attached = true;
}

// A second call does nothing, since both flags are cleared by then. The lock waits for an entry
// still being handled before the start-up counts are read.
void RunRecorder::Detach() {
  if (m_attached) sim::W().SetJournalObserver(nullptr);
  m_attached = false;
  std::lock_guard<std::mutex> lock(m_mutex);
  EndStartup();
}

// Needs the mutex held. The flag is cleared first, so the summary appears at most once, and
// nothing is printed when no line was hidden.
void RunRecorder::EndStartup() {
  if (!m_inStartup) return;
  m_inStartup = false;
  if (m_startupHidden == 0) return;
  std::string kinds, threads;
  std::vector<std::pair<std::size_t, std::string>> byCount;
  for (const auto& [tag, n] : m_startupTags) byCount.emplace_back(n, tag);
  // Most frequent kinds first; kinds with equal counts come in no promised order.
  std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [n, tag] : byCount) kinds += (kinds.empty() ? "" : ", ") + std::to_string(n) + " " + tag;
  for (const std::string& t : m_startupThreads) threads += (threads.empty() ? "" : ", ") + t;
  std::string line = FormatSeconds(0);
  // Pads the time on the left to nine characters. The size test keeps the unsigned subtraction
  // from wrapping for a longer time.
  line = std::string(line.size() < 9 ? 9 - line.size() : 0, ' ') + line +
         "  (start-up: " + std::to_string(m_startupHidden) + " more on " + threads + ": " + kinds +
         "; --startup prints them)";
  if (m_options.colour) line = "\x1b[2m" + line + "\x1b[0m";
  line += '\n';
  std::fputs(line.c_str(), m_options.out);
  std::fflush(m_options.out);
}

// Names the filter entries that matched nothing, for a mistyped kind or thread; empty when all
// matched. It means something only after the run. A trace line below minLevel is not passed to
// Print, so its kind does not count as seen.
std::string RunRecorder::FilterWarning() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string missing;
  for (const std::string& k : m_options.onlyKinds) {
    if (m_kindsSeen.count(k) == 0)
      missing += (missing.empty() ? "" : "; ") + std::string("no happening of kind '") + k + "'";
  }
  for (const std::string& t : m_options.onlyThreads) {
    if (m_threadsSeen.count(t) == 0) missing += (missing.empty() ? "" : "; ") + std::string("no thread '") + t + "'";
  }
  if (missing.empty()) return "";
  auto list = [](const std::set<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
  };
  return missing + " in this run (kinds: " + list(m_kindsSeen) + "; threads: " + list(m_threadsSeen) + ")";
}

// The recorder keeps the bare pointer and never deletes it, so a sink must live for as long as
// entries can arrive. Sinks are called in the order they were added.
void RunRecorder::AddSink(HappeningSink* sink) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sinks.push_back(sink);
}

void RunRecorder::Happened(const Happening& h) {
  for (HappeningSink* sink : m_sinks) sink->Happened(h);
}

void RunRecorder::Say(const std::string& text) { sim::W().Note("host", text); }

// For thread 12: no name gives "t12", the general name "thread" gives "thread12", and another name
// is used as it is.
std::string RunRecorder::ThreadLabel(std::uint32_t tid) {
  std::string name = sim::W().ThreadName(tid);
  std::string label = name.empty() ? "t" + std::to_string(tid) : name;
  // The world names the module's threads (main, autoapply, ...); any other thread the
  // module starts is told apart by its id.
  if (name == "thread") label = "thread" + std::to_string(tid);
  return label;
}

// The reverse of ThreadLabel, found by labelling each of the world's threads in turn. 0 means that
// no thread has the label.
std::uint32_t RunRecorder::ThreadOfLabel(const std::string& label) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const sim::ThreadInfo& t : sim::W().Threads()) {
    if (ThreadLabel(t.tid) == label) return t.tid;
  }
  return 0;
}

void RunRecorder::Print(const sim::JournalEntry& entry, const std::string& tag, const std::string& text) {
  const std::string thread = ThreadLabel(entry.tid);
  bool kindWanted = m_options.onlyKinds.empty();
  // Kinds and threads are recorded before any filter or the print switch is applied, because
  // FilterWarning compares the filters with what the run really had.
  for (const std::string& k : PrintedKinds(tag)) {
    m_kindsSeen.insert(k);
    kindWanted = kindWanted || m_options.onlyKinds.count(k) > 0;
  }
  m_threadsSeen.insert(thread);
  if (!m_options.print) return;
  // A line must pass both filters; an empty one lets everything through.
  if (!kindWanted || (!m_options.onlyThreads.empty() && m_options.onlyThreads.count(thread) == 0)) return;
  // Start-up ends with the first line that passes the filters and either has a time above 0 or is
  // an input of the story. The summary is thus printed ahead of that line, and it counts only
  // lines the filters wanted.
  if (m_inStartup && (entry.t > 0 || StoryInput(entry.kind))) EndStartup();
  if (m_inStartup && !ShownInStartup(tag)) {
    ++m_startupHidden;
    ++m_startupTags[tag];
    // Kept as a list without duplicates, so that the summary names threads in the order they first
    // appeared.
    if (std::find(m_startupThreads.begin(), m_startupThreads.end(), thread) == m_startupThreads.end())
      m_startupThreads.push_back(thread);
    return;
  }
  // One happening, one line: line ends inside a text are shown escaped.
  std::string shown;
  for (char c : text) {
    if (c == '\n')
      shown += "\\n";
    else if (c == '\r')
      shown += "\\r";
    else
      shown += c;
  }
  std::string line = FormatTimelineLine(entry.t, thread, tag, shown);
  if (m_options.colour) line = ColourTimelineLine(line, tag);
  line += '\n';
  std::fputs(line.c_str(), m_options.out);
  std::fflush(m_options.out);
}

// One entry becomes at most one printed line, but a sink may get it more than once. The start-up
// summary and the filters affect printing alone: sinks also receive what is not shown.
void RunRecorder::OnEntry(const sim::JournalEntry& entry) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Happening h;
  h.t = entry.t;
  h.tid = entry.tid;
  h.thread = ThreadLabel(entry.tid);

  if (entry.kind == "call") {
    // Without the call's details there is nothing to give the sinks, so the entry is only printed.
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
    // Sinks see the plain call here, before a trace call is recast below and its kind changed.
    for (HappeningSink* sink : m_sinks) sink->SuiteCall(h);
    if (IsTraceLine(call)) {
      h.kind = Happening::Kind::Trace;
      h.level = Number(call.Arg("level"));
      h.text = call.Arg("text");
      h.unit = call.Arg("unit");
      h.line = static_cast<int>(std::strtol(call.Arg("line").c_str(), nullptr, 0));
      // The level limits what is printed; the sinks get the line whatever its level, through the
      // Happened call at the end of this branch.
      if (h.level >= m_options.minLevel) Print(entry, "trace " + std::to_string(h.level), h.text);
    } else if (IsTraceEvent(call)) {
      // Both a call an expectation can name with its arguments and a trace event.
      Happened(h);
      // The same happening is changed and sent again below, so sinks get a trace event twice:
      // first as Call, then as TraceEvent.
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
    // "set Global\NAME" gives the text "set" and the function "Global\NAME". An entry without a
    // blank is printed but not given to the sinks.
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
      // Skips the 10 characters of " returned ". "F returned 1, status 0x5" gives function F,
      // result "1" and status 5; without a status part the whole rest is the result.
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
    // Only "set" entries count as registry writes, and the word is cut from the text; other
    // registry entries fall through to Other with their text whole.
    h.kind = Happening::Kind::RegistryWrite;
    h.text = entry.text.substr(4);
  } else if (entry.kind == "object" && entry.text.rfind("create ", 0) == 0) {
    // "create TYPE NAME[ access SDDL]"
    h.kind = Happening::Kind::Object;
    std::string rest = entry.text.substr(7);
    auto blank = rest.find(' ');
    // "create event Global\X access D:P" gives the text "event", the function "Global\X" and the
    // detail "D:P". An object without a name leaves the function empty.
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
