// Test fixtures on the simulated world.
//
//   WorldTest   resets the world and attaches the test thread as a driver. For unit tests
//               that call module code linked into the test (sv7core) on the world.
//   ModuleTest  WorldTest plus the module as the host loads it: LoadModule() dlopens
//               SV7_LIB_DIR "/libSv7ZOroS.so" and resolves the eight exports by name.
//
// The default world (SetUpWorld(), called by SetUp before anything else of the test):
//   - the world's Reset default: one adapter in a usable state, the console user logged on;
//   - the registry seeded from kDefaultRegistry: HKLM "SOFTWARE\VARNEL\Wireless\GUIConfiguration"
//     "FeatureSet1" with bit 25 set (Solvane 7 mode).
// Override SetUpWorld() to build another world (call ModuleTest::SetUpWorld() first to keep
// the default and change it, or leave it out to start from the bare world). Nothing is
// loaded by SetUp: a test calls LoadModule() and Run() itself, so it can change the world
// (faults, registry, adapters) in between.
//
// What a test reads, all in the world's order:
//   Traces()          trace lines the module handed to the trace library (level, text)
//   TraceEvents()     trace events (EvTraceString / EvTraceStart: type, id, text)
//   TracesInOrder({...}) / TraceAbsent(text)   assertions on trace texts
//   Calls(fn)         the call log, optionally only one function
//   CallsInOrder({...})                         assertion on function names
//   Timeline()        what happened, as labels: "trace: <text>" for a trace line,
//                     "event: <text>" for a trace event, the function name for other calls,
//                     "set <name>" / "pulse <name>" / "reset <name>" for a named event,
//                     "debug: <text>" for debug output
//   DebugOutput()     texts of OutputDebugStringA
//   TimelineInOrder({...})                      assertion on those labels
//   Messages(id)      thread messages posted (PostThreadMessageA), optionally one id
//   EventOps(name)    set / pulse / reset of one named event
//   Stdout()          what the module wrote to standard output since SetUp (LogEvent);
//                     GoogleTest's failure reports still reach the real standard output
// and what a test does to the running module (ModuleTest):
//   MainThreadId() / Post(message, wParam, lParam)   a private message to the main thread
//
// TearDown stops the module (VE7Stop is harmless when it is not running) and unloads it,
// then fails the test on any report of the world's application verifier that the test did
// not declare with ExpectVerifierReport(text).
// SV7_SEED=N in the environment runs every test under the world's seeded preemption.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Sv7ZOroS.h"
#include "sim/world/World.h"

namespace testsupport {

// One trace line as the trace library received it; text is formatted.
struct TraceRecord {
  std::uint32_t level = 0;
  std::string text;
  std::string unit;
  std::int32_t line = 0;
  std::uint32_t tid = 0;
};

// One trace event. type is EvTraceString's type (64, 65), or 0 for EvTraceStart.
struct TraceEventRecord {
  std::uint32_t type = 0;
  std::uint32_t eventId = 0;
  std::string text;
  std::uint32_t tid = 0;
};

// The registry of the default world, as REGEDIT5 text.
extern const char* const kDefaultRegistry;

// Captures the process's standard output (file descriptor 1) from Start to Stop.
class StdoutCapture {
 public:
  StdoutCapture() = default;
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  void Start();
  // Restores standard output; echo writes what was captured to it.
  void Stop(bool echo);
  // Lets writes through to the real standard output for a while (test failure reports).
  void Pause();
  void Resume();
  std::string Text() const;  // captured so far

 private:
  int m_savedFd = -1;
  int m_captureFd = -1;
};

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Builds the world of the test; the default does nothing beyond the world's Reset.
  virtual void SetUpWorld() {}

  static sim::World& World() { return sim::W(); }
  // Replaces nothing: adds the keys and values of a REGEDIT5 text; fails the test on a fault.
  static void ImportRegistry(const std::string& regText);

  // ---- what the module did -----------------------------------------------------------
  static std::vector<TraceRecord> Traces();
  static std::vector<std::string> TraceTexts();
  static std::vector<TraceEventRecord> TraceEvents();
  // Every text appears as a whole trace line (level ignored), in this order, with anything between.
  static ::testing::AssertionResult TracesInOrder(const std::vector<std::string>& texts);
  static ::testing::AssertionResult TraceAbsent(const std::string& text);
  // The trace lines with this exact text.
  static std::vector<TraceRecord> TracesWithText(const std::string& text);

  static std::vector<sim::Call> Calls(const std::string& function = "");
  // Every function appears in the call log in this order, with anything between.
  static ::testing::AssertionResult CallsInOrder(const std::vector<std::string>& functions);
  static std::vector<std::string> Timeline();
  static std::vector<std::string> DebugOutput();
  static ::testing::AssertionResult TimelineInOrder(const std::vector<std::string>& labels);

  static constexpr std::uint32_t kAnyMessage = 0xFFFFFFFFu;
  static std::vector<sim::PostedMessage> Messages(std::uint32_t message = kAnyMessage);
  static std::vector<sim::World::EventOp> EventOps(const std::string& name);
  // How many threads were terminated (TerminateThread on a running thread).
  static int Terminations();

  std::string Stdout() const { return m_stdout.Text(); }

  // The world's application verifier: TearDown fails the test on every report that no
  // declaration covers, and on a declaration that no report matched. A declaration is a
  // part of the report's text.
  void ExpectVerifierReport(const std::string& textPart) { m_expectedReports.push_back(textPart); }
  // Checks the reports so far (TearDown calls it after the world has settled).
  void CheckVerifierReports();

 private:
  StdoutCapture m_stdout;
  std::vector<std::string> m_expectedReports;
  bool m_reportsChecked = false;
};

class ModuleTest : public WorldTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  void SetUpWorld() override;

  // Loads the module as the host does; fails the test when it or an export is missing.
  void LoadModule();
  // Lets go of the module as the host does. A module that pinned itself stays loaded (its
  // unload hook does not run); the tests after it load a fresh copy of the library.
  void UnloadModule();
  bool Loaded() const { return m_library != nullptr; }
  // Whether an unload of this test left the module's image loaded.
  bool StayedLoaded() const { return m_bStayedLoaded; }
  // Loads the module first when needed. Both let the world run until idle afterwards.
  std::int32_t Run();
  std::int32_t Stop();

  // The module's main thread: the thread that registered the vendor event callback (0
  // before that). Post() hands it a thread message as another thread of the process would,
  // then lets the world run until idle; false when the post failed.
  static std::uint32_t MainThreadId();
  static bool Post(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

  // The exports, resolved by name (null until LoadModule).
  using Exports = Sv7Exports;
  Exports ve7;

 private:
  void* m_library = nullptr;
  bool m_bStayedLoaded = false;
};

}  // namespace testsupport
