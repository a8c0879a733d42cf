// The fault sweep: a scenario run once per outside call it makes and per way that call can
// go wrong, each run in a child process of its own, and each child classed by how it ended.
//
// The parts here need neither the world nor the module: what faults a sweep plans, how a
// child is run under a real-time limit, and how its exit and output are read. The host's
// main() wires them to the scenario runs (FaultSweepChild.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Scenario.h"

namespace zsim {

// The ways an outside call is made to go wrong, each from the start of the run or from 1 s.
enum class SweepMode { FailAlways, FailOnce, LateOnce, LateAlways };
constexpr SweepMode kSweepModes[] = {SweepMode::FailAlways, SweepMode::FailOnce, SweepMode::LateOnce,
                                     SweepMode::LateAlways};
constexpr Ms kSweepStarts[] = {0, 1000};
constexpr Ms kSweepDelay = 6000;  // how late a late call answers

const char* SweepModeName(SweepMode mode);  // "fail-always", ...

struct SweepFault {
  std::string call;  // a function name ("WifiGetScanList", "RegOpenKeyExA", "operator new")
  SweepMode mode = SweepMode::FailAlways;
  Ms from = 0;
};

// "fail-always@1s" and "fail-always@1s:WifiGetScanList" (the form --with-fault takes).
std::string SweepColumn(SweepMode mode, Ms from);
std::string SweepFaultArgument(const SweepFault& fault);
std::optional<SweepFault> ParseSweepFaultArgument(const std::string& text);
// The plan a scenario's faults: section would need for the same fault.
FaultPlan SweepFaultPlan(const SweepFault& fault);
std::string SweepFaultYaml(const SweepFault& fault);  // "{call: X, when: always, from: 1s}"

// Every run of a sweep over these functions, in a fixed order; with a sample, sampleSize of
// them drawn under seed (the same seed, the same runs), still in that order.
// Only the modes named (a column, "fail-once@1s", or a mode from both starts, "fail-once")
// when modes is not empty.
std::vector<SweepFault> SweepRuns(const std::set<std::string>& functions, std::optional<std::size_t> sampleSize,
                                  std::uint64_t seed, const std::set<std::string>& modes = {});
// Whether name is a mode or a column of a sweep.
bool IsSweepModeName(const std::string& name);

// ---- a child process ------------------------------------------------------------------
struct ChildResult {
  bool started = false;   // false: it could not be started (error says why)
  bool timedOut = false;  // killed at the real-time limit
  int exitCode = -1;      // when it exited
  int signal = 0;         // when a signal ended it
  double seconds = 0;     // real time it took
  std::string out, err;   // its standard output and error
  std::string error;
};
// Runs argv[0] with these arguments, its output captured in files under dir, and kills it
// (and whatever it started) when it outlives limitSeconds of real time.
ChildResult RunChild(const std::vector<std::string>& argv, double limitSeconds, const std::string& dir);

// ---- how a child ended ------------------------------------------------------------------
enum class RunClass { Clean, Crash, Leak, Hang, Verifier, Stop, Error };
constexpr RunClass kRunClasses[] = {RunClass::Clean,    RunClass::Crash, RunClass::Leak, RunClass::Hang,
                                    RunClass::Verifier, RunClass::Stop,  RunClass::Error};
const char* RunClassName(RunClass c);  // "clean", "crash", "leak", "hang", "verifier", "stop", "error"

// One VE7Stop of a run: what it returned and how much virtual time it took.
struct StopReturn {
  std::string result;
  Ms tookMs = 0;
};
std::vector<StopReturn> StopReturns(const std::string& timeline);

struct Verdict {
  RunClass cls = RunClass::Clean;     // the worst of what was found
  std::vector<std::string> findings;  // one line each, worst first
  std::vector<StopReturn> stops;
};
// Classes a run against the run without the fault: a VE7Stop that returned 1 there and
// returns anything else here counts.
Verdict ClassifyRun(const ChildResult& child, const std::vector<StopReturn>& baselineStops);

// The functions a learning run called: the run notes each planned call it makes.
std::set<std::string> CalledFunctions(const std::string& timeline,
                                      const std::function<bool(const std::string&)>& known);

std::optional<RunClass> ParseRunClass(const std::string& name);

// ---- the sweep ---------------------------------------------------------------------------
struct SweepOptions {
  std::string scenario;                // the file
  std::string executable;              // the host to run as the child
  std::vector<std::string> childArgs;  // passed to every child (--lib-dir ...)
  unsigned jobs = 0;                   // 0: as many as there are processors
  std::optional<std::size_t> sample;
  std::uint64_t sampleSeed = 1;
  double limitSeconds = 120;
  std::vector<std::string> only;                  // only these functions ("" all it calls)
  std::set<std::string> modes;                    // only these modes or columns (none: all)
  std::function<bool(const std::string&)> known;  // a name faults can be planned for
  std::set<RunClass> failOn;                      // classes that make the sweep fail
};
// The exit status: 0 the sweep ran and no run fell in a class of failOn, 1 one did, 2 it
// could not (the run without a fault does not run, a child could not be started or made).
int RunFaultSweep(const SweepOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zsim
