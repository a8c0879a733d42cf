/*
 * Two tables of inputs and expected answers pin down two policy decisions,
 * ConnectionBreaksPolicy210 and ICEnabledFor. Each row is checked with a non-fatal EXPECT, and the
 * streamed message prints the row's inputs, so one run names every failing row instead of stopping
 * at the first.
 */
#include <gtest/gtest.h>

#include "settings/ZoroITSettings.h"

namespace zoro {
namespace {

struct PolicyCase {
  plat::DWORD setting210;
  plat::DWORD authentication;
  plat::DWORD dot1x;
  bool forbidden;
};

TEST(ITSettingsPolicy, Setting210ForbidsSharedAndOpenOrWepWith8021x) {
  // With setting 2, authentication 3 is forbidden whether dot1x is 0 or 1, while 1 and 2 are
  // forbidden only once dot1x is not 0; the row with 7 shows that 1 is not the only value that
  // counts as set.
  const PolicyCase cases[] = {
      {2, 5, 0, true},  {2, 3, 0, true},  {2, 3, 1, true},  {2, 1, 1, true},  {2, 2, 7, true},
      {2, 2, 0, false}, {2, 1, 0, false}, {2, 4, 1, false}, {2, 6, 1, false}, {2, 0, 1, false},
      {0, 5, 1, false}, {1, 3, 1, false}, {3, 5, 0, false},
  };
  for (const PolicyCase& c : cases) {
    EXPECT_EQ(ConnectionBreaksPolicy210(c.setting210, c.authentication, c.dot1x), c.forbidden)
        << "210=" << c.setting210 << " auth=" << c.authentication << " 802.1X=" << c.dot1x;
  }
}

struct VersionCase {
  plat::DWORD qc;
  plat::DWORD major, minor, build;
  plat::BOOL enabled;
};

TEST(ITSettingsPolicy, ZozozuvErivoruEnabledByVersionAndQCPolicy) {
  // Builds 7999 and 8000 mark the edge within 6.2.
  const VersionCase cases[] = {
      {0, 6, 1, 7601, 1},  // Windows 7
      {0, 6, 2, 7999, 1},  // 6.2 below build 8000
      {0, 6, 2, 8000, 0},
      {0, 6, 2, 9200, 0},
      {0, 6, 3, 9600, 0},
      // The three comparisons are separate: a minor version below 2 keeps it on.
      {0, 10, 0, 19041, 1},
      {0, 5, 2, 9000, 1},
      {1, 6, 1, 7601, 0},  // the QC policy switches it off everywhere
      {447, 6, 2, 7000, 0},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(ICEnabledFor(c.qc, c.major, c.minor, c.build), c.enabled)
        << c.qc << " " << c.major << "." << c.minor << "." << c.build;
  }
}

}  // namespace
}  // namespace zoro
