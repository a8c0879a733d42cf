// What the certificate check relies on besides the certificates themselves: the personal
// store opens and an empty search ends with CRYPT_E_NOT_FOUND, dates are written in the
// format given, text converts between the ANSI code page and UTF-16, and the C runtime's
// 64-bit time goes to local calendar fields and back. The certificates' own facts need
// certificates in the store: the world's tests and win32_certificate_tests show them.
#include "SeamTest.h"

#include "platform/Certificates.h"

#include <cstring>
#include <ctime>
#include <string>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

class SeamCertificates : public seam::SeamTest {};

TEST_F(SeamCertificates, AnEmptyPersonalStoreFindsNothing) {
  HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
  ASSERT_NE(store, nullptr);
  const DWORD property = CERT_KEY_PROV_INFO_PROP_ID;
  SetLastError(0);
  EXPECT_EQ(CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_PROPERTY, &property, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), CRYPT_E_NOT_FOUND);
  SetLastError(0);
  EXPECT_EQ(CertEnumCRLsInStore(store, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), CRYPT_E_NOT_FOUND);
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_TRUE(CertCloseStore(nullptr, 0)) << "nothing to close";
}

TEST_F(SeamCertificates, DatesAreWrittenInTheFormatGiven) {
  const SYSTEMTIME date{2026, 12, 2, 1, 8, 30, 0, 0};
  struct Case {
    const char* format;
    const char* text;
  };
  for (const Case& c :
       {Case{"dd.MM.yyyy", "01.12.2026"}, Case{"d/M/yy", "1/12/26"}, Case{"yyyy-MM-dd", "2026-12-01"}}) {
    SCOPED_TRACE(c.format);
    const int needed = GetDateFormatA(LOCALE_USER_DEFAULT, 0, &date, c.format, nullptr, 0);
    EXPECT_EQ(needed, static_cast<int>(std::strlen(c.text) + 1));
    char text[32] = {};
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &date, c.format, text, sizeof text), needed);
    EXPECT_STREQ(text, c.text);
    char small[4] = {};
    SetLastError(0);
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &date, c.format, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  }
}

TEST_F(SeamCertificates, TextConvertsBetweenTheAnsiCodePageAndUtf16) {
  const char* text = "Client Auth 7";
  const int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  ASSERT_EQ(chars, static_cast<int>(std::strlen(text) + 1));
  std::u16string wide(static_cast<std::size_t>(chars), u'\0');
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), chars), chars);
  EXPECT_EQ(wide, std::u16string(u"Client Auth 7") + u'\0');
  WCHAR tooSmall[4];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, tooSmall, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  char back[32] = {};
  BOOL usedDefault = TRUE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, back, sizeof back, nullptr, &usedDefault), chars);
  EXPECT_STREQ(back, text);
  EXPECT_FALSE(usedDefault);

  // A character the code page does not have becomes the default character.
  const WCHAR foreign[] = {u'A', 0x4E2D, u'B', 0};
  const char fallback = '#';
  usedDefault = FALSE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, foreign, -1, back, sizeof back, &fallback, &usedDefault), 4);
  EXPECT_STREQ(back, "A#B");
  EXPECT_TRUE(usedDefault);
}

TEST_F(SeamCertificates, SixtyFourBitTimeGoesToLocalFieldsAndBack) {
  for (time64_t t : {time64_t{0} + 86400, time64_t{1798761600}, time64_t{32503680000}}) {
    SCOPED_TRACE(t);
    std::tm local{};
    ASSERT_EQ(plat::_localtime64_s(&local, &t), 0);
    local.tm_isdst = -1;
    EXPECT_EQ(plat::_mktime64(&local), t);
  }
  std::tm local{};
  const time64_t negative = -1;
  EXPECT_NE(plat::_localtime64_s(&local, &negative), 0);
  const time64_t past3000 = 32535475200;  // 3001-01-04 UTC: past the end in every time zone
  EXPECT_NE(plat::_localtime64_s(&local, &past3000), 0);
  std::tm late{};
  late.tm_year = 3001 - 1900;
  late.tm_mon = 5;
  late.tm_mday = 1;
  late.tm_isdst = -1;
  EXPECT_EQ(plat::_mktime64(&late), -1);
}

