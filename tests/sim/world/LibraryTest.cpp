#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "sim/world/Sessions.h"
#include "support/PlantedLibrary.h"

using namespace plat;

namespace {
int Answer() { return 42; }
int PlantedAnswer() { return 7; }
}  // namespace

TEST_F(BareWorldTest, SystemLibrariesAreFoundByNameWithoutRegardToCase) {
  sim::RegisterSystemLibrary({"testlib.dll", {{"Answer", reinterpret_cast<void (*)()>(&Answer)}}});
  HMODULE module = LoadLibraryA("TESTLIB.DLL");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(LoadLibraryA("testlib"), module);
  FARPROC answer = GetProcAddress(module, "Answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "answer"), nullptr);  // entry point names keep their case
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_NE(LoadLibraryA("kernel32.dll"), nullptr);
}

TEST_F(BareWorldTest, OtherLibrariesAreLoadedFromTheWorldsDirectory) {
  HMODULE module = LoadLibraryA("libsimworld.so");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "_ZN3sim5World3GetEv"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "NoSuchEntryPoint"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("libNoSuchLibrary.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  int notAModule = 0;
  EXPECT_EQ(GetProcAddress(&notAModule, "Answer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  bool noted = false;
  for (const sim::JournalEntry& e : w.Journal())
    if (e.kind == "library" && e.text.find("libNoSuchLibrary.so") != std::string::npos) noted = true;
  EXPECT_TRUE(noted);
}

// The loader lock: held around loading and the load and unload hooks; a thread's start and
// end and the module lookups wait for it.
TEST_F(BareWorldTest, ThreadsEndingAndLookingUpWaitForTheLoaderLock) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<sim::Ms> lookedUpAt{0};
  w.SpawnThread("lookup", [&] {
    WaitForSingleObject(go, INFINITE);
    FreeLibrary(LoadLibraryA("kernel32.dll"));
    lookedUpAt = w.Now();
  });
  {
    sim::World::LoaderScope loader(w);  // as inside a library's load hook
    SetEvent(go);
    Sleep(300);
  }
  w.RunUntilIdle();
  EXPECT_EQ(lookedUpAt, 300u);
  EXPECT_TRUE(w.VerifierReports().empty());
  CloseHandle(go);
}

// The unload hook waits for a thread that must take the loader lock to end: a deadlock on
// Windows, reported; the thread then goes past the lock so that the test goes on.
TEST_F(BareWorldTest, WaitingUnderTheLoaderLockForAThreadThatNeedsItIsAReportedDeadlock) {
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        Sleep(100);
        return 8;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  w.RunUntilIdle();  // started (its start needed the lock too), now it sleeps
  DWORD result = 0;
  {
    sim::World::LoaderScope loader(w);
    result = WaitForSingleObject(thread, INFINITE);
  }
  EXPECT_EQ(result, WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 8u);
  const std::vector<sim::JournalEntry> reports = w.VerifierReports();
  ASSERT_EQ(reports.size(), 1u);
  const std::string& text = reports[0].text;
  const std::string me = std::to_string(GetCurrentThreadId());
  EXPECT_EQ(text.rfind("deadlock: thread ", 0), 0u) << text;
  EXPECT_NE(text.find("thread " + me + " waits in WaitForSingleObject"), std::string::npos) << text;
  EXPECT_NE(text.find("waits in the loader lock, held by thread " + me), std::string::npos) << text;
  CloseHandle(thread);
}

// A bare name goes through the search path, where a copy in the program's directory comes
// before the system's library; a full path gives the very file it names.
TEST_F(BareWorldTest, ABareNameFindsAPlantedCopyFirstAndAFullPathTheFileItNames) {
  sim::RegisterSystemLibrary({"searched.dll", {{"Answer", reinterpret_cast<void (*)()>(&Answer)}}});
  std::optional<testsupport::PlantedLibrary> planted;
  planted.emplace(
      "C:\\Program Files\\Suite\\searched.dll",
      std::vector<std::pair<std::string, void (*)()>>{{"Answer", reinterpret_cast<void (*)()>(&PlantedAnswer)}});
  auto answer = [](const std::string& name) {
    HMODULE module = LoadLibraryA(name.c_str());
    FARPROC entry = module != nullptr ? GetProcAddress(module, "Answer") : nullptr;
    return entry != nullptr ? reinterpret_cast<int (*)()>(entry)() : 0;
  };
  EXPECT_EQ(answer("searched.dll"), 7);
  EXPECT_EQ(answer("C:\\Program Files\\Suite\\SEARCHED"), 7);
  EXPECT_EQ(answer("C:\\Windows\\system32\\searched.dll"), 42);
  EXPECT_EQ(answer("c:\\WINDOWS\\System32\\Searched.DLL"), 42) << "paths are compared without regard to case";
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("C:\\Elsewhere\\searched.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // The system's libraries are where the system directory is.
  sim::W().Sess().SetSystemDirectory("D:\\WINNT\\system32");
  EXPECT_EQ(answer("C:\\Windows\\system32\\searched.dll"), 0);
  EXPECT_EQ(answer("D:\\WINNT\\system32\\searched.dll"), 42);
  planted.reset();
  EXPECT_EQ(answer("searched.dll"), 42);
}
