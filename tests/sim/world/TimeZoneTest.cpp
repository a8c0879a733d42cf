// The machine's time zone with daylight saving and the user's short date, through the
// local-time calls of the seam.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "platform/Certificates.h"
#include "platform/Kernel.h"
#include "sim/world/Certificates.h"
#include "sim/world/TimeZone.h"

namespace {

using namespace plat;

// bias is in minutes with UTC = local + bias, so -60 is one hour ahead of UTC. A change is month,
// week (5 means the last), weekday (0 is Sunday) and minutes after midnight on the clock in force
// until then. Both changes therefore fall at 01:00 UTC: 02:00 less one hour in March, 03:00 less
// two in October.
sim::TimeZone Europe() {
  sim::TimeZone z;
  z.name = "W. Europe Standard Time";
  z.bias = -60;
  z.daylight = true;
  z.daylightStart = {3, 5, 0, 120};  // last Sunday of March, 02:00
  z.daylightEnd = {10, 5, 0, 180};   // last Sunday of October, 03:00
  return z;
}

// Second Sunday of March and first Sunday of November, both at 02:00 local. As the clock in force
// differs, that is 07:00 UTC in spring (five hours behind) but 06:00 UTC in autumn (four hours
// behind).
sim::TimeZone Eastern() {
  sim::TimeZone z;
  z.bias = 300;
  z.daylight = true;
  z.daylightStart = {3, 2, 0, 120};
  z.daylightEnd = {11, 1, 0, 120};
  return z;
}

// Daylight time starts later in the year than it ends, so it spans the new year. A check for
// "between start and end" within one calendar year would get January wrong.
sim::TimeZone Sydney() {
  sim::TimeZone z;
  z.bias = -600;
  z.daylight = true;
  z.daylightStart = {10, 1, 0, 120};
  z.daylightEnd = {4, 1, 0, 180};
  return z;
}

// 330 minutes is 5:30 ahead of UTC, and no daylight rule is set: a bias that is not whole hours.
sim::TimeZone India() {
  sim::TimeZone z;
  z.bias = -330;
  return z;
}

// Months count from 1 here. timegm reads the fields as UTC, so the zone of the host running the
// tests has no influence.
std::int64_t Utc(int y, int mo, int d, int h, int mi, int s = 0) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

// Leaves out the weekday and milliseconds, so comparisons through this text say nothing about
// them.
std::string Text(const SYSTEMTIME& st) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return buf;
}

// The inverse of Utc, through gmtime_r for the same independence from the host's zone. wDayOfWeek
// and wMilliseconds stay 0.
SYSTEMTIME Fields(std::int64_t seconds) {
  auto tt = static_cast<std::time_t>(seconds);
  std::tm t{};
  gmtime_r(&tt, &t);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.tm_year + 1900);
  st.wMonth = static_cast<WORD>(t.tm_mon + 1);
  st.wDay = static_cast<WORD>(t.tm_mday);
  st.wHour = static_cast<WORD>(t.tm_hour);
  st.wMinute = static_cast<WORD>(t.tm_min);
  st.wSecond = static_cast<WORD>(t.tm_sec);
  return st;
}

class TimeZoneTest : public BareWorldTest {
 protected:
  sim::Certificates& Certs() { return w.Certs(); }
};

// One UTC instant and the local text expected for it; isDaylight is compared with tm_isdst.
struct LocalCase {
  const char* zone;
  sim::TimeZone (*make)();
  std::int64_t utc;
  const char* local;
  int isDaylight;
};

TEST_F(TimeZoneTest, UniversalTimeBecomesLocalByTheRulesOfItsDate) {
  // The pairs around a change sit a second or a minute apart. In Europe's autumn 00:59:59 UTC
  // shows 02:59:59, and one second later the clock shows 02:00:00 again, now as standard time.
  const LocalCase cases[] = {
      {"Europe, winter", Europe, Utc(2026, 12, 1, 12, 0), "2026-12-01 13:00:00", 0},
      {"Europe, summer", Europe, Utc(2026, 7, 1, 12, 0), "2026-07-01 14:00:00", 1},
      {"Europe, the second before spring", Europe, Utc(2026, 3, 29, 0, 59, 59), "2026-03-29 01:59:59", 0},
      {"Europe, spring", Europe, Utc(2026, 3, 29, 1, 0), "2026-03-29 03:00:00", 1},
      {"Europe, the second before autumn", Europe, Utc(2026, 10, 25, 0, 59, 59), "2026-10-25 02:59:59", 1},
      {"Europe, autumn", Europe, Utc(2026, 10, 25, 1, 0), "2026-10-25 02:00:00", 0},
      {"US East, spring", Eastern, Utc(2026, 3, 8, 7, 0), "2026-03-08 03:00:00", 1},
      {"US East, before spring", Eastern, Utc(2026, 3, 8, 6, 59), "2026-03-08 01:59:00", 0},
      {"US East, autumn", Eastern, Utc(2026, 11, 1, 6, 0), "2026-11-01 01:00:00", 0},
      {"US East, before autumn", Eastern, Utc(2026, 11, 1, 5, 59), "2026-11-01 01:59:00", 1},
      {"Sydney, January is summer", Sydney, Utc(2026, 1, 15, 0, 0), "2026-01-15 11:00:00", 1},
      {"Sydney, July is winter", Sydney, Utc(2026, 7, 15, 0, 0), "2026-07-15 10:00:00", 0},
      {"Sydney, April's end", Sydney, Utc(2026, 4, 4, 16, 0), "2026-04-05 02:00:00", 0},
      {"Sydney, October's start", Sydney, Utc(2026, 10, 3, 16, 0), "2026-10-04 03:00:00", 1},
      {"India, half an hour", India, Utc(2026, 12, 1, 20, 0), "2026-12-02 01:30:00", 0},
  };
  for (const LocalCase& c : cases) {
    SCOPED_TRACE(c.zone);
    Certs().SetTimeZone(c.make());
    const SYSTEMTIME utc = Fields(c.utc);
    SYSTEMTIME local{};
    // A null zone means the machine's current one, which SetTimeZone has just replaced.
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(Text(local), c.local);

    const time64_t t = c.utc;
    std::tm tm{};
    ASSERT_EQ(_localtime64_s(&tm, &t), 0);
    // In the repeated autumn hour the same fields name two instants; this flag is what lets the
    // conversion back pick the right one.
    EXPECT_EQ(tm.tm_isdst, c.isDaylight);
    EXPECT_EQ(tm.tm_hour, local.wHour);
    // And back, told which of the two clocks the fields are on.
    EXPECT_EQ(_mktime64(&tm), t);
  }
}

