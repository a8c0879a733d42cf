/*
 * Runs a scenario once per seed, one after the other, each in a forked child whose output goes to
 * a temporary file. The parent waits for the child, prints the end of that file if the run failed,
 * and sums up after the last seed. The seed is set in the child, so the parent's world keeps its
 * own.
 */
#include "Schedules.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "sim/world/World.h"

namespace zsim {

namespace {

constexpr std::size_t kShownLines = 25;

// The child wrote through the same open file, which moved the shared offset to the end. Reading
// with pread from 0 does not depend on that offset.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

// Holds at most count lines at a time. A last line without a newline counts too, and a final
// newline adds no empty line.
std::string LastLines(const std::string& text, std::size_t count) {
  std::deque<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    if (lines.size() > count) lines.pop_front();
    start = end + 1;
  }
  std::string out;
  for (const std::string& line : lines) out += "    " + line + "\n";
  return out;
}

std::string Status(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended oddly";
}

}  // namespace

// Gives 2, leaving the remaining seeds unrun, when the output file or the child cannot be made.
int RunSchedules(std::uint64_t first, std::uint64_t count, const std::function<int()>& runOne) {
  std::vector<std::uint64_t> failed;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    // Text still buffered at the fork would be copied into the child and written a second time,
    // into its file.
    std::fflush(stdout);
    std::fflush(stderr);
    char path[] = "/tmp/zorosvc-sim-seed-XXXXXX";
    // The name is removed right after this; the open descriptor keeps the file until it is closed,
    // so a crash leaves nothing behind.
    const int out = ::mkstemp(path);
    if (out < 0) {
      std::fprintf(stderr, "zorosvc-sim: cannot make a file for the output of a run\n");
      return 2;
    }
    ::unlink(path);
    const pid_t child = ::fork();
    if (child < 0) {
      std::fprintf(stderr, "zorosvc-sim: cannot start the run of seed %llu\n", static_cast<unsigned long long>(seed));
      ::close(out);
      return 2;
    }
    if (child == 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      sim::W().SetScheduleSeed(seed);
      const int code = runOne();
      std::fflush(stdout);
      std::fflush(stderr);
      // Ends the child here; returning would let it carry on with the parent's loop.
      std::exit(code);
    }
    int status = 0;
    // A wait interrupted by a signal is simply repeated.
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failed.push_back(seed);
      std::printf("seed %llu: FAIL (%s)\n%s", static_cast<unsigned long long>(seed), Status(status).c_str(),
                  LastLines(ReadAll(out), kShownLines).c_str());
    }
    ::close(out);
  }
  std::printf("schedules: %llu seeds from %llu, %zu failed", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(first), failed.size());
  for (std::size_t i = 0; i < failed.size(); ++i)
    std::printf("%s%llu", i == 0 ? " (seeds " : ", ", static_cast<unsigned long long>(failed[i]));
  std::printf("%s\n", failed.empty() ? "" : ")");
  std::fflush(stdout);
  return failed.empty() ? 0 : 1;
}

}  // namespace zsim
