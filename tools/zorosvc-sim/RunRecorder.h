// Watches the world's journal while a scenario runs: prints the timeline as things happen
// and hands each one, as a happening, to whoever needs it (the expectations, the output
// files). It keeps none of them, so a long run costs no memory per happening.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Expectations.h"
#include "sim/world/World.h"

namespace zsim {

struct TimelineOptions {
  bool print = true;            // the timeline on the terminal
  std::uint32_t minLevel = 53;  // trace lines below this level are not printed (kept all the same)
  std::FILE* out = stdout;
  // Print only lines of these kinds ("call", "trace", "trace55", "event", ...) and of these
  // threads; empty: all. What is not printed is still checked and written.
  std::set<std::string> onlyKinds;
  std::set<std::string> onlyThreads;
  bool colour = false;  // ANSI colours (a terminal that wants them)
  // The module's start-up (what happens at 0.000 s before the story's first input) as one
  // line, except its anomalies, failures, trace events, exports and output.
  bool summariseStartup = false;
};

// The kinds a printed line answers to in --only: the first word of its tag ("trace",
// "trace-event", "call") and, for a trace line, the tag without its blank ("trace55").
std::vector<std::string> PrintedKinds(const std::string& tag);
// The line in colour: the time dim, the thread and the tag by kind.
std::string ColourTimelineLine(const std::string& line, const std::string& tag);

// Something that wants every happening of a run as it happens. Called in order, one at a
// time, on the thread that made the happening.
class HappeningSink {
 public:
  virtual ~HappeningSink() = default;
  virtual void Happened(const Happening& happening) = 0;
  // Every call to the suite's libraries, trace lines and events among them (as calls).
  virtual void SuiteCall(const Happening& call) {}
};

class RunRecorder {
 public:
  explicit RunRecorder(TimelineOptions options) : m_options(options) {}
  ~RunRecorder();
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // Becomes the world's journal observer (from now on) / stops being it.
  void Attach();
  void Detach();

  // Hands every happening from now on to sink too; the sink outlives the recorder's attachment.
  void AddSink(HappeningSink* sink);

  // A line of the host's own on the timeline, at the world's time now.
  void Say(const std::string& text);

  // The world's name of a thread (the module's threads by their roles); a thread id is
  // asked anew each time, as the world hands ids out again.
  std::string ThreadLabel(std::uint32_t tid);
  // The world's id of the thread with that label; 0 when there is none (yet).
  std::uint32_t ThreadOfLabel(const std::string& label);

  // What --only and --thread named that the run never printed or had ("" when all came):
  // most likely a misspelt name.
  std::string FilterWarning();

 private:
  void OnEntry(const sim::JournalEntry& entry);
  void Print(const sim::JournalEntry& entry, const std::string& tag, const std::string& text);
  void Happened(const Happening& h);
  void EndStartup();

  TimelineOptions m_options;
  std::mutex m_mutex;
  bool m_attached = false;
  std::vector<HappeningSink*> m_sinks;
  std::set<std::string> m_kindsSeen, m_threadsSeen;
  // The start-up while it is summarised: its lines not printed, by tag, and their threads.
  bool m_inStartup = false;
  std::size_t m_startupHidden = 0;
  std::map<std::string, std::size_t> m_startupTags;
  std::vector<std::string> m_startupThreads;
};

}  // namespace zsim