TEST_F(TimeZoneTest, LocalTimesTheClockSkipsOrRepeats) {
  Certs().SetTimeZone(Europe());
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 29;
  t.tm_hour = 2;  // 02:30 does not exist that night: taken as the clock had moved on
  t.tm_min = 30;
  t.tm_isdst = -1;
  // Read on the summer clock, 02:30 less two hours is 00:30 UTC. That lies before the change at
  // 01:00 UTC, so the fields are rewritten to 01:30 standard time.
  EXPECT_EQ(_mktime64(&t), Utc(2026, 3, 29, 0, 30));
  EXPECT_EQ(t.tm_hour, 1);
  EXPECT_EQ(t.tm_isdst, 0);

  std::tm twice{};
  twice.tm_year = 2026 - 1900;
  twice.tm_mon = 9;
  twice.tm_mday = 25;
  twice.tm_hour = 2;  // 02:30 comes twice: standard time unless told otherwise
  twice.tm_min = 30;
  twice.tm_isdst = -1;
  // On standard time 02:30 is one hour ahead of UTC, which gives 01:30 UTC.
  EXPECT_EQ(_mktime64(&twice), Utc(2026, 10, 25, 1, 30));
  // _mktime64 writes normalised fields and the flag back into its argument, so the second reading
  // starts from a cleared struct.
  twice = std::tm{};
  twice.tm_year = 2026 - 1900;
  twice.tm_mon = 9;
  twice.tm_mday = 25;
  twice.tm_hour = 2;
  twice.tm_min = 30;
  twice.tm_isdst = 1;
  // The same 02:30 on the summer clock is two hours ahead of UTC: one hour earlier than the
  // reading above.
  EXPECT_EQ(_mktime64(&twice), Utc(2026, 10, 25, 0, 30));
  EXPECT_EQ(twice.tm_isdst, 1);
}

TEST_F(TimeZoneTest, FileTimeToLocalFileTimeUsesTheBiasInForceNow) {
  // The world's clock stands in December: a summer instant is converted with winter's bias,
  // as Windows does.
  Certs().SetTimeZone(Europe());
  // FILETIME counts 100 ns ticks from 1601: ten million to the second, with 11644473600 seconds
  // between 1601 and 1970.
  constexpr std::uint64_t kTicks = 10000000, kTo1970 = 11644473600;
  const auto summer = static_cast<std::uint64_t>(Utc(2026, 7, 1, 12, 0));
  FILETIME utc{}, local{};
  // The cast keeps the low 32 bits; the next line shifts down the high half.
  utc.dwLowDateTime = static_cast<DWORD>((summer + kTo1970) * kTicks);
  utc.dwHighDateTime = static_cast<DWORD>(((summer + kTo1970) * kTicks) >> 32);
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  const std::uint64_t shifted =
      ((static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime) / kTicks;
  // 12:00 UTC plus winter's one hour is 13:00, where the rules of the date itself would give
  // 14:00.
  EXPECT_EQ(static_cast<std::int64_t>(shifted - kTo1970), Utc(2026, 7, 1, 13, 0));
}

TEST_F(TimeZoneTest, TheShortDateFollowsTheUsersPattern) {
  struct Case {
    const char* pattern;
    const char* text;
  };
  // A one-digit day and month show whether a pattern pads with zeros, and their being different
  // shows the order.
  const SYSTEMTIME date = Fields(Utc(2027, 3, 4, 0, 0));
  for (const Case& c : {Case{"M/d/yyyy", "3/4/2027"}, Case{"dd.MM.yy", "04.03.27"}, Case{"yyyy-MM-dd", "2027-03-04"},
                        Case{"d/M/y", "4/3/27"}}) {
    Certs().SetShortDateFormat(c.pattern);
    char text[32] = {};
    // The result counts the characters written with the terminating null; 0 means failure.
    ASSERT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, sizeof text), 0) << c.pattern;
    EXPECT_STREQ(text, c.text) << c.pattern;
    // The date parser reads the fields back in the same order.
    std::vector<WCHAR> w16;
    // VarDateFromStr takes UTF-16. The expected texts are plain ASCII, so widening each char is
    // enough.
    for (const char* p = text; *p != 0; ++p) w16.push_back(static_cast<WCHAR>(*p));
    w16.push_back(0);
    DATE parsed = 0;
    ASSERT_GE(VarDateFromStr(w16.data(), LOCALE_USER_DEFAULT, 0, &parsed), 0) << c.pattern;
    // A DATE counts days from 30 December 1899. Swapping day and month would give 3 April, 46480.
    EXPECT_EQ(parsed, 46450.0) << c.pattern;  // 2027-03-04
  }
}

}  // namespace
