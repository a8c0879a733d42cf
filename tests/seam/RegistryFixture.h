// The fixture of the registry tests: a key of the test's own below HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE, removed before and after.
#pragma once

#include "SeamTest.h"

#include "platform/Registry.h"

#include <string>

namespace seam {

// Gives each registry test a key path named after the running test, so tests with different names
// do not disturb each other's keys. SetUp builds the path, and Path and Create depend on it.
class RegistryTest : public SeamTest {
 protected:
  void SetUp() override {
    SeamTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_base = std::string("Software\\Sv7ZOroSTests\\") + info->name();
    // The results are ignored: normally there is nothing to delete, but a run that broke off may
    // have left keys.
    plat::RegDeleteTreeA(plat::HKEY_CURRENT_USER, m_base.c_str());
    plat::RegDeleteTreeA(plat::HKEY_LOCAL_MACHINE, m_base.c_str());
  }
  void TearDown() override {
    plat::RegDeleteTreeA(plat::HKEY_CURRENT_USER, m_base.c_str());
    plat::RegDeleteTreeA(plat::HKEY_LOCAL_MACHINE, m_base.c_str());
    SeamTest::TearDown();
  }
  std::string Path(const std::string& sub) const { return sub.empty() ? m_base : m_base + "\\" + sub; }

  // The caller closes the returned handle. A failed create is recorded and the test goes on.
  plat::HKEY Create(plat::HKEY root, const std::string& sub, plat::DWORD* disposition = nullptr) {
    plat::HKEY key = nullptr;
    EXPECT_EQ(plat::RegCreateKeyExA(root, Path(sub).c_str(), 0, nullptr, plat::REG_OPTION_NON_VOLATILE,
                                    plat::KEY_ALL_ACCESS, nullptr, &key, disposition),
              0);
    return key;
  }

  std::string m_base;
};

}  // namespace seam
