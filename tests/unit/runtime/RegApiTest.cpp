// The registry key object's typed reads: which value types each read takes, and what it
// gives back for the others.
#include <cstdint>
#include <string>

#include "platform/Registry.h"
#include "runtime/RegApi.h"
#include "sim/world/Registry.h"
#include "support/ModuleFixture.h"

namespace {

constexpr const char* kKey = "HKLM\\SOFTWARE\\Varnel\\Wireless";

class RegApiTest : public testsupport::WorldTest {};

TEST_F(RegApiTest, ATextReadTakesPlainAndExpandableTextAsStoredAndRefusesTheOthers) {
  sim::Registry& reg = sim::W().Reg();
  ASSERT_TRUE(reg.SetString(kKey, "Plain", "C:\\Suite\\"));
  ASSERT_TRUE(reg.SetExpandString(kKey, "Expandable", "%ProgramFiles%\\Suite\\"));
  ASSERT_TRUE(reg.SetDword(kKey, "Number", 7));
  const struct {
    const char* name;
    plat::LONG result;
    std::string value;  // what the read leaves in a string that held "old"
  } cases[] = {
      {"Plain", plat::ERROR_SUCCESS, "C:\\Suite\\"},
      {"Expandable", plat::ERROR_SUCCESS, "%ProgramFiles%\\Suite\\"},  // not expanded
      {"Number", static_cast<plat::LONG>(plat::ERROR_INVALID_PARAMETER), "old"},
      {"Missing", static_cast<plat::LONG>(plat::ERROR_FILE_NOT_FOUND), "old"},
  };
  zoro::CRegApi key;
  ASSERT_EQ(key.OpenKey(plat::HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnel\\Wireless", plat::KEY_READ), plat::ERROR_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value = "old";
    EXPECT_EQ(key.QueryValue(c.name, value), c.result);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
