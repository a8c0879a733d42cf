// Checks a scenario's expectations against what a run showed. Pure: the run is handed over
// happening by happening in the order they happened, and a view of the registry at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Scenario.h"

namespace zsim {

// One thing the module did or was given, as the expectations see it.
struct Happening {
  // Stdout: a line of standard output; Debug: debug output; RegistryWrite: a value set (text
  // "KEY NAME = DATA"); Object: a named object created (function = its name, text = its
  // type, detail = its access list); Other: anything else the world noted (tag = its kind).
  enum class Kind { Trace, TraceEvent, Call, Export, Event, Stdout, Debug, RegistryWrite, Object, Other };
  Kind kind = Kind::Trace;
  Ms t = 0;
  std::uint32_t tid = 0;
  std::string thread;

  // Trace (level, text, unit, line) and trace event (eventId, type, text).
  std::uint32_t level = 0;
  std::string text;
  std::string unit;
  int line = 0;
  std::uint32_t eventId = 0;
  std::uint32_t type = 0;

  // Call to a suite library, and an export's call by the host (function = the export).
  std::string library;
  std::string function;
  std::vector<std::pair<std::string, std::string>> args;
  std::string result;                   // readable; for an export its number
  std::optional<std::uint32_t> status;  // an export's out status
  std::string identity;                 // a call's: "service" or the user it ran as

  // Named event operation (function = the event's name, text = "set", "pulse", "reset").

  std::string tag;  // the journal's kind of entry ("message", "note", ...)
  std::string detail;
};

// The registry at the end of the run.
class RegistryView {
 public:
  struct Data {
    std::uint32_t type = 0;  // REG_SZ 1, REG_EXPAND_SZ 2, REG_BINARY 3, REG_DWORD 4
    std::vector<std::uint8_t> bytes;
  };
  virtual ~RegistryView() = default;
  virtual bool KeyExists(const std::string& key) const = 0;
  virtual std::optional<Data> Value(const std::string& key, const std::string& name) const = 0;
  // The names of key's subkeys, in the registry's order (none for a missing key).
  virtual std::vector<std::string> SubKeys(const std::string& key) const { return {}; }
};

// The two profile stores at the end of the run.
class StoreView {
 public:
  struct Profile {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> record;
    std::optional<std::vector<std::uint8_t>> customData;
  };
  virtual ~StoreView() = default;
  virtual std::vector<Profile> Profiles(const std::string& store) const = 0;  // in the store's order
  virtual std::vector<std::uint8_t> SuiteMarker() const = 0;
};

struct Outcome {
  const Expectation* expectation = nullptr;
  bool holds = false;
  std::string detail;                                   // why it failed, or what satisfied it
  std::optional<Ms> at;                                 // the moment that decided it, where one happening did
  std::optional<std::size_t> happening = std::nullopt;  // and that happening's place in the run (0: the first seen)
};

// Checks as the run goes: sees each happening once and keeps only what the expectations need
// of it (counts, the first match, the first near miss, the step an in-order one waits for),
// so a long run costs no memory per happening. The expectations must outlive the checker.
class ExpectationChecker {
 public:
  explicit ExpectationChecker(const std::vector<Expectation>& expectations);
  ~ExpectationChecker();
  ExpectationChecker(const ExpectationChecker&) = delete;
  ExpectationChecker& operator=(const ExpectationChecker&) = delete;

  void See(const Happening& happening);
  // One outcome per expectation, in their order.
  std::vector<Outcome> Finish(const RegistryView& registry, const StoreView* stores = nullptr) const;

 private:
  struct State;
  std::vector<const Expectation*> m_order;
  std::vector<std::unique_ptr<State>> m_states;  // the expectations that look at happenings, in order
  std::size_t m_seen = 0;
};

// The same for a whole run at once.
std::vector<Outcome> CheckExpectations(const std::vector<Expectation>& expectations,
                                       const std::vector<Happening>& happenings, const RegistryView& registry,
                                       const StoreView* stores = nullptr);

// Argument values compare as texts (quotes around either side ignored) or, when both are
// whole numbers, by value ("0x43297" equals "275095").
bool ValuesEqual(const std::string& expected, const std::string& actual);

}  // namespace zsim
