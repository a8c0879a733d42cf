// Dates of the certificate expiry check: calendar fields and the local time as OLE dates,
// and the day count.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Certificates.h"

namespace zoro {

// Half a second, in days: the tolerance of date comparisons and the rounding of day counts.
constexpr double kHalfSecondInDays = 5.787037037037037e-6;
// Largest day count the check takes (either sign).
constexpr double kMaxDaySpan = 3615897.0;

// Calendar fields (the day of the week is ignored) as an OLE date.
bool SystemTimeAsDate(const plat::SYSTEMTIME& fields, plat::DATE* date);
// The current local date and time as an OLE date.
bool LocalNowAsDate(plat::DATE* date);
// An OLE date on a linear day axis (before 1899-12-30 the fraction counts forward from the
// negative day number).
double LinearDays(plat::DATE date);
// Whole days from now to expiry, rounded half a second away from zero; none when the span
// is out of range.
std::optional<std::int32_t> DaysUntil(plat::DATE expiry, plat::DATE now);

}  // namespace zoro
