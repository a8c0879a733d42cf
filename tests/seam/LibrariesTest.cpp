// The system's libraries by the full path of the system directory, as the module loads them
// (never through the search path): the same module as the bare name gives, with its entry
// points; a path to no file gives nothing.
#include "SeamTest.h"

#include "platform/Kernel.h"
#include "platform/Sessions.h"

#include <string>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

class SeamLibraries : public seam::SeamTest {
 protected:
  static std::string SystemPath(const char* file) {
    char directory[260] = {};
    const UINT length = GetSystemDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) return {};
    return std::string(directory, length) + "\\" + file;
  }
};

TEST_F(SeamLibraries, TheSystemDirectorysPathGivesTheModuleTheNameGives) {
  struct Library {
    const char* file;
    const char* entryPoint;
  };
  for (const Library& library :
       {Library{"kernel32.dll", "WTSGetActiveConsoleSessionId"}, Library{"wtsapi32.dll", "WTSQueryUserToken"},
        Library{"ncrypt.dll", "NCryptFreeObject"}}) {
    SCOPED_TRACE(library.file);
    const std::string path = SystemPath(library.file);
    ASSERT_FALSE(path.empty());
    const HMODULE byPath = LoadLibraryA(path.c_str());
    ASSERT_NE(byPath, nullptr);
    const HMODULE byName = LoadLibraryA(library.file);
    EXPECT_EQ(byPath, byName);
    EXPECT_NE(GetProcAddress(byPath, library.entryPoint), nullptr);
    EXPECT_TRUE(FreeLibrary(byName));
    EXPECT_TRUE(FreeLibrary(byPath));
  }
}

TEST_F(SeamLibraries, APathToNoFileGivesModuleNotFound) {
  for (const std::string& path :
       {SystemPath("sv7-no-such-library.dll"), std::string("C:\\sv7-no-such-directory\\wtsapi32.dll")}) {
    SCOPED_TRACE(path);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
}

}  // namespace
