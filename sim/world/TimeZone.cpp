#include "sim/world/TimeZone.h"

#include <ctime>

namespace sim {

namespace {

constexpr std::int64_t kDay = 86400;

bool Leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t DaysInMonth(std::int64_t year, std::uint32_t month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && Leap(year) ? 29 : kDays[(month + 11) % 12];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::int64_t YearOf(std::int64_t seconds) {
  auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

// The transition of a year in local seconds (of the clock it is written in).
std::int64_t LocalTransition(const ZoneTransition& tr, std::int64_t year) {
  const std::uint32_t month = tr.month < 1 || tr.month > 12 ? 1 : tr.month;
  const std::int64_t first = DaysFromCivil(year, month, 1);
  const std::int64_t firstDow = ((first % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday
  std::int64_t day = 1 + ((static_cast<std::int64_t>(tr.dayOfWeek % 7) - firstDow + 7) % 7);
  const std::uint32_t week = tr.week < 1 ? 1 : tr.week > 5 ? 5 : tr.week;
  day += (week - 1) * 7;
  while (day > DaysInMonth(year, month)) day -= 7;  // week 5: the last one of the month
  return DaysFromCivil(year, month, day) * kDay + static_cast<std::int64_t>(tr.minutes) * 60;
}

}  // namespace

std::int32_t BiasAtUtc(const TimeZone& zone, std::int64_t utc, bool* inDaylight) {
  bool daylight = false;
  if (zone.daylight) {
    const std::int64_t year = YearOf(utc - zone.bias * 60);
    const std::int64_t start = LocalTransition(zone.daylightStart, year) + zone.bias * 60;
    const std::int64_t end = LocalTransition(zone.daylightEnd, year) + (zone.bias + zone.daylightBias) * 60;
    // Northern zones keep daylight time inside the year, southern ones across its turn.
    daylight = start < end ? (utc >= start && utc < end) : (utc >= start || utc < end);
  }
  if (inDaylight != nullptr) *inDaylight = daylight;
  return zone.bias + (daylight ? zone.daylightBias : 0);
}

std::int64_t UtcOfLocal(const TimeZone& zone, std::int64_t local, int isDaylight) {
  const std::int64_t standard = local + zone.bias * 60;
  if (!zone.daylight) return standard;
  const std::int64_t daylight = local + (zone.bias + zone.daylightBias) * 60;
  if (isDaylight > 0) return daylight;
  if (isDaylight == 0) return standard;
  bool dst = false;
  BiasAtUtc(zone, standard, &dst);
  // Daylight time, or the hour a spring transition skips (taken as if the clock had moved).
  return dst ? daylight : standard;
}

}  // namespace sim
