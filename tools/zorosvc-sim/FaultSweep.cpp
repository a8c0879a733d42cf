/*
 * Runs one scenario without a fault to learn which functions it calls, then reruns it in a child
 * process for the chosen combinations of function, fault mode and start time, and reports how each
 * run ended. RunFaultSweep drives this: RunChild captures a process's exit and output, ClassifyRun
 * turns them into a verdict, and the verdicts become a table and a list grouped by cause. The run
 * without a fault must come first, because its calls select the faults and its VE7Stop results are
 * the measure for later runs. Worker threads share an atomic index and a presized result vector,
 * and a table of live children is shared with the signal handler.
 */
#include "FaultSweep.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "ScenarioParser.h"
#include "TimelineFormat.h"

// POSIX leaves the declaration of environ to the program. RunChild hands it to posix_spawn so that
// children inherit this process's environment.
extern char** environ;

namespace zsim {

// These names are both printed and read back: SweepFaultArgument writes one into a child's
// arguments and ParseSweepFaultArgument compares against the same strings. The switch has no
// default, so a compiler can warn when a new mode lacks a name.
const char* SweepModeName(SweepMode mode) {
  switch (mode) {
    case SweepMode::FailAlways:
      return "fail-always";
    case SweepMode::FailOnce:
      return "fail-once";
    case SweepMode::LateOnce:
      return "late-once";
    case SweepMode::LateAlways:
      return "late-always";
  }
  return "?";
}

namespace {

// Whole seconds are shortened and the rest stays in milliseconds: 30000 gives "30s", 1500 gives
// "1500ms", and 0 gives "0s".
std::string Seconds(Ms t) {
  if (t % 1000 == 0) return std::to_string(t / 1000) + "s";
  return std::to_string(t) + "ms";
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// "  12.345s  main      [tag] text": the time, or nothing when the line is not of the timeline.
std::optional<Ms> LineTime(const std::string& line) {
  // For "  12.345s" i is 2 and the dot is at 4, so the 's' must stand at 8. The digits give 12 *
  // 1000 + 345 = 12345. Exactly three decimals are required, which keeps ordinary text with a dot
  // in it from passing as a timeline line.
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  std::size_t dot = line.find('.', i);
  if (dot == std::string::npos || dot + 4 >= line.size() || line[dot + 4] != 's') return std::nullopt;
  Ms whole = 0, frac = 0;
  for (std::size_t k = i; k < dot; ++k) {
    if (line[k] < '0' || line[k] > '9') return std::nullopt;
    whole = whole * 10 + static_cast<Ms>(line[k] - '0');
  }
  for (std::size_t k = dot + 1; k < dot + 4; ++k) {
    if (line[k] < '0' || line[k] > '9') return std::nullopt;
    frac = frac * 10 + static_cast<Ms>(line[k] - '0');
  }
  return whole * 1000 + frac;
}

// The text after "[tag] " of a timeline line, or nothing when the line has another tag.
std::optional<std::string> Tagged(const std::string& line, const std::string& tag) {
  // The first "[tag] " in the line counts, and LineTime must accept the line too, so a caller that
  // gets text back may dereference LineTime of the same line unchecked.
  const std::string mark = "[" + tag + "] ";
  std::size_t at = line.find(mark);
  if (at == std::string::npos || !LineTime(line)) return std::nullopt;
  return line.substr(at + mark.size());
}

std::string SignalName(int sig) {
  // sigabbrev_np is a glibc function that returns null for a number it does not know. The text
  // then has the number alone.
  const char* d = sigabbrev_np(sig);
  return "signal " + std::to_string(sig) + (d != nullptr ? std::string(" (SIG") + d + ")" : std::string());
}

// A sanitizer's line as a finding: without the process id it starts with, and with paths of
// the project's sources from the project's root ("src/runtime/Run.cpp:40").
std::string Readable(std::string line) {
  // "==1234==ERROR: x" becomes "ERROR: x". The process id would otherwise differ between runs with
  // the same cause.
  if (StartsWith(line, "==")) {
    const std::size_t end = line.find("==", 2);
    if (end != std::string::npos) line.erase(0, end + 2);
  }
  for (const char* root : {"/src/", "/sim/", "/tools/", "/platform/"}) {
    for (std::size_t at = line.find(root); at != std::string::npos; at = line.find(root, at + 1)) {
      // Walks back to the start of the path that holds the root. For "/home/u/proj/src/a.cpp:40"
      // start is 0 and at is 12, so 13 characters go and "src/a.cpp:40" remains.
      std::size_t start = at;
      while (start > 0 && line[start - 1] != ' ' && line[start - 1] != '(') --start;
      const std::string token = line.substr(start, line.find(' ', at) - start);
      // A path already shortened no longer begins with '/', so a later root inside it, as in
      // "src/tools/x.cpp", does not cut it a second time.
      if (line[start] != '/' || token.find("libsanitizer") != std::string::npos) continue;
      line.erase(start, at + 1 - start);
      at = start;
    }
  }
  return line;
}

// The first frame of a sanitizer's stack from here on that is the project's code (the
// module's, the world's), not the sanitizer's or the C++ library's: "Sv7::Run() src/a.cpp:40".
// Frames of the module that was unloaded before the report have no names: those are said to
// be module code under the first frame that has one.
std::string FirstOwnFrame(const std::vector<std::string>& lines, std::size_t from) {
  bool unknown = false;
  for (std::size_t k = from; k < lines.size(); ++k) {
    // This test stands before the frame checks because a frame of an unknown module may be skipped
    // by them, and the flag must still be set for the named frame further down.
    if (lines[k].find("(<unknown module>)") != std::string::npos) unknown = true;
    const std::string& l = lines[k];
    const std::size_t hash = l.find_first_not_of(' ');
    if (hash == std::string::npos || l[hash] != '#') {
      if (k > from && l.empty()) break;  // the end of the first stack
      continue;
    }
    // Cuts "#3 0x55 in Run() /p/src/a.cpp:40" to "Run() /p/src/a.cpp:40" before Readable shortens
    // the path. Frames without " in " have no function name to show and are passed over.
    const std::size_t in = l.find(" in ");
    if (in == std::string::npos || l.find("libsanitizer") != std::string::npos) continue;
    bool own = false;
    for (const char* root : {"/src/", "/sim/", "/tools/", "/platform/"}) own = own || l.find(root) != std::string::npos;
    if (own) return (unknown ? "module code under " : "") + Readable(l.substr(in + 4));
  }
  return {};
}

// Numbers that differ from run to run of the same fault (times, addresses, thread ids) made
// alike, so that one cause gives one group.
std::string Generalised(const std::string& finding) {
  std::string out;
  for (std::size_t i = 0; i < finding.size();) {
    // compare clips the range at the end of the string, so a last single character is just unequal
    // and needs no length check.
    if (finding.compare(i, 2, "0x") == 0) {
      std::size_t j = i + 2;
      while (j < finding.size() && std::isxdigit(static_cast<unsigned char>(finding[j]))) ++j;
      out += "0x…";
      i = j;
      continue;
    }
    // A word counts only with a digit straight after it: "deadlock at 12.345s" becomes "deadlock
    // at …", while "at startup" stays as it is. Digits after other words are kept, so a result
    // code or a source line still separates causes.
    static const char* const kCounted[] = {"at ", "thread ", "after ", "by ", " T"};
    bool replaced = false;
    for (const char* word : kCounted) {
      const std::size_t n = std::strlen(word);
      if (finding.compare(i, n, word) != 0 || i + n >= finding.size() ||
          !std::isdigit(static_cast<unsigned char>(finding[i + n])))
        continue;
      std::size_t j = i + n;
      while (j < finding.size() && (std::isdigit(static_cast<unsigned char>(finding[j])) || finding[j] == '.')) ++j;
      while (j < finding.size() && std::isalpha(static_cast<unsigned char>(finding[j]))) ++j;  // "ms", "s"
      out += std::string(word) + "…";
      i = j;
      replaced = true;
      break;
    }
    if (replaced) continue;
    out += finding[i++];
  }
  return out;
}

// splitmix64: a fixed sequence for a seed on every platform and library.
std::uint64_t NextRandom(std::uint64_t& state) {
  // The state is advanced in place, so each call continues the sequence. Unsigned arithmetic wraps
  // modulo 2^64, which makes the overflow here defined and part of the mixing.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A file that cannot be opened reads as an empty string, so RunChild needs no separate check for
// its output files.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The children alive now, for a signal that ends the sweep to end them too (they run in
// groups of their own, so the terminal's signals do not reach them).
constexpr std::size_t kChildSlots = 256;
// Zero marks a free slot. The entries are atomic because worker threads change them while the
// signal handler may read them, and a handler must not take a mutex.
std::atomic<pid_t> g_children[kChildSlots];

std::size_t RememberChild(pid_t pid) {
  for (std::size_t i = 0; i < kChildSlots; ++i) {
    // Reset for each slot, because a failed compare_exchange_strong writes the value it found into
    // empty. The exchange lets only one thread claim a slot. A full table yields kChildSlots,
    // which ForgetChild ignores.
    pid_t empty = 0;
    if (g_children[i].compare_exchange_strong(empty, pid)) return i;
  }
  return kChildSlots;
}

// Called after the child has been waited for: from then on the system may give its pid to another
// process, which the handler must not signal.
void ForgetChild(std::size_t slot) {
  if (slot < kChildSlots) g_children[slot].store(0);
}

// Runs as a signal handler, so it keeps to atomics and the async-signal-safe calls kill, signal
// and raise. The negative pid addresses the whole group, which works because RunChild makes each
// child the leader of its own. Restoring the default action and raising again lets the parent see
// that the sweep died of this signal.
void EndChildrenAndDie(int sig) {
  for (auto& child : g_children) {
    const pid_t pid = child.load();
    if (pid > 0) ::kill(-pid, SIGKILL);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

std::string SweepColumn(SweepMode mode, Ms from) { return std::string(SweepModeName(mode)) + "@" + Seconds(from); }

// Gives "fail-once@30s:F" for function F. ParseSweepFaultArgument reads this form back, so the two
// must change together.
std::string SweepFaultArgument(const SweepFault& f) { return SweepColumn(f.mode, f.from) + ":" + f.call; }

std::optional<SweepFault> ParseSweepFaultArgument(const std::string& text) {
  const std::size_t at = text.find('@');
  // The colon is looked for after the '@', so it ends the start time, and any further colon
  // belongs to the function name. An empty function name is refused.
  const std::size_t colon = text.find(':', at == std::string::npos ? 0 : at);
  if (at == std::string::npos || colon == std::string::npos || colon + 1 >= text.size()) return std::nullopt;
  SweepFault f;
  const std::string mode = text.substr(0, at);
  bool found = false;
  for (SweepMode m : kSweepModes) {
    if (mode == SweepModeName(m)) {
      f.mode = m;
      found = true;
    }
  }
  if (!found) return std::nullopt;
  // The start may be any duration ParseDuration accepts, not just one of kSweepStarts, so a replay
  // can try other times than the sweep does.
  const std::optional<Ms> from = ParseDuration(text.substr(at + 1, colon - at - 1));
  if (!from) return std::nullopt;
  f.from = *from;
  f.call = text.substr(colon + 1);
  return f;
}

FaultPlan SweepFaultPlan(const SweepFault& f) {
  FaultPlan p;
  p.call = f.call;
  p.from = f.from;
  // A mode combines two choices: whether the fault strikes once or always, and whether the call
  // fails or is only late. A late mode clears fail and sets kSweepDelay; the other modes leave
  // both fields as FaultPlan initialises them.
  const bool always = f.mode == SweepMode::FailAlways || f.mode == SweepMode::LateAlways;
  p.when = always ? "always" : "once";
  if (f.mode == SweepMode::LateOnce || f.mode == SweepMode::LateAlways) {
    p.fail = false;
    p.delay = kSweepDelay;
  }
  return p;
}

// Built from SweepFaultPlan, so the printed text cannot drift from the plan. LateAlways from 30 s
// on F gives "{call: F, when: always, fail: false, delay: D, from: 30s}", D being kSweepDelay. A
// start of zero is left out, and a name with a space is quoted.
std::string SweepFaultYaml(const SweepFault& f) {
  const FaultPlan p = SweepFaultPlan(f);
  std::string s =
      "{call: " + (f.call.find(' ') != std::string::npos ? "'" + f.call + "'" : f.call) + ", when: " + p.when;
  if (!p.fail) s += ", fail: false, delay: " + Seconds(p.delay);
  if (p.from > 0) s += ", from: " + Seconds(p.from);
  return s + "}";
}

// Accepts a bare mode, "fail-once", or a mode with one of the swept starts, the same two forms by
// which SweepRuns filters.
bool IsSweepModeName(const std::string& name) {
  for (SweepMode mode : kSweepModes) {
    if (name == SweepModeName(mode)) return true;
    for (Ms from : kSweepStarts)
      if (name == SweepColumn(mode, from)) return true;
  }
  return false;
}

// The order is by function, then mode, then start, and an empty set of modes selects all of them.
// The same functions, modes, sample size and seed give the same list, which makes a sampled sweep
// repeatable.
std::vector<SweepFault> SweepRuns(const std::set<std::string>& functions, std::optional<std::size_t> sampleSize,
                                  std::uint64_t seed, const std::set<std::string>& modes) {
  std::vector<SweepFault> all;
  for (const std::string& call : functions)
    for (SweepMode mode : kSweepModes)
      for (Ms from : kSweepStarts) {
        if (!modes.empty() && modes.count(SweepModeName(mode)) == 0 && modes.count(SweepColumn(mode, from)) == 0)
          continue;
        all.push_back(SweepFault{call, mode, from});
      }
  if (!sampleSize || *sampleSize >= all.size()) return all;
  // A partial shuffle of the indices picks the sample; the picked ones keep the full order.
  std::vector<std::size_t> index(all.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < *sampleSize; ++i) {
    // Draws from the entries not yet picked, so no run is chosen twice: with 10 runs and i = 3, j
    // is 3 plus a remainder of 0 to 6. The divisor cannot reach zero, because the sample is
    // smaller than the full list here.
    const std::size_t j = i + static_cast<std::size_t>(NextRandom(state) % (index.size() - i));
    std::swap(index[i], index[j]);
  }
  index.resize(*sampleSize);
  std::sort(index.begin(), index.end());
  std::vector<SweepFault> picked;
  for (std::size_t i : index) picked.push_back(all[i]);
  return picked;
}

// Starts argv[0], so argv must not be empty, and blocks until the child ends or the limit passes.
// It may be called from several threads at once: the atomic counter gives each call its own file
// names.
ChildResult RunChild(const std::vector<std::string>& argv, double limitSeconds, const std::string& dir) {
  static std::atomic<unsigned> counter{0};
  ChildResult r;
  // Named by this process too: two sweeps (or tests) may share the folder.
  const std::string base = dir + "/zorosvc-child-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const std::string outPath = base + ".out", errPath = base + ".err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as input a child cannot wait for the terminal. Output goes to files rather than
  // pipes, so a child that writes a lot never blocks on a full pipe while this loop merely polls.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that the limit ends whatever the child started too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args;
  // The pointers borrow from argv's strings, which outlive the spawn. The null that follows ends
  // the list, as posix_spawn requires.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself and does not report through errno. The output
  // files may already have been created by then, so they are removed here too.
  if (rc != 0) {
    r.error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
  }
  r.started = true;
  const std::size_t slot = RememberChild(pid);
  int status = 0;
  const auto limit = std::chrono::duration<double>(limitSeconds);
  for (;;) {
    // WNOHANG returns 0 while the child still runs. The loop then checks the limit and sleeps 10
    // ms, so the measured time can exceed the real one by about one such step.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() - start > limit) {
      r.timedOut = true;
      ::kill(-pid, SIGKILL);
      // After the kill a blocking wait collects the child, so that no zombie stays behind, and
      // repeats when a signal interrupts it.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ForgetChild(slot);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A run killed at the limit keeps the default exit code and signal, so this function's own
  // SIGKILL is not taken for a crash of the child.
  if (!r.timedOut) {
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return r;
}

const char* RunClassName(RunClass c) {
  switch (c) {
    case RunClass::Clean:
      return "clean";
    case RunClass::Crash:
      return "crash";
    case RunClass::Leak:
      return "leak";
    case RunClass::Hang:
      return "hang";
    case RunClass::Verifier:
      return "verifier";
    case RunClass::Stop:
      return "stop";
    case RunClass::Error:
      return "error";
  }
  return "?";
}

std::optional<RunClass> ParseRunClass(const std::string& name) {
  for (RunClass c : kRunClasses)
    if (name == RunClassName(c)) return c;
  return std::nullopt;
}

std::vector<StopReturn> StopReturns(const std::string& timeline) {
  std::vector<StopReturn> out;
  // Starts that have no return yet, oldest first. Returns are paired with them in that order, so a
  // call at 10.000s and a return at 12.500s give 2500 ms. A return without a start counts as
  // taking 0 ms.
  std::deque<Ms> started;
  for (const std::string& line : Lines(timeline)) {
    std::optional<std::string> text = Tagged(line, "export");
    if (!text || !StartsWith(*text, "VE7Stop")) continue;
    const Ms t = *LineTime(line);
    if (StartsWith(*text, "VE7Stop(")) {
      if (text->find(": no service process runs") != std::string::npos) continue;  // a call that never began
      started.push_back(t);
    } else if (StartsWith(*text, "VE7Stop returned ")) {
      const Ms from = started.empty() ? t : started.front();
      if (!started.empty()) started.pop_front();
      // 17 is the length of "VE7Stop returned ". The result ends at the first comma, or at the end
      // of the line when there is none.
      std::string result = text->substr(17);
      out.push_back(StopReturn{result.substr(0, result.find(',')), t - from});
    }
  }
  return out;
}

// Collects findings from standard error, the exit status and standard output, in that order, since
// later checks ask what earlier ones found. baselineStops are the VE7Stop results of the run
// without a fault.
Verdict ClassifyRun(const ChildResult& child, const std::vector<StopReturn>& baselineStops) {
  Verdict v;
  // Findings by class; the worst class that has one names the run.
  std::map<RunClass, std::vector<std::string>> found;
  auto add = [&](RunClass c, const std::string& text) { found[c].push_back(text); };

  if (!child.started) add(RunClass::Error, child.error);
  if (child.timedOut) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "did not end within %.0f s of real time: killed", child.seconds);
    add(RunClass::Hang, buf);
  }

  const std::vector<std::string> err = Lines(child.err);
  bool sanitizerCrash = false, leaked = false;
  for (std::size_t i = 0; i < err.size(); ++i) {
    const std::string& line = err[i];
    if (StartsWith(line, "sim: deadlock at")) {
      // The world's dump: when, and the threads that wait for something of the module's;
      // the world's own threads that wait for their next action say nothing of the cause.
      std::string text = line.substr(5, line.find(':', 5) - 5);
      bool first = true;
      for (std::size_t k = i + 1; k < err.size() && StartsWith(err[k], "  thread "); ++k) {
        if (err[k].find(": scheduled actions") != std::string::npos ||
            err[k].find(": registered waits of the shared wait thread") != std::string::npos)
          continue;
        text += (first ? ": " : "; ") + err[k].substr(2);
        first = false;
      }
      add(RunClass::Hang, text);
    } else if (line.find("did not return within") != std::string::npos && StartsWith(line, "zorosvc-sim: ")) {
      add(RunClass::Hang, line.substr(13));
    } else if (line.find("ERROR: LeakSanitizer") != std::string::npos) {
      leaked = true;
    } else if (line.find("ERROR: AddressSanitizer") != std::string::npos ||
               line.find("WARNING: ThreadSanitizer") != std::string::npos) {
      sanitizerCrash = true;
      // The summary line says it best; without one (a nested fault), this line and the
      // first frame of ours.
      std::string summary;
      for (std::size_t k = i + 1; k < err.size() && summary.empty(); ++k) {
        if (StartsWith(err[k], "SUMMARY: ")) summary = Readable(err[k]);
      }
      const std::string frame = FirstOwnFrame(err, i + 1);
      if (summary.empty()) summary = Readable(line);
      // A fault inside the C++ library is placed by the first frame of ours under it.
      const std::string place = frame.substr(0, frame.rfind(':'));
      if (!frame.empty() && summary.find(place.substr(place.rfind(' ') + 1)) == std::string::npos)
        summary += " (in " + frame + ")";
      add(RunClass::Crash, summary);
    } else if (line.find(": runtime error: ") != std::string::npos) {
      sanitizerCrash = true;
      add(RunClass::Crash, Readable(line));
    } else if (leaked && StartsWith(line, "SUMMARY: ") && line.find("leaked") != std::string::npos) {
      // With the first frame of ours under the first leak, where it was allocated.
      std::string where;
      // Searches from the top again, because the allocation stack stands under the LeakSanitizer
      // header, above the summary line now being read.
      for (std::size_t k = 0; k < err.size() && where.empty(); ++k) {
        if (err[k].find("ERROR: LeakSanitizer") != std::string::npos) where = FirstOwnFrame(err, k + 1);
      }
      add(RunClass::Leak, line.substr(9) + (where.empty() ? "" : " (first: " + where + ")"));
    }
  }
  // Covers a leak report that ended before its summary line, so the leak is still counted.
  if (leaked && found.count(RunClass::Leak) == 0) add(RunClass::Leak, "LeakSanitizer reported a leak");

  if (!child.timedOut && child.started) {
    // True for either hang message on standard error. The signal that ends such a run is then a
    // result of the hang and is not reported as a crash as well.
    const bool deadlockDump = found.count(RunClass::Hang) != 0;
    // LeakSanitizer may end the process by abort once its report is out (abort_on_error):
    // that abort is the leak's, not a crash of its own.
    const bool leakAbort = leaked && child.signal == SIGABRT;
    if (child.signal != 0 && !deadlockDump && !sanitizerCrash && !leakAbort)
      add(RunClass::Crash, "ended by " + SignalName(child.signal));
    // Status 2 means that the run could not be made, and the first line of standard error serves
    // as the reason. Status 0 or 1 adds no finding here, and a higher one does so only when no
    // sanitizer report accounts for it.
    if (child.exitCode == 2) {
      std::string first = err.empty() ? "" : err.front();
      add(RunClass::Error, "the run could not be made (exit 2)" + (first.empty() ? "" : ": " + first));
    } else if (child.exitCode > 2 && !sanitizerCrash && !leaked) {
      add(RunClass::Crash, "exited with status " + std::to_string(child.exitCode));
    }
  }

  // The verifier's reports the scenario does not expect.
  const std::string kVerifier = "  FAIL  application verifier at ";
  for (const std::string& line : Lines(child.out)) {
    if (!StartsWith(line, kVerifier)) continue;
    // Skips the time after "at ", so the text begins with the report itself. One that starts with
    // "deadlock:" is filed as a hang, the others as verifier findings.
    std::size_t colon = line.find(": ", kVerifier.size());
    std::string text = colon == std::string::npos ? line.substr(kVerifier.size()) : line.substr(colon + 2);
    add(StartsWith(text, "deadlock:") ? RunClass::Hang : RunClass::Verifier, "verifier: " + text);
  }

  v.stops = StopReturns(child.out);
  for (std::size_t i = 0; i < v.stops.size(); ++i) {
    // A stop counts against the run only where the baseline's stop at the same position returned
    // "1" or does not exist. With baseline results 1, 0 and a run's 0, 0, only the first is a
    // finding.
    const bool wasOne = i >= baselineStops.size() || baselineStops[i].result == "1";
    if (v.stops[i].result != "1" && wasOne)
      add(RunClass::Stop, "VE7Stop returned " + v.stops[i].result + " after " + FormatSeconds(v.stops[i].tookMs));
  }
  // Fewer returns than in the baseline mean that a stop was lost. This is skipped when a hang, a
  // crash or an early end already accounts for it.
  if (!child.timedOut && child.started && child.signal == 0 && child.exitCode != 2 &&
      v.stops.size() < baselineStops.size() && found.count(RunClass::Hang) == 0 && found.count(RunClass::Crash) == 0) {
    add(RunClass::Stop, "VE7Stop was called " + std::to_string(baselineStops.size()) + " times without the fault, " +
                            std::to_string(v.stops.size()) + " returned with it");
  }

  // Worst first: the tool's own failure, then what ends the service, then what it leaves.
  static const RunClass kOrder[] = {RunClass::Error, RunClass::Crash,    RunClass::Hang,
                                    RunClass::Leak,  RunClass::Verifier, RunClass::Stop};
  for (RunClass c : kOrder) {
    auto it = found.find(c);
    if (it == found.end()) continue;
    // The first class with findings names the run, while findings of the other classes are still
    // appended. cls and findings are thus set together, and RunFaultSweep relies on that when it
    // takes the first finding of a run that is not clean.
    if (v.findings.empty()) v.cls = c;
    for (const std::string& f : it->second) v.findings.push_back(f);
  }
  return v;
}

std::set<std::string> CalledFunctions(const std::string& timeline,
                                      const std::function<bool(const std::string&)>& known) {
  std::set<std::string> out;
  for (const std::string& line : Lines(timeline)) {
    std::optional<std::string> text = Tagged(line, "fault");
    if (!text) continue;
    std::string key = *text;
    // Reduces a fault note to its function: "F answers after 30s", "F fails with 5" and "F: x"
    // each give "F". The known filter drops names that it does not accept, and the set removes
    // repeats.
    for (const char* tail : {" answers after ", " fails with "}) {
      const std::size_t at = key.find(tail);
      if (at != std::string::npos) key.resize(at);
    }
    key = key.substr(0, key.find(':'));
    if (!key.empty() && known(key)) out.insert(key);
  }
  return out;
}

namespace {

struct SweepRun {
  SweepFault fault;
  Verdict verdict;
  double seconds = 0;
};

std::string Pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace

// Returns 2 when the sweep cannot be made or a run has class Error, 1 when a run falls into a
// class listed in failOn, and 0 otherwise.
int RunFaultSweep(const SweepOptions& o, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  // mkdtemp replaces the six X in place, so it needs this writable string. The final name is
  // copied to dir afterwards.
  std::string dirTemplate = (std::filesystem::temp_directory_path(ec) / "zorosvc-sweep-XXXXXX").string();
  if (ec || ::mkdtemp(dirTemplate.data()) == nullptr) {
    err << "zorosvc-sim: cannot make a folder for the sweep's runs: " << std::strerror(errno) << "\n";
    return 2;
  }
  const std::string dir = dirTemplate;
  // Removes the folder on every return from here on, including the early ones.
  struct RemoveDir {
    std::string path;
    ~RemoveDir() {
      std::error_code e;
      std::filesystem::remove_all(path, e);
    }
  } removeDir{dir};

  struct sigaction ending {};
  ending.sa_handler = EndChildrenAndDie;
  // Installed before the first child starts, so that a signal during the baseline run ends that
  // child too.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &ending, nullptr);

  // With limitSeconds at 30 the child gets a limit of 40, so RunChild's own limit normally strikes
  // first. The scenario's path goes last, after the caller's options and those for this one run.
  auto childArgv = [&](const std::vector<std::string>& extra) {
    // The child ends itself a little after the limit: should the sweep be killed outright,
    // no child of it that hangs is left behind for ever.
    // Of its timeline only what the sweep reads: the exports and the fault notes.
    std::vector<std::string> a{
        o.executable, "--level",      "none",
        "--only",     "export,fault", "--color",
        "never",      "--time-limit", std::to_string(static_cast<unsigned>(o.limitSeconds) + 10)};
    a.insert(a.end(), o.childArgs.begin(), o.childArgs.end());
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back(o.scenario);
    return a;
  };

  // The run without a fault: what it calls, and how it stops.
  const ChildResult learned = RunChild(childArgv({"--learn-calls"}), o.limitSeconds, dir);
  // Its own VE7Stop results are the measure of the others: a scenario may mean one to fail.
  const Verdict baseline = ClassifyRun(learned, StopReturns(learned.out));
  std::set<std::string> functions = CalledFunctions(learned.out, o.known);
  // A leak or a verifier finding in the baseline does not stop the sweep. An error, crash or hang
  // does, because every faulted run would then show it whatever the fault. Class Stop cannot occur
  // here, since the run is compared with its own stops.
  if (baseline.cls == RunClass::Error || baseline.cls == RunClass::Crash || baseline.cls == RunClass::Hang) {
    err << "zorosvc-sim: " << o.scenario << " does not run without a fault (" << RunClassName(baseline.cls)
        << (baseline.findings.empty() ? "" : ": " + baseline.findings.front()) << "); nothing to sweep\n";
    return 2;
  }
  if (!o.only.empty()) {
    std::set<std::string> kept;
    for (const std::string& f : o.only) {
      if (functions.count(f) != 0)
        kept.insert(f);
      else
        err << "zorosvc-sim: " << o.scenario << " makes no call to " << f << "\n";
    }
    functions = kept;
  }
  // The count before sampling, for the heading. Without a sample size the seed has no effect.
  const std::size_t full = SweepRuns(functions, std::nullopt, 0, o.modes).size();
  const std::vector<SweepFault> runs = SweepRuns(functions, o.sample, o.sampleSeed, o.modes);
  out << "fault sweep of " << o.scenario << ": " << functions.size() << " functions called, " << full << " runs";
  if (!o.modes.empty()) {
    out << " of";
    for (const std::string& m : o.modes) out << " " << m;
  }
  if (runs.size() < full) out << ", a sample of " << runs.size() << " (seed " << o.sampleSeed << ")";
  out << ", " << o.jobs << " at a time\n";
  out << "without a fault: " << RunClassName(baseline.cls);
  for (const std::string& f : baseline.findings) out << "; " << f;
  for (const StopReturn& s : baseline.stops)
    out << "; VE7Stop returned " << s.result << " after " << FormatSeconds(s.tookMs);
  out << "\n";
  out.flush();

  // Sized in advance so that each worker writes only to its own element and needs no lock. The
  // results keep the order of runs, whichever child ends first.
  std::vector<SweepRun> results(runs.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The atomic increment hands out each index once. A worker stops when it draws an index past
    // the end.
    for (std::size_t i = next++; i < runs.size(); i = next++) {
      const ChildResult child = RunChild(childArgv({"--with-fault", SweepFaultArgument(runs[i])}), o.limitSeconds, dir);
      results[i] = SweepRun{runs[i], ClassifyRun(child, baseline.stops), child.seconds};
    }
  };
  std::vector<std::thread> pool;
  // At least one worker is started, since zero jobs would leave every result unfilled. The joins
  // must come before results is read.
  for (unsigned j = 0; j < std::max(1u, o.jobs); ++j) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();

  // The table: one row per mode and start, one column per class.
  std::map<std::string, std::map<RunClass, std::size_t>> table;
  std::map<RunClass, std::size_t> totals;
  for (const SweepRun& r : results) {
    ++table[SweepColumn(r.fault.mode, r.fault.from)][r.verdict.cls];
    ++totals[r.verdict.cls];
  }
  out << "\n" << Pad("mode", 16);
  for (RunClass c : kRunClasses) out << Pad(RunClassName(c), 9);
  out << "total\n";
  // counts is not const because operator[] adds a zero for a class that did not occur.
  auto row = [&](const std::string& name, std::map<RunClass, std::size_t>& counts) {
    out << Pad(name, 16);
    std::size_t sum = 0;
    for (RunClass c : kRunClasses) {
      out << Pad(std::to_string(counts[c]), 9);
      sum += counts[c];
    }
    out << sum << "\n";
  };
  for (SweepMode m : kSweepModes)
    for (Ms from : kSweepStarts) {
      const std::string column = SweepColumn(m, from);
      // The same filter as in SweepRuns, so each selected mode and start has a row, even one of
      // zeros when the sample picked none of its runs.
      if (o.modes.empty() || o.modes.count(column) != 0 || o.modes.count(SweepModeName(m)) != 0)
        row(column, table[column]);
    }
  row("all", totals);

  // Every run that was not clean, with the fault that made it; then the same runs by cause.
  std::size_t notClean = 0;
  std::map<std::string, std::vector<const SweepRun*>> byCause;
  for (const SweepRun& r : results) {
    if (r.verdict.cls == RunClass::Clean) continue;
    if (notClean++ == 0) out << "\nruns that were not clean:\n";
    out << "  " << Pad(RunClassName(r.verdict.cls), 9) << Pad(SweepColumn(r.fault.mode, r.fault.from), 16)
        << r.fault.call << "  " << SweepFaultYaml(r.fault) << "\n";
    for (const std::string& f : r.verdict.findings) out << "           " << f << "\n";
    // The key is the class and the first finding with its varying numbers blanked, so runs that
    // differ only in time or address share a group. The pointers stay valid because results is not
    // resized any more.
    byCause[std::string(RunClassName(r.verdict.cls)) + ": " + Generalised(r.verdict.findings.front())].push_back(&r);
  }
  if (notClean > 0) {
    out << "\nby cause:\n";
    for (const auto& [cause, list] : byCause) {
      out << "  " << cause << "  (" << list.size() << " run" << (list.size() == 1 ? "" : "s") << ")\n      ";
      std::size_t width = 6;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string item = SweepColumn(list[i]->fault.mode, list[i]->fault.from) + ":" + list[i]->fault.call;
        // Wraps at about 110 columns, counting the indent of 6. The second condition keeps an item
        // too long for any line from leaving an empty line before it.
        if (width + item.size() > 110 && width > 6) {
          out << "\n      ";
          width = 6;
        }
        out << item << (i + 1 < list.size() ? ", " : "");
        width += item.size() + 2;
      }
      out << "\n";
    }
  }
  out << "\n" << results.size() - notClean << " of " << results.size() << " runs clean\n";
  out << "replay one: zorosvc-sim " << o.scenario << " --with-fault MODE@START:FUNCTION\n";
  out.flush();
  bool failed = false;
  for (const SweepRun& r : results) {
    // An Error decides the exit status at once, even if an earlier run had already set failed.
    if (r.verdict.cls == RunClass::Error) return 2;
    if (o.failOn.count(r.verdict.cls) != 0) failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace zsim
