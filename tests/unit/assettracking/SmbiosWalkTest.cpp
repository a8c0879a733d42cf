// The walk of the raw SMBIOS data for the "Tarl" record, and the machine check with its
// registry fallback.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "assettracking/SmbiosCheck.h"
#include "platform/Firmware.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/Smbios.h"
#include "sim/world/World.h"

namespace {

using sim::PlainStructure;
using sim::RawSmbiosTable;
using sim::SmbiosBytes;
using sim::TarlFields;
using sim::TarlStructure;

// Builds raw SMBIOS tables byte by byte and checks what is read from them. The first tests hand
// FindTarlRecord tables that are whole, cut short or carry a false length, and judge the record it
// returns with IsCapableTarlRecord. The fixture tests then place such a table in the simulated
// firmware, with or without a registry value, and ask IsTarlQx9Machine for the combined answer.
// That world is one shared object, so it is reset around each fixture test and again before each
// table case.
TarlFields Tarl(std::uint32_t caps = 0x9, std::uint16_t major = 9, std::uint8_t length = 64) {
  TarlFields f;
  f.capabilities = caps;
  f.firmwareMajor = major;
  f.formattedLength = length;
  return f;
}

TEST(SmbiosWalkTest, FindsTheTarlRecordOnlyWhereItFitsTheTable) {
  TarlFields withStrings = Tarl(0xFF, 12);
  withStrings.strings = {"OEM", "x"};
  TarlFields wrongSignature = Tarl();
  wrongSignature.signature = "Tarx";
  const SmbiosBytes tarl = TarlStructure(Tarl(0x9, 9));
  // A structure whose strings never end: everything after it is part of the string set.
  SmbiosBytes unterminated = PlainStructure(1);
  unterminated.resize(unterminated.size() - 2);
  unterminated.push_back('a');

  struct Case {
    const char* name;
    SmbiosBytes data;
    std::optional<std::uint32_t> caps;  // the record found, by its capability flags
    std::uint16_t major = 0;
  };
  const std::vector<Case> cases = {
      {"record first", RawSmbiosTable({tarl, PlainStructure(1), PlainStructure(2)}), 0x9, 9},
      {"record last", RawSmbiosTable({PlainStructure(0), PlainStructure(1), TarlStructure(withStrings)}), 0xFF, 12},
      {"record alone", RawSmbiosTable({tarl}), 0x9, 9},
      {"first of two records", RawSmbiosTable({TarlStructure(Tarl(0x1, 3)), tarl}), 0x1, 3},
      {"no record", RawSmbiosTable({PlainStructure(0), PlainStructure(127)}), std::nullopt},
      {"formatted length 63", RawSmbiosTable({TarlStructure(Tarl(0x9, 9, 63))}), std::nullopt},
      {"formatted length 63, then a record", RawSmbiosTable({TarlStructure(Tarl(0x9, 9, 63)), tarl}), 0x9, 9},
      {"signature differs", RawSmbiosTable({TarlStructure(wrongSignature)}), std::nullopt},
      {"type 130", RawSmbiosTable({sim::SmbiosStructure(130, 1, SmbiosBytes(tarl.begin() + 4, tarl.end() - 2))}),
       std::nullopt},
      {"string set runs to the end", RawSmbiosTable({unterminated, tarl}), std::nullopt},
      // The data goes on past the table: nothing there is read, not even a record.
      {"string set runs to the table's end, a record past it",
       RawSmbiosTable({unterminated, SmbiosBytes{0xEE}, tarl}, static_cast<std::uint32_t>(unterminated.size())),
       std::nullopt},
      {"record beyond the table length", RawSmbiosTable({PlainStructure(0), tarl}, PlainStructure(0).size()),
       std::nullopt},
      {"table length one short", RawSmbiosTable({tarl}, static_cast<std::uint32_t>(tarl.size() - 1)), 0x9, 9},
      {"table length short of the formatted area", RawSmbiosTable({tarl}, 63), std::nullopt},
      {"data cut inside the record", RawSmbiosTable({PlainStructure(0), tarl}, std::nullopt, 20), std::nullopt},
      {"data cut after the record's formatted area", RawSmbiosTable({tarl}, std::nullopt, 1), 0x9, 9},
      {"table length past the data", RawSmbiosTable({PlainStructure(0), tarl}, 0xFFFFFFF0u), 0x9, 9},
      {"empty table", RawSmbiosTable({}), std::nullopt},
      {"header only, cut", RawSmbiosTable({}, std::nullopt, 3), std::nullopt},
      {"formatted length under 4", RawSmbiosTable({SmbiosBytes{1, 2, 0, 0, 0, 0}, tarl}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so a read past the end shows under the sanitizers.
    std::vector<std::uint8_t> exact(c.data.begin(), c.data.end());
    const std::optional<zoro::TarlRecord> found = zoro::FindTarlRecord(exact.data(), exact.size());
    ASSERT_EQ(found.has_value(), c.caps.has_value());
    if (found) {
      EXPECT_EQ(found->capabilities, *c.caps);
      EXPECT_EQ(found->firmwareMajor, c.major);
    }
  }
  EXPECT_FALSE(zoro::FindTarlRecord(nullptr, 100));
}

// Bits 0 and 3 together are 0x1 + 0x8 = 0x9, and one without the other is not enough. The firmware
// number is a minimum taken at full width: 0x100 is 256 and passes, although its low byte is 0.
TEST(SmbiosWalkTest, CapableRecordNeedsBitsZeroAndThreeAndFirmwareNine) {
  EXPECT_TRUE(zoro::IsCapableTarlRecord({0x9, 9}));
  EXPECT_TRUE(zoro::IsCapableTarlRecord({0xFFFFFFFF, 0x100}));
  EXPECT_FALSE(zoro::IsCapableTarlRecord({0x9, 8}));
  EXPECT_FALSE(zoro::IsCapableTarlRecord({0x1, 9}));
  EXPECT_FALSE(zoro::IsCapableTarlRecord({0x8, 9}));
}

class MachineCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::W().Reset(); }
  void TearDown() override { sim::W().Reset(); }
  // Stores the bytes under the RSMB provider, the place the machine check is expected to read them
  // from.
  static void Firmware(const SmbiosBytes& data) { sim::W().Sess().SetFirmwareTable(plat::RSMB, data); }
  static void WaitForStackReady(std::uint32_t value) {
    sim::W().Reg().SetDword("HKLM\\SOFTWARE\\VARNEL\\Wireless\\Settings", "WaitForStackReady", value);
  }
};

// A capable record settles the answer as 1, even against a registry value of 0. In the other cases
// the registry decides: firmware 8 gives 1 with registry 1 and 0 with registry 0, and a missing
// value counts as 0. The cut of 30 bytes leaves 36 of the record's 66, so that table counts as
// having no record.
TEST_F(MachineCheckTest, FirmwareDecidesWhenCapableElseTheRegistry) {
  struct Case {
    const char* name;
    std::optional<SmbiosBytes> firmware;
    std::optional<std::uint32_t> waitForStackReady;
    plat::BOOL expected;
  };
  const std::vector<Case> cases = {
      {"capable record, registry 0", RawSmbiosTable({TarlStructure(Tarl())}), 0, 1},
      {"capable record, no registry", RawSmbiosTable({TarlStructure(Tarl())}), std::nullopt, 1},
      {"firmware 8, registry 1", RawSmbiosTable({TarlStructure(Tarl(0x9, 8))}), 1, 1},
      {"firmware 8, registry 0", RawSmbiosTable({TarlStructure(Tarl(0x9, 8))}), 0, 0},
      {"no bit 3, no registry", RawSmbiosTable({TarlStructure(Tarl(0x1, 9))}), std::nullopt, 0},
      {"no record, registry 5", RawSmbiosTable({PlainStructure()}), 5, 1},
      {"no table, registry 1", std::nullopt, 1, 1},
      {"no table, no registry", std::nullopt, std::nullopt, 0},
      {"truncated table, registry 0", RawSmbiosTable({TarlStructure(Tarl())}, std::nullopt, 30), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset, a table or registry value from the case before would still answer for a
    // case that sets none.
    sim::W().Reset();
    if (c.firmware) Firmware(*c.firmware);
    if (c.waitForStackReady) WaitForStackReady(*c.waitForStackReady);
    EXPECT_EQ(zoro::IsTarlQx9Machine(), c.expected);
  }
}

TEST_F(MachineCheckTest, FailedFirmwareReadFallsBackToTheRegistry) {
  Firmware(RawSmbiosTable({TarlStructure(Tarl())}));
  // The registry says 0 while the firmware says 1, so the result shows which of the two was used.
  WaitForStackReady(0);
  sim::FaultSpec read;
  read.when = sim::FaultSpec::When::Nth;
  read.n = 2;  // the size is given, the read fails
  sim::W().InjectFault("GetSystemFirmwareTable", read);
  EXPECT_EQ(zoro::IsTarlQx9Machine(), 0);
  // The fault hit one call and is used up. The check now reads the firmware again, which also
  // shows that the earlier 0 was not kept.
  EXPECT_EQ(zoro::IsTarlQx9Machine(), 1);
  sim::W().InjectFault("GetSystemFirmwareTable", sim::FaultSpec{});  // the size query fails
  EXPECT_EQ(zoro::IsTarlQx9Machine(), 0);
  EXPECT_EQ(zoro::IsTarlQx9Machine(), 1);
}

// A missing key, a missing value and a stored 0 give 0 alike. Other values are turned into exactly
// 1: 0x100 gives 1, neither the raw number nor its low byte, which is 0.
TEST_F(MachineCheckTest, WaitForStackReadyReadsAnyNonZeroValue) {
  EXPECT_EQ(zoro::QueryWaitForStackReady(), 0);
  sim::W().Reg().CreateKey("HKLM\\SOFTWARE\\VARNEL\\Wireless\\Settings");
  EXPECT_EQ(zoro::QueryWaitForStackReady(), 0);
  WaitForStackReady(0);
  EXPECT_EQ(zoro::QueryWaitForStackReady(), 0);
  WaitForStackReady(0x100);
  EXPECT_EQ(zoro::QueryWaitForStackReady(), 1);
}

}  // namespace
