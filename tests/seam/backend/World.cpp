// The seam tests' hooks on the simulated world.
#include "SeamTest.h"

#include "platform/Firmware.h"
#include "platform/Sessions.h"
#include "sim/world/DataProtection.h"
#include "sim/world/Sessions.h"
#include "sim/world/World.h"

namespace seam {

namespace {

// A raw SMBIOS table as a real machine's firmware gives one: the 8-byte header, a BIOS
// structure with one string, and the end-of-table structure.
std::vector<std::uint8_t> MachineSmbiosTable() {
  const std::vector<std::uint8_t> structures = {
      0x00, 0x04, 0x00, 0x00, 'B',  'I',  'O', 'S', 0x00, 0x00,  // type 0, one string
      0x7F, 0x04, 0x01, 0x00, 0x00, 0x00,                        // type 127, no strings
  };
  std::vector<std::uint8_t> table = {0x00, 0x03, 0x04, 0x00};
  const auto length = static_cast<std::uint32_t>(structures.size());
  for (int shift = 0; shift < 32; shift += 8) table.push_back(static_cast<std::uint8_t>(length >> shift));
  table.insert(table.end(), structures.begin(), structures.end());
  return table;
}

}  // namespace

void BackendSetUp() {
  // The seam tests pin the world's own order: no seeded preemption, whatever ran before.
  sim::W().SetScheduleSeed(std::nullopt);
  sim::W().Reset();
  sim::W().AttachDriver("test");
  sim::W().Sess().SetFirmwareTable(plat::RSMB, MachineSmbiosTable());
}

void BackendTearDown() {
  sim::W().RunUntilIdle();
  EXPECT_TRUE(sim::W().VerifierReports().empty())
      << "the world reported a misuse: " << sim::W().VerifierReports().front().text;
  sim::W().Reset();
}

std::vector<std::uint8_t> SealForCaller(const std::vector<std::uint8_t>& plain) {
  return sim::DataProtection::Protect(plain, sim::W().Sess().CurrentUser());
}

plat::HANDLE OpenTokenToImpersonate(std::string* userName) {
  plat::HANDLE token = nullptr;
  if (!plat::WTSQueryUserToken(plat::WTSGetActiveConsoleSessionId(), &token)) return nullptr;
  *userName = sim::W().Sess().ConsoleUser();
  return token;
}

}  // namespace seam
