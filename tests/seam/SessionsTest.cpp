// The operating system's facts, as the module asks for them: the version needs the whole
// structure; the system directory and the user names tell the size they need.
#include "SeamTest.h"

#include "platform/Sessions.h"

#include <cstring>
#include <string>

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

TEST_F(SeamSessions, UserNamesTellTheSizeTheyNeed) {
  char user[256];
  DWORD size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &size));
  const std::string name = user;
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(size, name.size() + 1) << "the terminator counts";
  char tiny[1];
  size = sizeof tiny;
  SetLastError(0);
  EXPECT_FALSE(GetUserNameA(tiny, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, name.size() + 1);

  // The SAM-compatible name: DOMAIN\name, its size first (here the terminator counts only
  // while asking).
  ULONG samSize = 0;
  SetLastError(0);
  EXPECT_FALSE(GetUserNameExA(NameSamCompatible, nullptr, &samSize));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  ASSERT_GT(samSize, 1u);
  std::string sam(samSize, '\0');
  ASSERT_TRUE(GetUserNameExA(NameSamCompatible, sam.data(), &samSize));
  sam.resize(samSize);
  const auto slash = sam.find('\\');
  ASSERT_NE(slash, std::string::npos) << sam;
  EXPECT_GT(slash, 0u);
  EXPECT_LT(slash + 1, sam.size());
}

}  // namespace
