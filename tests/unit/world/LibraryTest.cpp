/*
 * Checks how libraries are found by name and their entry points looked up, first in a table
 * registered by the test itself, then in a shared object loaded from disk. Failures are checked by
 * both the return value and the last-error code.
 */
#include "WorldFixture.h"

using namespace plat;

namespace {
int Answer() { return 42; }
}  // namespace

TEST_F(WorldTest, SystemLibrariesAreFoundByNameWithoutRegardToCase) {
  sim::RegisterSystemLibrary({"testlib.dll", {{"Answer", reinterpret_cast<void (*)()>(&Answer)}}});
  HMODULE module = LoadLibraryA("TESTLIB.DLL");
  ASSERT_NE(module, nullptr);
  // The extension may be left out too; the equal handle shows that it is the same module.
  EXPECT_EQ(LoadLibraryA("testlib"), module);
  FARPROC answer = GetProcAddress(module, "Answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
  // Cleared so that the code read below can only come from the failed lookup.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "answer"), nullptr);  // entry point names keep their case
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_NE(LoadLibraryA("kernel32.dll"), nullptr);
}

TEST_F(WorldTest, OtherLibrariesAreLoadedFromTheWorldsDirectory) {
  HMODULE module = LoadLibraryA("libsimworld.so");
  ASSERT_NE(module, nullptr);
  // The mangled name of sim::World::Get(); the lookup takes the exported symbol.
  EXPECT_NE(GetProcAddress(module, "_ZN3sim5World3GetEv"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "NoSuchEntryPoint"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("libNoSuchLibrary.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Its address serves as a handle that no load has returned.
  int notAModule = 0;
  EXPECT_EQ(GetProcAddress(&notAModule, "Answer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  bool noted = false;
  for (const sim::JournalEntry& e : w.Journal())
    if (e.kind == "library" && e.text.find("libNoSuchLibrary.so") != std::string::npos) noted = true;
  EXPECT_TRUE(noted);
}
