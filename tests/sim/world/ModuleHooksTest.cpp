// When the module library's load and unload hooks run on Linux: as the Windows loader runs
// them, the unload hook for an unload (before the library's statics go) and never at
// process exit, when the statics are gone already.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Loads the probe, unloads it or not, and exits; the hooks say what ran on standard error.
[[noreturn]] void LoadAndExit(bool unload) {
  ::setenv("SV7_HOOKS_PROBE_FD", "2", 1);
  void* library = ::dlopen(SV7_HOOKS_PROBE, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) std::_Exit(3);
  if (unload && ::dlclose(library) != 0) std::_Exit(4);
  std::exit(0);  // the exit handlers and the loader's end of the process run
}

}  // namespace

TEST(ModuleHooks, TheUnloadHookRunsForAnUnloadBeforeTheStaticsAndNeverAtProcessExit) {
  // Each in a fresh process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadAndExit(true), ::testing::ExitedWithCode(0), "load;unload;statics;$");
  EXPECT_EXIT(LoadAndExit(false), ::testing::ExitedWithCode(0), "load;statics;$")
      << "the exit destroys the statics; the unload hook is skipped";
}
