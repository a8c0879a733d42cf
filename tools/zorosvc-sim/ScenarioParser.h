// Reads a scenario file (YAML, or JSON for files ending in .json) into a Scenario. Every
// mistake is reported as a ScenarioError naming the file, the line and what is wrong.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "Scenario.h"

namespace zsim {

class ScenarioError : public std::runtime_error {
 public:
  ScenarioError(SourceLoc loc, const std::string& message);
  const SourceLoc& Loc() const { return m_loc; }
  const std::string& Message() const { return m_message; }

 private:
  SourceLoc m_loc;
  std::string m_message;
};

// Where the parser finds the files a scenario refers to (.reg seeds): by default the file
// system, relative to the scenario's folder; the host's built-in scenario brings its own.
using FileSource = std::function<std::optional<std::string>(const std::string& path)>;

// Parses text as the scenario file `fileName` (used in messages and to resolve relative paths).
Scenario ParseScenario(const std::string& text, const std::string& fileName, const FileSource& files = {});
// Reads and parses a file; a file that cannot be read is a ScenarioError too.
Scenario LoadScenarioFile(const std::string& path);

// "120s", "1.5s", "500ms", "2m", "1h" or 0; nullopt for anything else.
std::optional<Ms> ParseDuration(const std::string& text);
// Decimal or 0x-hexadecimal, optionally negative; nullopt when it is not a whole number.
std::optional<std::int64_t> ParseInteger(const std::string& text);

}  // namespace zsim
