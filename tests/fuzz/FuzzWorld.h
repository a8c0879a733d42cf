// The world a fuzz target runs module code on. The suite's libraries are the target's own
// entry points (registered as system libraries, so no stand-in is loaded and only the input
// decides what the module is given), and every input starts from a fresh world and a freshly
// loaded module state, so a crash reproduces from its input alone.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

using EntryPoints = std::vector<std::pair<std::string, void (*)()>>;

template <typename Fn>
std::pair<std::string, void (*)()> Entry(const char* name, Fn fn) {
  return {name, reinterpret_cast<void (*)()>(fn)};
}

// Once, before the first input: KestoApi with these entry points, a Lumbrix that formats
// every trace line (so a format that does not match its arguments shows) and keeps the last
// ones, and a Quormalib without entry points.
void InstallSuite(const EntryPoints& kesto);

// Before each input: a fresh world with this thread as its driver, then the module's load hook.
void BeginInput();
// After each input: the module's unload hook, then the world settles.
void EndInput();

// Trace lines of the current input, formatted.
const std::vector<std::string>& TraceTexts();

}  // namespace fuzz
