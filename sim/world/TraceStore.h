// What the event-trace service keeps: registered providers, trace lines and trace events,
// in arrival order, the lines and events in a bounded window (LogWindow.h). Plain standard
// C++ with its own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/world/LogWindow.h"

namespace sim {

struct TraceLine {
  std::uint32_t provider = 0;
  std::string providerName;  // "" for an unregistered handle (0 before RegisterEvTrace)
  std::uint32_t level = 0;
  std::string text;        // the line as written (formatted for EvTraceFormatArgs)
  std::string format;      // EvTraceFormatArgs: the format text; EvTraceCustomLog: ""
  bool formatted = false;  // true: came through EvTraceFormatArgs
  std::string unit;        // source unit
  std::int32_t line = 0;
  std::uint64_t timestamp = 0;  // the FILETIME the caller passed
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;  // as the caller passed it
  std::uint64_t worldMs = 0;   // the world's time when it arrived
};

struct TraceEvent {
  std::uint32_t provider = 0;
  std::string providerName;
  std::optional<std::uint32_t> type;  // EvTraceString: 64, 65, ...; EvTraceStart: none
  bool start = false;                 // true: came through EvTraceStart
  std::uint32_t eventId = 0;
  std::string text;
  std::uint64_t worldMs = 0;
  std::uint32_t threadId = 0;  // the world's id of the calling thread
};

class TraceStore {
 public:
  // Handles a provider name keeps: registering it again (each start of the module does)
  // forgets its oldest handle beyond these, so the list stays short however often a host
  // starts the module; a line with a forgotten handle reads as unregistered.
  static constexpr std::size_t kHandlesPerName = 4;

  // A fresh non-zero handle for the provider name.
  std::uint32_t Register(const std::string& providerName);
  std::string ProviderName(std::uint32_t provider) const;                // found by its handle, not by a search
  std::vector<std::pair<std::uint32_t, std::string>> Providers() const;  // in the order registered

  void AddLine(TraceLine line);
  void AddEvent(TraceEvent event);

  std::vector<TraceLine> Lines() const;
  std::vector<TraceEvent> Events() const;
  // The texts of the lines, in order (for quick assertions).
  std::vector<std::string> Texts() const;
  bool HasLine(const std::string& text) const;
  void ClearLines();  // lines and events; providers stay registered
  void Reset();       // everything, handles start again at 1

 private:
  mutable std::mutex mu_;
  std::uint32_t nextHandle_ = 1;
  std::map<std::uint32_t, std::string> providers_;              // by handle: handles only grow
  std::map<std::string, std::deque<std::uint32_t>> handlesOf_;  // by name, oldest first
  BoundedLog<TraceLine> lines_;
  BoundedLog<TraceEvent> events_;
};

}  // namespace sim
