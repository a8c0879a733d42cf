// Tick count, system time and sleeping, all on the world's clock.
#include <chrono>

#include "sim/world/WorldImpl.h"

namespace plat {

using sim::Fail;
using sim::KernelCall;

namespace {

namespace chr = std::chrono;

// A FILETIME counts units of 100 ns, so a millisecond has 10,000.
constexpr std::uint64_t kTicksPerMs = 10000;
constexpr std::uint64_t kTicksPerDay = 86400ull * 1000 * kTicksPerMs;

// Days since 1970-01-01 of a Gregorian date, and back, by the standard library's calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  const chr::year_month_day date{chr::year{static_cast<int>(y)}, chr::month{m}, chr::day{d}};
  return chr::sys_days{date}.time_since_epoch().count();
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  const chr::year_month_day date{chr::sys_days{chr::days{z}}};
  y = static_cast<int>(date.year());
  m = static_cast<unsigned>(date.month());
  d = static_cast<unsigned>(date.day());
}

const std::int64_t kDays1601 = DaysFromCivil(1601, 1, 1);

// The month must be 1 to 12 already. Leap years follow the calendar: February has 28 days in 1900
// and 29 in 2000.
unsigned DaysInMonth(unsigned y, unsigned m) {
  const chr::year_month_day_last last{chr::year{static_cast<int>(y)}, chr::month_day_last{chr::month{m}}};
  return static_cast<unsigned>(last.day());
}

bool ToFileTime(const SYSTEMTIME& st, std::uint64_t& ticks) {
  // The month is tested before DaysInMonth uses it. wDayOfWeek is not looked at, and ticks stays
  // untouched on failure.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999)
    return false;
  // The year check keeps this difference from going negative before the cast: 1601-01-01 gives 0,
  // 1970-01-01 gives 134774.
  auto days = static_cast<std::uint64_t>(DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kDays1601);
  // 01:02:03.004 becomes ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004 ms.
  std::uint64_t ms = ((st.wHour * 60ull + st.wMinute) * 60ull + st.wSecond) * 1000ull + st.wMilliseconds;
  ticks = days * kTicksPerDay + ms * kTicksPerMs;
  return true;
}

bool ToSystemTime(std::uint64_t ticks, SYSTEMTIME& st) {
  if (ticks >= 0x8000000000000000ull) return false;
  auto days = static_cast<std::int64_t>(ticks / kTicksPerDay);
  // Anything below a millisecond is dropped: 19999 ticks into the day give 1 ms.
  std::uint64_t msOfDay = (ticks % kTicksPerDay) / kTicksPerMs;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days + kDays1601, y, m, d);
  // The tick limit above still lets in part of the year 30828, which ToFileTime refuses; st is not
  // written before this check.
  if (y > 30827) return false;
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // Sunday is 0: day 0 gives 1, and day 6, 1601-01-07, gives 7 % 7 = 0.
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wHour = static_cast<WORD>(msOfDay / 3600000);
  st.wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
  st.wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
  st.wMilliseconds = static_cast<WORD>(msOfDay % 1000);
  return true;
}

// NowLocked counts milliseconds, so it is scaled to ticks before it is added to the file time at
// the clock's zero.
std::uint64_t FileTimeNow(KernelCall& k) { return k.w.epochFileTime + k.w.NowLocked() * kTicksPerMs; }

}  // namespace

DWORD GetTickCount() {
  KernelCall k("GetTickCount");
  // The cast wraps to 0 after 2^32 ms, about 49.7 days, so callers should compare ticks by
  // unsigned subtraction.
  return static_cast<DWORD>(k.w.tickBase + k.w.NowLocked());
}

ULONGLONG GetTickCount64() {
  KernelCall k("GetTickCount64");
  return k.w.tickBase + k.w.NowLocked();
}

void GetSystemTime(SYSTEMTIME* systemTime) {
  KernelCall k("GetSystemTime");
  if (systemTime != nullptr) ToSystemTime(FileTimeNow(k), *systemTime);
}

void GetSystemTimeAsFileTime(FILETIME* fileTime) {
  KernelCall k("GetSystemTimeAsFileTime");
  if (fileTime == nullptr) return;
  std::uint64_t now = FileTimeNow(k);
  fileTime->dwLowDateTime = static_cast<DWORD>(now);
  fileTime->dwHighDateTime = static_cast<DWORD>(now >> 32);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  KernelCall k("SystemTimeToFileTime");
  if (k.fault) return Fail(*k.fault, FALSE);
  std::uint64_t ticks = 0;
  // The null checks come first because ToFileTime reads through systemTime; fileTime is written
  // only after a full success.
  if (systemTime == nullptr || fileTime == nullptr || !ToFileTime(*systemTime, ticks))
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  KernelCall k("FileTimeToSystemTime");
  if (k.fault) return Fail(*k.fault, FALSE);
  if (fileTime == nullptr || systemTime == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
  std::uint64_t ticks = (static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  if (!ToSystemTime(ticks, *systemTime)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  KernelCall k("Sleep");
  if (milliseconds == 0) return;
  sim::Wait wait;
  // The deadline is a point on the world's clock, not a duration. INFINITE sets none, and no ready
  // condition is given either, so time alone does not end that wait.
  if (milliseconds != INFINITE) wait.deadline = k.w.NowLocked() + milliseconds;
  wait.what = "Sleep(" + (milliseconds == INFINITE ? std::string("INFINITE") : std::to_string(milliseconds)) + ")";
  k.w.Block(k.lk, k.me, wait);
}

}  // namespace plat
