// Watches the world's journal while a scenario runs: prints the timeline as things happen
// and keeps them as happenings for the expectations and the output files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Expectations.h"
#include "sim/world/World.h"

namespace zsim {

struct TimelineOptions {
  bool print = true;            // the timeline on the terminal
  std::uint32_t minLevel = 53;  // trace lines below this level are not printed (kept all the same)
  std::FILE* out = stdout;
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

  // Everything seen so far, in the order it happened.
  std::vector<Happening> Happenings() const;
  // Only the calls to the suite's libraries (trace lines and events are Lumbrix calls too).
  std::vector<Happening> SuiteCalls() const;

  // Also hands every happening, as it is seen, to sink (the report); set before Attach.
  void SetSink(std::function<void(const Happening&)> sink) { m_sink = std::move(sink); }

  // A line of the host's own on the timeline, at the world's time now.
  void Say(const std::string& text);

  // Labels module threads readably: the main thread and the three workers the main thread
  // starts, in the order they are created; others keep the world's name.
  std::string ThreadLabel(std::uint32_t tid);
  // The world's id of the thread with that label; 0 when there is none (yet).
  std::uint32_t ThreadOfLabel(const std::string& label);

 private:
  void OnEntry(const sim::JournalEntry& entry);
  void Keep(Happening h);
  void Print(const sim::JournalEntry& entry, const std::string& tag, const std::string& text);
  bool NextCall(sim::Call* call);

  TimelineOptions m_options;
  mutable std::mutex m_mutex;
  bool m_attached = false;
  std::vector<Happening> m_happenings;
  std::vector<Happening> m_calls;
  std::vector<sim::Call> m_callCache;  // the world's call log as last fetched
  std::size_t m_nextCall = 0;          // index of the call the next "call" entry stands for
  std::map<std::uint32_t, std::string> m_threadLabels;
  std::function<void(const Happening&)> m_sink;
};

}  // namespace zsim
