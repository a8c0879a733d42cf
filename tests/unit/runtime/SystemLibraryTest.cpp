// System libraries come from the system directory by full path; what cannot be loaded that
// way is null with the reason as the last error.
#include <string>

#include "platform/Kernel.h"
#include "runtime/SystemLibrary.h"
#include "sim/world/Sessions.h"
#include "support/ModuleFixture.h"

namespace {

// Checks that LoadSystemLibrary builds a full path from the simulated system directory and a plain
// file name, and that a refused or failed load gives null. The directory and the faults are set in
// the world before each call, and the reason is then read from the last error.
class SystemLibraryTest : public testsupport::WorldTest {};

TEST_F(SystemLibraryTest, JoinsTheSystemDirectoryAndTheNameOnce) {
  for (const char* directory : {"C:\\Windows\\system32", "C:\\"}) {
    SCOPED_TRACE(directory);
    sim::W().Sess().SetSystemDirectory(directory);
    const plat::HMODULE module = zoro::LoadSystemLibrary("wtsapi32.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module, plat::LoadLibraryA(
                          (std::string(directory) + (directory[3] != '\0' ? "\\" : "") + "wtsapi32.dll").c_str()));
  }
}

TEST_F(SystemLibraryTest, WhatCannotBeLoadedByFullPathIsNullWithTheReason) {
  for (const char* name : {"", "..\\wtsapi32.dll", "C:wtsapi32.dll", "sub/wtsapi32.dll"}) {
    SCOPED_TRACE(name);
    // Cleared first so that the error checked below must come from this call and not from the
    // previous name.
    plat::SetLastError(0);
    EXPECT_EQ(zoro::LoadSystemLibrary(name), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
  }
  plat::SetLastError(0);
  EXPECT_EQ(zoro::LoadSystemLibrary(nullptr), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);

  plat::SetLastError(0);
  EXPECT_EQ(zoro::LoadSystemLibrary("sv7-no-such-library.dll"), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_MOD_NOT_FOUND);

  sim::W().InjectFault("GetSystemDirectoryA", sim::FaultSpec{sim::FaultSpec::When::Once});
  EXPECT_EQ(zoro::LoadSystemLibrary("wtsapi32.dll"), nullptr) << "no system directory, no load";

  // The directory is 303 characters long, beyond the 260 of MAX_PATH, before any file name is
  // added.
  sim::W().Sess().SetSystemDirectory("C:\\" + std::string(300, 'd'));
  plat::SetLastError(0);
  EXPECT_EQ(zoro::LoadSystemLibrary("wtsapi32.dll"), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INSUFFICIENT_BUFFER) << "a directory past MAX_PATH";
}

}  // namespace
