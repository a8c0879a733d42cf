#include "certexpiry/CertDate.h"

#include <cmath>
#include <vector>

namespace zoro {

namespace {

// Days since 1970-01-01 of a Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kOleDayZero = -25569;  // 1899-12-30, in days since 1970-01-01

}  // namespace

bool ParseCertificateDate(const char* text, plat::DATE* date) {
  if (date == nullptr) return false;
  const char* source = text != nullptr ? text : "";
  int length = plat::MultiByteToWideChar(plat::CP_ACP, 0, source, -1, nullptr, 0);
  if (length <= 0) return false;
  std::vector<plat::WCHAR> wide(static_cast<std::size_t>(length) + 1, 0);
  if (plat::MultiByteToWideChar(plat::CP_ACP, 0, source, -1, wide.data(), length) <= 0) return false;
  return plat::VarDateFromStr(wide.data(), plat::LOCALE_USER_DEFAULT, 0, date) >= 0;
}

bool LocalNowAsDate(plat::DATE* date) {
  plat::time64_t now = plat::_time64(nullptr);
  std::tm local{};
  if (plat::_localtime64_s(&local, &now) != 0) return false;
  std::int64_t days = DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                    static_cast<unsigned>(local.tm_mday)) -
                      kOleDayZero;
  double fraction = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
  // Before day 0 an OLE date keeps the time of day as a positive fraction after the minus sign.
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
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

BoundSeconds CertificateBoundSeconds(const plat::FILETIME& bound) {
  plat::FILETIME local{};
  plat::SYSTEMTIME fields{};
  if (!plat::FileTimeToLocalFileTime(&bound, &local) || !plat::FileTimeToSystemTime(&local, &fields))
    return BoundSeconds{BoundKind::Failed, 0};
  if (fields.wYear < 1900) return BoundSeconds{BoundKind::Valid, 0};
  std::tm t{};
  t.tm_year = fields.wYear - 1900;
  t.tm_mon = fields.wMonth - 1;
  t.tm_mday = fields.wDay;
  t.tm_hour = fields.wHour;
  t.tm_min = fields.wMinute;
  t.tm_sec = fields.wSecond;
  t.tm_isdst = -1;  // daylight saving as the system decides for that date
  plat::time64_t seconds = plat::_mktime64(&t);
  // The calendar conversion ends with the year 3000.
  if (seconds == -1 && fields.wYear >= 3000) return BoundSeconds{BoundKind::Unrepresentable, 0};
  return BoundSeconds{BoundKind::Valid, seconds};
}

}  // namespace zoro
