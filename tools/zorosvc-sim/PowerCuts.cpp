#include "PowerCuts.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "sim/world/World.h"

namespace zsim {

namespace {

// Cut points run in one process, batch by batch: each cut leaves the stopped threads of
// its service behind (they never run again, but hold their stacks), so a child process
// of its own runs each batch and takes them with it when it ends.
constexpr std::uint64_t kBatch = 32;

// Runs body in a child process with its standard output in a file; gives what it wrote
// and its exit status (-1 when it did not exit normally, with the reason in *why).
int InChild(const std::function<void()>& body, std::string* output, std::string* why) {
  std::fflush(stdout);
  std::fflush(stderr);
  char path[] = "/tmp/zorosvc-sim-cuts-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    *why = "cannot make a file for the output of a run";
    return -1;
  }
  ::unlink(path);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fd);
    *why = "cannot start a run";
    return -1;
  }
  if (child == 0) {
    ::dup2(fd, STDOUT_FILENO);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  output->clear();
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) output->append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  *why = WIFSIGNALED(status)
             ? std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")"
             : "an unknown end";
  return -1;
}

// The run's own output is not wanted here: only what breaks.
struct QuietRun {
  std::FILE* sink = std::fopen("/dev/null", "w");
  ~QuietRun() {
    if (sink != nullptr) std::fclose(sink);
  }
};

// One line per durable expectation that does not hold; true when all hold.
bool Report(const std::string& cut, const RunResult& result) {
  bool holds = true;
  for (const Outcome& o : result.durable) {
    if (o.holds) continue;
    holds = false;
    std::printf("%s: %s (%s): %s\n", cut.c_str(), o.expectation->Describe().c_str(), o.expectation->loc.Text().c_str(),
                o.detail.c_str());
  }
  return holds;
}

// The lines a child wrote for the reader, and the figure it ends with ("#writes 41").
std::uint64_t Figure(std::string* output, const char* name) {
  std::uint64_t value = 0;
  std::string shown;
  std::istringstream lines(*output);
  const std::string tag = std::string("#") + name + " ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(tag, 0) == 0)
      value = std::strtoull(line.c_str() + tag.size(), nullptr, 10);
    else if (!line.empty() && line[0] != '#')
      shown += line + "\n";
  }
  *output = shown;
  return value;
}

}  // namespace

int RunPowerCuts(const Scenario& scenario, RunOptions options, std::FILE* out) {
  if (scenario.durable.empty()) {
    std::fprintf(stderr, "zorosvc-sim: %s has no durable: section; --power-cuts checks what it expects to be kept\n",
                 scenario.file.c_str());
    return 2;
  }
  options.processMayEnd = true;
  options.printExpectations = false;
  options.timeline.print = false;
  options.traceOut.clear();
  options.callsOut.clear();
  options.registryOut.clear();
  options.reportOut.clear();

  // A run the host cannot make (the module missing) ends the child with 2.
  auto runOne = [&](std::optional<std::uint64_t> cut, RunResult* result) {
    QuietRun quiet;
    RunOptions o = options;
    o.timeline.out = quiet.sink != nullptr ? quiet.sink : stdout;
    o.cutAtWrite = cut;
    o.result = result;
    if (RunScenario(scenario, o) == 2) {
      std::fflush(stdout);
      std::exit(2);
    }
  };

  bool broken = false;
  std::string output, why;
  int code = InChild(
      [&] {
        RunResult whole;
        runOne(std::nullopt, &whole);
        std::printf("#intact %d\n#writes %llu\n", Report("no cut", whole) ? 1 : 0,
                    static_cast<unsigned long long>(whole.writes));
      },
      &output, &why);
  if (code != 0) {
    std::fprintf(stderr, "zorosvc-sim: the run without a cut %s\n%s",
                 code == 2 ? "could not be made" : ("ended with " + why).c_str(), output.c_str());
    return 2;
  }
  std::string copy = output;
  broken = Figure(&copy, "intact") == 0;
  const std::uint64_t writes = Figure(&output, "writes");
  std::fputs(output.c_str(), out);

  std::uint64_t kept = 0;
  for (std::uint64_t first = 1; first <= writes; first += kBatch) {
    const std::uint64_t last = std::min(writes, first + kBatch - 1);
    code = InChild(
        [&] {
          std::uint64_t keptHere = 0;
          for (std::uint64_t k = first; k <= last; ++k) {
            RunResult cut;
            runOne(k, &cut);
            std::string where = "cut before write " + std::to_string(k) + " of " + std::to_string(writes);
            const std::string written = sim::W().CutWrite();
            if (cut.powerCuts == 0) {
              // The run took another turn and made fewer writes: nothing was cut.
              std::printf("%s: the run made only %llu writes; nothing was cut\n", where.c_str(),
                          static_cast<unsigned long long>(cut.writes));
            } else if (!written.empty()) {
              where += " (" + written + ")";
            }
            if (Report(where, cut)) ++keptHere;
            std::fflush(stdout);
          }
          std::printf("#kept %llu\n", static_cast<unsigned long long>(keptHere));
        },
        &output, &why);
    if (code == 2) {
      std::fputs(output.c_str(), out);
      return 2;
    }
    kept += Figure(&output, "kept");
    std::fputs(output.c_str(), out);
    if (code != 0) {
      std::fprintf(out, "cut points %llu to %llu: the run ended with %s\n", static_cast<unsigned long long>(first),
                   static_cast<unsigned long long>(last), why.c_str());
    }
  }
  std::fprintf(out, "%llu of %llu cut points keep every durable expectation\n", static_cast<unsigned long long>(kept),
               static_cast<unsigned long long>(writes));
  std::fflush(out);
  return broken || kept != writes ? 1 : 0;
}

}  // namespace zsim
