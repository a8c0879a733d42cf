/*
 * Sets up the simulated world for a fuzz target and plays the trace library inside it.
 * InstallSuite registers the libraries by path; BeginInput and EndInput then bracket each input
 * with the module's load and unload hooks. Trace texts pass through Keep into one shared list,
 * which BeginInput empties, so TraceTexts still works after EndInput.
 */
#include "FuzzWorld.h"

#include <cstdarg>
#include <cstdio>

#include "platform/ModuleHooks.h"
#include "sim/world/World.h"
#include "vendorapi/EntryPoints.h"
#include "vendorapi/SuiteLibrary.h"

namespace fuzz {

namespace {

using vendor::u32;

std::vector<std::string> s_traces;
constexpr std::size_t kKeptTraces = 64;

void Keep(std::string text) {
  // Texts past the 64th of an input are dropped, which bounds the memory a chatty input can use.
  if (s_traces.size() < kKeptTraces) s_traces.push_back(std::move(text));
}

u32 RegisterEvTrace(u32* provider, const void*) {
  if (provider != nullptr) *provider = 1;
  return 0;
}
u32 EvTraceCustomLog(u32, u32, u32, const char*, std::int32_t, const char* text, u32 length, void*, void*, std::uint8_t,
                     std::uint64_t, u32, u32) {
  Keep(std::string(text, length));
  return 0;
}
u32 EvTraceFormatArgs(u32, u32, u32, u32, void*, std::uint8_t, const char* format, va_list args, const char*,
                      std::int32_t, std::uint64_t, u32, u32) {
  char text[2048];
  // Output is cut at 2047 characters, but every argument is still formatted, so a mismatch late in
  // a long line is met too.
  std::vsnprintf(text, sizeof text, format, args);
  Keep(text);
  return 0;
}
u32 EvTraceString(u32, u32, u32, const char* text, void*, void*, std::uint8_t) {
  Keep(text != nullptr ? text : "");
  return 0;
}
u32 EvTraceStart(u32, u32, const char* text) {
  Keep(text != nullptr ? text : "");
  return 0;
}

}  // namespace

void InstallSuite(const EntryPoints& kesto) {
  // Under the full paths the module loads them by, beside its own file.
  sim::RegisterSystemLibrary({vendor::SuiteLibraryPath("KestoApi"), kesto});
  sim::RegisterSystemLibrary({vendor::SuiteLibraryPath("Quormalib"), {}});
  sim::RegisterSystemLibrary({vendor::SuiteLibraryPath("Lumbrix"),
                              {Entry("RegisterEvTrace", &RegisterEvTrace), Entry("EvTraceCustomLog", &EvTraceCustomLog),
                               Entry("EvTraceFormatArgs", &EvTraceFormatArgs), Entry("EvTraceString", &EvTraceString),
                               Entry("EvTraceStart", &EvTraceStart)}});
}

void BeginInput() {
  // Cleared before the load hook runs, so lines traced during loading belong to the new input.
  s_traces.clear();
  sim::W().Reset();
  sim::W().AttachDriver("fuzz");
  plat::OnModuleLoad();
}

void EndInput() {
  plat::OnModuleUnload();
  sim::W().RunUntilIdle();
}

const std::vector<std::string>& TraceTexts() { return s_traces; }

}  // namespace fuzz
