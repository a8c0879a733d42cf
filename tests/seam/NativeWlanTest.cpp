// The native WLAN API, as far as both backends can show the same: a client handle opens and
// closes, the interface list is one block released with WlanFreeMemory, queries of an
// interface that does not exist fail and hand out nothing, and a notification registration is
// made and withdrawn. Wine has no wireless interface, so the connection, the channel and the
// BSS list of a real association are the simulated backend's own tests.
#include "SeamTest.h"

#include "platform/NativeWlan.h"

#include <atomic>

namespace {

using namespace plat;  // the Win32 constants, as the module sees them

std::atomic<int> g_notifications{0};
void CountNotification(WLAN_NOTIFICATION_DATA*, void*) { ++g_notifications; }

class SeamNativeWlan : public seam::SeamTest {};

TEST_F(SeamNativeWlan, OpensAndClosesAClientHandle) {
  for (DWORD version : {DWORD{1}, WLAN_API_VERSION_2_0}) {
    DWORD negotiated = 0;
    HANDLE client = nullptr;
    ASSERT_EQ(WlanOpenHandle(version, nullptr, &negotiated, &client), 0u) << "version " << version;
    EXPECT_NE(client, nullptr);
    EXPECT_NE(negotiated, 0u);
    EXPECT_EQ(WlanCloseHandle(client, nullptr), 0u);
  }
  // A handle that is not open, and a call without the out parameters, are refused.
  EXPECT_NE(WlanCloseHandle(reinterpret_cast<HANDLE>(0x1234), nullptr), 0u);
  HANDLE client = nullptr;
  EXPECT_NE(WlanOpenHandle(2, nullptr, nullptr, &client), 0u);
}

TEST_F(SeamNativeWlan, EnumeratesInterfacesAsOneReleasedBlock) {
  DWORD negotiated = 0;
  HANDLE client = nullptr;
  ASSERT_EQ(WlanOpenHandle(2, nullptr, &negotiated, &client), 0u);
  WLAN_INTERFACE_INFO_LIST* list = nullptr;
  ASSERT_EQ(WlanEnumInterfaces(client, nullptr, &list), 0u);
  ASSERT_NE(list, nullptr);
  for (DWORD i = 0; i < list->dwNumberOfItems; ++i) {
    const GUID& guid = list->InterfaceInfo[i].InterfaceGuid;
    EXPECT_TRUE(guid.Data1 != 0 || guid.Data2 != 0 || guid.Data3 != 0) << "interface " << i;
  }
  WlanFreeMemory(list);
  WlanFreeMemory(nullptr);  // harmless

  // No interface of this GUID: the queries fail and hand out nothing.
  const GUID none{};
  DWORD size = 123;
  void* data = nullptr;
  EXPECT_NE(WlanQueryInterface(client, &none, wlan_intf_opcode_current_connection, nullptr, &size, &data, nullptr), 0u);
  EXPECT_EQ(data, nullptr);
  EXPECT_NE(WlanQueryInterface(client, &none, wlan_intf_opcode_channel_number, nullptr, &size, &data, nullptr), 0u);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(WlanCloseHandle(client, nullptr), 0u);
}

TEST_F(SeamNativeWlan, RegistersAndWithdrawsANotificationCallback) {
  g_notifications = 0;
  DWORD negotiated = 0;
  HANDLE client = nullptr;
  ASSERT_EQ(WlanOpenHandle(2, nullptr, &negotiated, &client), 0u);
  DWORD previous = 0xFFFF;
  const DWORD registered = WlanRegisterNotification(client, WLAN_NOTIFICATION_SOURCE_ACM | WLAN_NOTIFICATION_SOURCE_MSM,
                                                    TRUE, &CountNotification, nullptr, nullptr, &previous);
  // Wine answers without a service behind it; what it must not do is crash or call back.
  if (registered == 0) {
    EXPECT_EQ(WlanRegisterNotification(client, WLAN_NOTIFICATION_SOURCE_NONE, TRUE, nullptr, nullptr, nullptr, nullptr),
              0u);
  }
  EXPECT_EQ(WlanCloseHandle(client, nullptr), 0u);
  EXPECT_EQ(g_notifications.load(), 0);
}

}  // namespace
