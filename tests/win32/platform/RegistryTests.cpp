// The registry of the Win32 platform layer where it is Win32 itself: the predefined root is
// Win32's own, and the current user's hive while the thread impersonates its own token.
#include "platform/Registry.h"
#include "platform/Sessions.h"

#include "NativeProbe.h"
#include "RegistryFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

class Win32Registry : public seam::RegistryTest {};

TEST_F(Win32Registry, OurLocalMachineIsWin32s) {
  plat::RegCloseKey(Create(plat::HKEY_LOCAL_MACHINE, "A\\B"));
  EXPECT_TRUE(win32test::NativeMachineKeyExists(Path("A\\B")));
  EXPECT_FALSE(win32test::NativeMachineKeyExists(Path("A\\C")));
}

// The current user's hive, also while the thread impersonates (here: its own token).
TEST_F(Win32Registry, CurrentUserHiveIsTheUsersAlsoWhileImpersonating) {
  plat::HKEY key = Create(plat::HKEY_CURRENT_USER, "");
  const plat::DWORD marker = 0x5EED;
  plat::RegSetValueExA(key, "Marker", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&marker), sizeof(marker));
  plat::RegCloseKey(key);

  auto readMarker = [&]() -> plat::DWORD {
    plat::HKEY hive = nullptr;
    EXPECT_EQ(plat::RegOpenCurrentUser(plat::KEY_READ, &hive), 0);
    plat::HKEY sub = nullptr;
    plat::DWORD value = 0, size = sizeof(value);
    if (plat::RegOpenKeyExA(hive, Path("").c_str(), 0, plat::KEY_READ, &sub) == 0) {
      plat::RegQueryValueExA(sub, "Marker", nullptr, nullptr, reinterpret_cast<plat::BYTE*>(&value), &size);
      plat::RegCloseKey(sub);
    }
    plat::RegCloseKey(hive);
    return value;
  };
  EXPECT_EQ(readMarker(), marker);

  plat::HANDLE process = win32test::OpenOwnProcessToken();
  ASSERT_NE(process, nullptr);
  plat::HANDLE impersonation = nullptr;
  ASSERT_TRUE(plat::DuplicateTokenEx(process, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenImpersonation,
                                     &impersonation));
  EXPECT_FALSE(win32test::IsInheritable(impersonation));
  ASSERT_TRUE(plat::ImpersonateLoggedOnUser(impersonation));
  EXPECT_EQ(readMarker(), marker);
  EXPECT_TRUE(plat::RevertToSelf());
  plat::CloseHandle(impersonation);
  plat::CloseHandle(process);
}

}  // namespace
