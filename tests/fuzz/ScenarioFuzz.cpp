// The host's scenario files, on any text: a scenario, or a ScenarioError that names the file
// and a line in it. Nothing else may leave the parser.
//
// Input: one byte (bit 0: the file is JSON), the scenario's text, and after a NUL byte the
// text of every file the scenario refers to (no file system is read).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "ScenarioParser.h"

namespace {

using fuzz::Check;

std::size_t LineCount(const std::string& text) {
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t length) {
  if (length < 1) return -1;
  const std::string fileName = (input[0] & 1) != 0 ? "scenarios/fuzz.json" : "scenarios/fuzz.yaml";
  std::string text(reinterpret_cast<const char*>(input + 1), length - 1);
  std::optional<std::string> referenced;
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    referenced = text.substr(nul + 1);
    text.resize(nul);
  }
  const zsim::FileSource files = [&referenced](const std::string&) { return referenced; };

  try {
    const zsim::Scenario scenario = zsim::ParseScenario(text, fileName, files);
    Check(scenario.file == fileName, "a scenario knows its file");
  } catch (const zsim::ScenarioError& e) {
    const zsim::SourceLoc& loc = e.Loc();
    if (loc.file != fileName || loc.line < 1 || static_cast<std::size_t>(loc.line) > LineCount(text)) {
      std::fprintf(stderr, "error without file and line: '%s' (file '%s', line %d)\n", e.what(), loc.file.c_str(),
                   loc.line);
    }
    Check(loc.file == fileName, "an error names the scenario's file");
    Check(loc.line >= 1 && static_cast<std::size_t>(loc.line) <= LineCount(text), "an error names a line of it");
    Check(!e.Message().empty(), "an error says what is wrong");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "escaped the parser: %s\n", e.what());
    Check(false, "only a ScenarioError leaves the parser");
  }
  return 0;
}