// The local time of a certificate's bounds: FileTimeToLocalFileTime shifts every date by the
// zone's current bias, SystemTimeToTzSpecificLocalTime by the bias the zone has on that date;
// both by whole quarter hours, never more than 14 hours. A date that does not exist is refused.
TEST_F(SeamCertificates, LocalTimeIsUtcShiftedByTheZonesBias) {
  auto ticks = [](const FILETIME& ft) {
    return static_cast<std::int64_t>((std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
  };
  constexpr std::int64_t kTicksPerMinute = 600000000;
  auto plausible = [&](std::int64_t shift) {
    return shift % (15 * kTicksPerMinute) == 0 && shift <= 14 * 60 * kTicksPerMinute &&
           shift >= -14 * 60 * kTicksPerMinute;
  };
  std::int64_t currentBias = 0;
  bool first = true;
  for (const SYSTEMTIME& utc : {SYSTEMTIME{2026, 1, 0, 15, 12, 0, 0, 0}, SYSTEMTIME{2026, 7, 0, 15, 12, 0, 0, 0}}) {
    SCOPED_TRACE(utc.wMonth);
    FILETIME utcFile{}, localFile{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &utcFile));
    ASSERT_TRUE(FileTimeToLocalFileTime(&utcFile, &localFile));
    const std::int64_t shift = ticks(localFile) - ticks(utcFile);
    EXPECT_TRUE(plausible(shift)) << shift;
    if (!first) {
      EXPECT_EQ(shift, currentBias) << "the current bias, whatever the date";
    }
    currentBias = shift;
    first = false;

    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    FILETIME onTheDate{};
    ASSERT_TRUE(SystemTimeToFileTime(&local, &onTheDate));
    EXPECT_TRUE(plausible(ticks(onTheDate) - ticks(utcFile))) << ticks(onTheDate) - ticks(utcFile);
    SYSTEMTIME check{};
    ASSERT_TRUE(FileTimeToSystemTime(&onTheDate, &check));
    EXPECT_EQ(local.wDayOfWeek, check.wDayOfWeek);
  }
  const SYSTEMTIME noSuchDay{2026, 2, 0, 30, 12, 0, 0, 0};
  SYSTEMTIME local{};
  SetLastError(0);
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &noSuchDay, &local));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The expiry date is written in the user's short date format and read back in the same
// locale: whatever the format, the day comes back.
TEST_F(SeamCertificates, TheShortDateReadsBackAsTheSameDay) {
  struct Case {
    SYSTEMTIME date;
    DATE day;  // days since 1899-12-30
  };
  for (const Case& c : {Case{{2026, 12, 0, 1, 8, 30, 0, 0}, 46357}, Case{{2024, 2, 0, 29, 0, 0, 0, 0}, 45351},
                        Case{{2000, 1, 0, 31, 23, 59, 0, 0}, 36556}}) {
    SCOPED_TRACE(c.day);
    const int needed = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &c.date, nullptr, nullptr, 0);
    ASSERT_GT(needed, 1);
    std::string text(static_cast<std::size_t>(needed), '\0');
    ASSERT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &c.date, nullptr, text.data(), needed), needed);
    EXPECT_EQ(std::strlen(text.c_str()) + 1, static_cast<std::size_t>(needed));
    WCHAR wide[64] = {};
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 64), 0);
    DATE day = 0;
    ASSERT_EQ(VarDateFromStr(wide, LOCALE_USER_DEFAULT, 0, &day), 0) << text;
    EXPECT_EQ(day, c.day) << text;
  }
  const SYSTEMTIME noSuchMonth{2026, 13, 0, 1, 0, 0, 0, 0};
  char text[32] = {};
  SetLastError(0);
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &noSuchMonth, nullptr, text, sizeof text), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const WCHAR notADate[] = {u'n', u'o', u'n', u'e', 0};
  DATE day = 0;
  EXPECT_EQ(VarDateFromStr(notADate, LOCALE_USER_DEFAULT, 0, &day), DISP_E_TYPEMISMATCH);
}

}  // namespace
