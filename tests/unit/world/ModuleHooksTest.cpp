// When the module library's load and unload hooks run on Linux: as the Windows loader runs
// them, the unload hook for an unload (before the library's statics go) and never at
// process exit, when the statics are gone already.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Loads the probe in a child process, unloads it or not, exits; what the hooks said.
std::string HooksInAChild(bool unload) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    ::setenv("SV7_HOOKS_PROBE_FD", std::to_string(pipeFds[1]).c_str(), 1);
    void* library = ::dlopen(SV7_HOOKS_PROBE, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) ::_exit(3);
    if (unload && ::dlclose(library) != 0) ::_exit(4);
    std::exit(0);  // the exit handlers and the loader's end of the process run
  }
  ::close(pipeFds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += "child status " + std::to_string(status);
  return said;
}

}  // namespace

TEST(ModuleHooks, TheUnloadHookRunsForAnUnloadBeforeTheStaticsAndNeverAtProcessExit) {
  EXPECT_EQ(HooksInAChild(true), "load;unload;statics;");
  EXPECT_EQ(HooksInAChild(false), "load;statics;") << "the exit destroys the statics; the unload hook is skipped";
}
