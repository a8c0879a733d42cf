#include "certexpiry/CertDate.h"

#include <cmath>

namespace zoro {

namespace {

constexpr double kTicksPerDay = 864000000000.0;   // 100 ns units
constexpr double kOleDayZeroFrom1601 = 109205.0;  // 1899-12-30, in days since 1601-01-01

}  // namespace

bool SystemTimeAsDate(const plat::SYSTEMTIME& fields, plat::DATE* date) {
  if (date == nullptr) return false;
  // The calendar fields as a file time give the day number and the time of day.
  plat::SYSTEMTIME copy = fields;
  copy.wDayOfWeek = 0;
  plat::FILETIME ft{};
  if (!plat::SystemTimeToFileTime(&copy, &ft)) return false;
  double days =
      static_cast<double>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / kTicksPerDay -
      kOleDayZeroFrom1601;
  // Before day 0 an OLE date keeps the time of day as a positive fraction after the minus sign.
  double day = std::floor(days);
  *date = day >= 0 ? days : day - (days - day);
  return true;
}

bool LocalNowAsDate(plat::DATE* date) {
  plat::time64_t now = plat::_time64(nullptr);
  std::tm local{};
  if (plat::_localtime64_s(&local, &now) != 0) return false;
  const plat::SYSTEMTIME fields{static_cast<plat::WORD>(local.tm_year + 1900),
                                static_cast<plat::WORD>(local.tm_mon + 1),
                                0,
                                static_cast<plat::WORD>(local.tm_mday),
                                static_cast<plat::WORD>(local.tm_hour),
                                static_cast<plat::WORD>(local.tm_min),
                                static_cast<plat::WORD>(local.tm_sec),
                                0};
  return SystemTimeAsDate(fields, date);
}

double LinearDays(plat::DATE date) {
  if (date >= 0) return date;
  double day = std::trunc(date);
  return day + (day - date);
}

std::optional<std::int32_t> DaysUntil(plat::DATE expiry, plat::DATE now) {
  double span = LinearDays(expiry) - LinearDays(now);
  if (!(span >= -kMaxDaySpan && span <= kMaxDaySpan)) return std::nullopt;
  double rounded = span >= 0 ? span + kHalfSecondInDays : span - kHalfSecondInDays;
  return static_cast<std::int32_t>(std::trunc(rounded));
}

}  // namespace zoro
