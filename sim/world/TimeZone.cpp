#include "sim/world/TimeZone.h"

#include <chrono>

namespace sim {

namespace {

constexpr std::int64_t kDay = 86400;

namespace chr = std::chrono;

std::int64_t DaysSinceEpoch(chr::sys_days day) { return day.time_since_epoch().count(); }

std::int64_t YearOf(std::int64_t seconds) {
  const chr::sys_days day = chr::floor<chr::days>(chr::sys_seconds{chr::seconds{seconds}});
  return static_cast<int>(chr::year_month_day{day}.year());
}

// The transition of a year in local seconds (of the clock it is written in): the week-th
// given weekday of the month, week 5 being the last one.
std::int64_t LocalTransition(const ZoneTransition& tr, std::int64_t year) {
  const std::uint32_t month = tr.month < 1 || tr.month > 12 ? 1 : tr.month;
  const chr::year_month ym{chr::year{static_cast<int>(year)}, chr::month{month}};
  const chr::weekday weekday{tr.dayOfWeek % 7};
  const std::uint32_t week = tr.week < 1 ? 1 : tr.week > 5 ? 5 : tr.week;
  const chr::sys_days day = week == 5 ? chr::sys_days{ym / weekday[chr::last]} : chr::sys_days{ym / weekday[week]};
  return DaysSinceEpoch(day) * kDay + static_cast<std::int64_t>(tr.minutes) * 60;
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
