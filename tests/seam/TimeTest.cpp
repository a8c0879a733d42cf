// Conversions between system time and file time, as the module relies on them.
#include "SeamTest.h"

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

class SeamTime : public seam::SeamTest {};

TEST_F(SeamTime, SystemTimeAndFileTimeConvertBothWays) {
  struct Case {
    SYSTEMTIME st;
    std::uint64_t fileTime;
    WORD dayOfWeek;
  };
  const Case cases[] = {
      {{1601, 1, 0, 1, 0, 0, 0, 0}, 0, 1},
      {{1970, 1, 0, 1, 0, 0, 0, 0}, 116444736000000000ull, 4},
      {{2024, 2, 0, 29, 12, 34, 56, 789}, 133536836967890000ull, 4},
      {{2026, 12, 0, 1, 8, 0, 0, 0}, 134405856000000000ull, 2},
      {{2000, 12, 0, 31, 23, 59, 59, 999}, 126227807999990000ull, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileTime);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
    EXPECT_EQ((std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime, c.fileTime);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.st.wYear);
    EXPECT_EQ(back.wMonth, c.st.wMonth);
    EXPECT_EQ(back.wDay, c.st.wDay);
    EXPECT_EQ(back.wHour, c.st.wHour);
    EXPECT_EQ(back.wMinute, c.st.wMinute);
    EXPECT_EQ(back.wSecond, c.st.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
    EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
  }

  const SYSTEMTIME invalid[] = {
      {2023, 2, 0, 29, 0, 0, 0, 0},  {1900, 2, 0, 29, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},
      {2024, 0, 0, 1, 0, 0, 0, 0},   {2024, 4, 0, 31, 0, 0, 0, 0}, {2024, 1, 0, 1, 24, 0, 0, 0},
      {2024, 1, 0, 1, 0, 60, 0, 0},  {2024, 1, 0, 1, 0, 0, 60, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
      {1600, 12, 0, 31, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& st : invalid) {
    SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
                                    << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds);
    FILETIME ft{};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  FILETIME tooLate{0, 0x80000000u};
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
}

}  // namespace
