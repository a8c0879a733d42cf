/*
 * Turns times, happenings and outcomes into the strings the terminal and the JSON Lines files
 * show. Nothing here writes or keeps state: each function builds its text from its arguments, so
 * callers may use them in any order. The JSON builders share one dump helper and an ordered
 * object, which keeps the keys in the order they are assigned. ColourOutcome works on finished
 * text, so it depends on the exact wording that OutcomeLine and SummaryLine produce.
 */
#include "TimelineFormat.h"

#include <nlohmann/json.hpp>

namespace zsim {

// The remainder is padded to three digits, so 12007 gives "12.007s" and 5 gives "0.005s".
std::string FormatSeconds(Ms t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu.%03llus", static_cast<unsigned long long>(t / 1000),
                static_cast<unsigned long long>(t % 1000));
  return buf;
}

std::string FormatTimelineLine(Ms t, const std::string& thread, const std::string& tag, const std::string& text) {
  char head[64];
  std::snprintf(head, sizeof head, "%9s  %-9s ", FormatSeconds(t).c_str(), thread.c_str());
  return std::string(head) + "[" + tag + "] " + text;
}

// Texts from the module may hold any bytes; JSON wants UTF-8, so bytes that are not are
// replaced rather than failing the whole file.
static std::string Json(const nlohmann::ordered_json& j) {
  // An indent of -1 keeps the object on one line, as JSON Lines needs.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string TraceJson(const Happening& h) {
  nlohmann::ordered_json j;
  j["t_ms"] = h.t;
  j["tid"] = h.tid;
  j["level"] = h.level;
  j["text"] = h.text;
  j["unit"] = h.unit;
  j["line"] = h.line;
  return Json(j);
}

std::string TraceEventJson(const Happening& h) {
  nlohmann::ordered_json j;
  j["t_ms"] = h.t;
  j["event_id"] = h.eventId;
  j["type"] = h.type;
  j["text"] = h.text;
  return Json(j);
}

std::string CallJson(const Happening& h) {
  nlohmann::ordered_json j;
  j["t_ms"] = h.t;
  j["tid"] = h.tid;
  j["thread"] = h.thread;
  j["library"] = h.library;
  j["function"] = h.function;
  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  for (const auto& [name, value] : h.args) args[name] = value;
  j["args"] = args;
  j["result"] = h.result;
  if (!h.identity.empty()) j["identity"] = h.identity;
  return Json(j);
}

// The expectation is dereferenced without a check, so it must still exist when the line is made.
std::string OutcomeLine(const Outcome& o) {
  const Expectation& e = *o.expectation;
  std::string line = std::string(o.holds ? "  ok    " : "  FAIL  ") + e.Describe() + " (" + e.loc.Text() + ")";
  if (!o.holds && !o.detail.empty()) line += ": " + o.detail;
  return line;
}

std::string SummaryLine(const std::vector<Outcome>& outcomes) {
  std::size_t failed = 0;
  for (const auto& o : outcomes) failed += o.holds ? 0 : 1;
  if (outcomes.empty()) return "no expectations";
  if (failed == 0)
    return "all expectations hold (" + std::to_string(outcomes.size()) + " of " + std::to_string(outcomes.size()) + ")";
  return std::to_string(failed) + " of " + std::to_string(outcomes.size()) + " expectation" +
         (outcomes.size() == 1 ? "" : "s") + " failed";
}

// The prefixes are tested before the word "failed", so a passing line whose description contains
// that word stays green. The offsets 4 and 6 skip the two spaces plus "ok" or "FAIL".
std::string ColourOutcome(const std::string& line, bool colour) {
  if (!colour) return line;
  if (line.rfind("  ok", 0) == 0) return "  \x1b[32mok\x1b[0m" + line.substr(4);
  if (line.rfind("  FAIL", 0) == 0) return "  \x1b[1;31mFAIL\x1b[0m" + line.substr(6);
  if (line.rfind("all expectations hold", 0) == 0) return "\x1b[32m" + line + "\x1b[0m";
  if (line.find("failed") != std::string::npos) return "\x1b[1;31m" + line + "\x1b[0m";
  return line;
}

}  // namespace zsim
