// The operating system's facts, as the module asks for them: the version needs the whole
// structure, the system directory tells the size it needs.
#include "SeamTest.h"

#include "platform/Sessions.h"

#include <cstring>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

class SeamSessions : public seam::SeamTest {};

TEST_F(SeamSessions, OsVersionNeedsTheWholeStructure) {
  for (DWORD size : {DWORD{0}, DWORD{147}}) {
    SCOPED_TRACE(size);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  }
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_GE(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwPlatformId, 2u);  // VER_PLATFORM_WIN32_NT
}

TEST_F(SeamSessions, SystemDirectoryGivesItsLengthOrTheSizeItNeeds) {
  char dir[1024];
  const UINT length = GetSystemDirectoryA(dir, sizeof dir);
  ASSERT_GT(length, 3u);
  EXPECT_EQ(length, std::strlen(dir));
  EXPECT_EQ(dir[1], ':');
  char small[5] = {};
  EXPECT_EQ(GetSystemDirectoryA(small, sizeof small), length + 1);
}

}  // namespace
