// The machine's time zone as Windows keeps it (TIME_ZONE_INFORMATION): a standard bias and,
// optionally, a daylight-saving period between two yearly transitions. The local-time calls
// of the seam convert with it.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// A yearly transition: the week-th (1..4, 5 the last) dayOfWeek (0 Sunday) of month, at
// minutes past local midnight (the start in standard time, the end in daylight time).
struct ZoneTransition {
  std::uint32_t month = 1;
  std::uint32_t week = 1;
  std::uint32_t dayOfWeek = 0;
  std::uint32_t minutes = 0;
  bool operator==(const ZoneTransition&) const = default;
};

struct TimeZone {
  std::string name = "UTC";
  std::int32_t bias = 0;  // Win32's sense: UTC = local time + bias, in minutes (-60 for UTC+1)
  bool daylight = false;
  std::int32_t daylightBias = -60;  // added to bias while daylight saving is in force
  ZoneTransition daylightStart;
  ZoneTransition daylightEnd;
  bool operator==(const TimeZone&) const = default;
};

// The bias in force at a UTC instant (seconds since 1970); *inDaylight tells whether
// daylight saving is.
std::int32_t BiasAtUtc(const TimeZone& zone, std::int64_t utcSeconds, bool* inDaylight = nullptr);

// The UTC instant of local calendar seconds (since 1970, as if local time were UTC).
// isDaylight > 0 takes the time as daylight time, 0 as standard time, < 0 decides as the
// zone's rules say (a time that exists twice is taken as standard time, one that a spring
// transition skips as daylight time).
std::int64_t UtcOfLocal(const TimeZone& zone, std::int64_t localSeconds, int isDaylight);

}  // namespace sim
