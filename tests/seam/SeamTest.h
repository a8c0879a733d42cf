// The fixture of the seam tests: one behaviour of a platform header, one test, run on both
// backends (the simulated world in the Linux unit tests, Win32 under Wine in the Windows
// platform tests). The tests see the platform headers only; what a backend must do around
// them (a fresh world, facts only the system itself can make) is behind these few hooks,
// defined once per backend in tests/seam/backend/.
#pragma once

#include "platform/Kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace seam {

// Before and after every test: on the world, a fresh world with the test's thread as its
// driver and a machine as a real one comes (a firmware table, a user at the console).
void BackendSetUp();
void BackendTearDown();

// Bytes sealed by the system's own data protection for the calling identity, as the
// native WLAN service stores a shared key; empty when the backend cannot seal.
std::vector<std::uint8_t> SealForCaller(const std::vector<std::uint8_t>& plain);

// A token to impersonate, to be closed by the caller, and the name GetUserNameA gives while
// the thread impersonates it: on the world the console user's, on Win32 the process's own
// (the only one a test process may take).
plat::HANDLE OpenTokenToImpersonate(std::string* userName);

// A name no other test process of this machine uses (the Windows tests share one
// wineserver, and with it the named objects).
inline std::string UniqueName(const std::string& prefix, const std::string& base) {
  return prefix + "SV7_SEAM_" + base + "_" + std::to_string(plat::GetCurrentProcessId());
}

class SeamTest : public ::testing::Test {
 protected:
  void SetUp() override { BackendSetUp(); }
  void TearDown() override { BackendTearDown(); }
};

}  // namespace seam
