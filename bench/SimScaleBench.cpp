// How the simulator scales: real time and peak memory of the host (zorosvc-sim) for an idle
// and a busy simulated hour, for many connect - link down - reconnect cycles and for many
// start - stop cycles. Each run is the host as a child process, so its peak memory is its
// own; the figures are set against a baseline measured in the same run (the host running
// the start-stop scenario for 10 s, which is loading, one start and one stop), and against
// each other: the growth of time with the length of a run, and of memory with its cycles.
//
//   build/release/bin/bench_sim_scale [--quick] [--crowded]
//     --quick    leaves out the 10^5 cycles
//     --crowded  runs every host (the baseline too) on two CPUs shared with two processes
//                that only spin: a machine busier than it has cores, made the same every
//                time, where the host's threads wait for a CPU whenever they wake or start
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The CPUs of a crowded run, empty for an ordinary one.
cpu_set_t g_cpus;
bool g_crowded = false;

struct Figures {
  bool ok = false;
  double seconds = 0;     // real time
  double cpuSeconds = 0;  // user + system time of the host and its threads
  double peakMiB = 0;     // the host's peak resident memory
};

// Runs the host on a scenario of bench/ for a virtual duration; its output goes nowhere.
Figures RunHost(const std::string& scenario, const std::string& duration) {
  const std::string host = std::string(SV7_BIN_DIR) + "/zorosvc-sim";
  const std::string file = std::string(SV7_BENCH_DIR) + "/" + scenario;
  std::vector<std::string> args = {host, "--quiet", file};
  if (!duration.empty()) {
    args.push_back("--for");
    args.push_back(duration);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    if (g_crowded) ::sched_setaffinity(0, sizeof g_cpus, &g_cpus);
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    (void)null;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return {};
  Figures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  f.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!f.ok) std::fprintf(stderr, "zorosvc-sim %s --for %s: exit status %d\n", file.c_str(), duration.c_str(), status);
  return f;
}

// The first two CPUs this process may use, each with a process that spins on it; false
// when there are not two.
bool Crowd(std::vector<pid_t>* spinners) {
  cpu_set_t mine;
  if (::sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
  CPU_ZERO(&g_cpus);
  int found = 0;
  for (std::size_t cpu = 0; cpu < static_cast<std::size_t>(CPU_SETSIZE) && found < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &mine)) continue;
    CPU_SET(cpu, &g_cpus);
    ++found;
  }
  if (found < 2) return false;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the bench, however it ends
      ::sched_setaffinity(0, sizeof g_cpus, &g_cpus);
      for (;;) asm volatile("" ::: "memory");
    }
    spinners->push_back(pid);
  }
  g_crowded = true;
  return true;
}

std::string CycleDuration(long cycles) { return std::to_string(cycles * 10 + 10) + "s"; }

void Print(const char* what, const Figures& f, const Figures& base) {
  std::printf("  %-34s %8.2f s real  %8.2f s cpu  %7.1f MiB peak  %7.1f x baseline time%s\n", what, f.seconds,
              f.cpuSeconds, f.peakMiB, base.seconds > 0 ? f.seconds / base.seconds : 0.0, f.ok ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // nothing left in the buffer for a child to copy
  bool quick = false;
  bool crowded = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--crowded") == 0) {
      crowded = true;
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--crowded]\n", argv[0]);
      return 2;
    }
  }
  std::vector<pid_t> spinners;
  if (crowded && !Crowd(&spinners)) {
    std::fprintf(stderr, "--crowded needs two CPUs\n");
    for (pid_t pid : spinners) ::kill(pid, SIGKILL);
    return 2;
  }
  bool ok = true;
  auto run = [&](const std::string& scenario, const std::string& duration) {
    Figures f = RunHost(scenario, duration);
    ok = ok && f.ok;
    return f;
  };

  const Figures base = run("start-stop.yaml", "10s");
  std::printf("zorosvc-sim at scale (release build; real time includes waiting for the CPU)%s\n",
              g_crowded ? ", crowded: two CPUs shared with two spinning processes" : "");
  Print("baseline: load, start, stop", base, base);

  const Figures idle = run("idle-hour.yaml", "");
  const Figures busy10 = run("busy-hour.yaml", "10m");
  const Figures busy = run("busy-hour.yaml", "");
  Print("idle hour (goal: under 0.2 s)", idle, base);
  Print("busy 10 minutes", busy10, base);
  Print("busy hour (goal: under 0.5 s)", busy, base);
  std::printf("  busy hour / busy 10 minutes: %.2f real, %.2f cpu (goal: at most 7)\n",
              busy10.seconds > 0 ? busy.seconds / busy10.seconds : 0.0,
              busy10.cpuSeconds > 0 ? busy.cpuSeconds / busy10.cpuSeconds : 0.0);

  std::vector<long> counts = {1000, 10000};
  if (!quick) counts.push_back(100000);
  std::vector<Figures> cycles;
  for (long n : counts) {
    cycles.push_back(run("link-cycles.yaml", CycleDuration(n)));
    Print(("connect-link down-reconnect x" + std::to_string(n)).c_str(), cycles.back(), base);
  }
  std::printf("  peak memory, most cycles / 1000 cycles: %.2f (goal: flat, under 200 MiB)\n",
              cycles.front().peakMiB > 0 ? cycles.back().peakMiB / cycles.front().peakMiB : 0.0);

  const Figures startStop = run("start-stop.yaml", CycleDuration(1000));
  Print("start-stop x1000 (goal: under 10 s)", startStop, base);
  for (pid_t pid : spinners) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return ok ? 0 : 1;
}
