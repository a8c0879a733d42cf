// The operating system's facts, as the module asks for them: the version needs the whole
// structure; the system directory and the user names tell the size they need; impersonation
// is per thread.
#include "SeamTest.h"
#include "SeamThread.h"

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

// Impersonation is the calling thread's alone and ends with RevertToSelf; a duplicate of the
// token, impersonation or primary, impersonates the same user.
TEST_F(SeamSessions, ImpersonationChangesTheThreadOnlyUntilRevert) {
  auto userName = [] {
    char name[256];
    DWORD size = sizeof name;
    return GetUserNameA(name, &size) ? std::string(name) : std::string("?");
  };
  const std::string own = userName();
  std::string tokenUser;
  HANDLE token = seam::OpenTokenToImpersonate(&tokenUser);
  ASSERT_NE(token, nullptr);
  HANDLE impersonation = nullptr, primary = nullptr;
  ASSERT_TRUE(
      DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenImpersonation, &impersonation));
  ASSERT_TRUE(DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary));
  EXPECT_NE(impersonation, token);
  EXPECT_NE(primary, token);

  for (HANDLE h : {impersonation, primary}) {
    ASSERT_TRUE(ImpersonateLoggedOnUser(h));
    EXPECT_EQ(userName(), tokenUser);
    std::string other;
    seam::SeamThread thread([&] { other = userName(); });
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(other, own) << "another thread does not impersonate";
    EXPECT_TRUE(RevertToSelf());
    EXPECT_EQ(userName(), own);
  }
  EXPECT_TRUE(RevertToSelf()) << "reverting while not impersonating";
  // The second way to stop impersonating.
  ASSERT_TRUE(ImpersonateLoggedOnUser(impersonation));
  EXPECT_EQ(userName(), tokenUser);
  EXPECT_TRUE(SetThreadToken(nullptr, nullptr));
  EXPECT_EQ(userName(), own);
  EXPECT_TRUE(SetThreadToken(nullptr, nullptr)) << "while not impersonating";
  SetLastError(0);
  EXPECT_FALSE(ImpersonateLoggedOnUser(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  for (HANDLE h : {impersonation, primary, token}) CloseHandle(h);
}

// The session and process lists: one block each with its count, given back with
// WTSFreeMemory; every entry names its window station or image. (Wine lists none.)
TEST_F(SeamSessions, SessionAndProcessListsComeWithTheirCountAndNamedEntries) {
  WTS_SESSION_INFOA* sessions = nullptr;
  DWORD count = 0xFFFF;
  ASSERT_TRUE(WTSEnumerateSessionsA(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count));
  ASSERT_LT(count, 0xFFFFu);
  if (count > 0) {
    ASSERT_NE(sessions, nullptr);
  }
  for (DWORD i = 0; i < count; ++i) EXPECT_NE(sessions[i].pWinStationName, nullptr) << i;
  if (sessions != nullptr) WTSFreeMemory(sessions);

  WTS_PROCESS_INFOA* processes = nullptr;
  count = 0xFFFF;
  ASSERT_TRUE(WTSEnumerateProcessesA(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count));
  ASSERT_LT(count, 0xFFFFu);
  if (count > 0) {
    ASSERT_NE(processes, nullptr);
  }
  for (DWORD i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(processes[i].pProcessName, nullptr);
    // Only the idle process has no name.
    if (processes[i].ProcessId != 0) {
      EXPECT_NE(processes[i].pProcessName[0], '\0');
    }
  }
  if (processes != nullptr) WTSFreeMemory(processes);
}

}  // namespace
