// Tick counts, system time, conversions and sleep on Win32.
#include "platform/Kernel.h"

#include "WinApi.h"

#include <cstddef>

namespace plat {

// The functions below hand the caller's own records to Win32 through reinterpret_cast and copy
// nothing, so a record of another size or field order would be read and written in the wrong
// places. These checks stop the build instead.
static_assert(sizeof(plat::FILETIME) == sizeof(::FILETIME));
static_assert(sizeof(plat::SYSTEMTIME) == sizeof(::SYSTEMTIME));
static_assert(offsetof(plat::SYSTEMTIME, wMilliseconds) == offsetof(::SYSTEMTIME, wMilliseconds));

DWORD GetTickCount() { return ::GetTickCount(); }
ULONGLONG GetTickCount64() { return ::GetTickCount64(); }

void GetSystemTime(SYSTEMTIME* systemTime) { ::GetSystemTime(reinterpret_cast<::SYSTEMTIME*>(systemTime)); }

void GetSystemTimeAsFileTime(FILETIME* fileTime) { ::GetSystemTimeAsFileTime(reinterpret_cast<::FILETIME*>(fileTime)); }

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  // A day past its month's end fails, as on Windows; Wine takes February 29 of any year.
  if (systemTime != nullptr && systemTime->wMonth == 2 && systemTime->wDay == 29) {
    const unsigned year = systemTime->wYear;
    // The Gregorian leap rule: 2023 fails the test by 4, 1900 fails as a century not divisible by
    // 400, while 2000 and 2024 pass and go on to Win32.
    if (year % 4 != 0 || (year % 100 == 0 && year % 400 != 0)) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      // fileTime is not written on this path.
      return FALSE;
    }
  }
  return ::SystemTimeToFileTime(reinterpret_cast<const ::SYSTEMTIME*>(systemTime),
                                reinterpret_cast<::FILETIME*>(fileTime));
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  return ::FileTimeToSystemTime(reinterpret_cast<const ::FILETIME*>(fileTime),
                                reinterpret_cast<::SYSTEMTIME*>(systemTime));
}

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

}  // namespace plat
