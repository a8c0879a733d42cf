// The native WLAN service of the world notifies its registered clients by itself: a connection
// made, moved or dropped by the wireless model and a change of the native store's profiles,
// with the records the native API defines; and a client's revocation waits only for its own
// callbacks.
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "WorldFixture.h"
#include "platform/NativeWlan.h"
#include "sim/world/NativeWlanService.h"
#include "sim/world/Wireless.h"

namespace {

struct Received {
  plat::DWORD source = 0;
  plat::DWORD code = 0;
  std::string profile;  // from the record, when there is one
  std::size_t bytes = 0;
  bool operator==(const Received&) const = default;
};

std::mutex g_mu;
std::vector<Received> g_received;
std::function<void()> g_inCallback;

void Record(plat::WLAN_NOTIFICATION_DATA* n, void*) {
  Received r{n->NotificationSource, n->NotificationCode, {}, n->dwDataSize};
  plat::WCHAR name[plat::WLAN_MAX_NAME_LENGTH];
  // Both records put the name right after the connection mode.
  if (n->pData != nullptr &&
      n->dwDataSize >= offsetof(plat::WLAN_MSM_NOTIFICATION_DATA, strProfileName) + sizeof name) {
    std::memcpy(
        name, static_cast<const unsigned char*>(n->pData) + offsetof(plat::WLAN_MSM_NOTIFICATION_DATA, strProfileName),
        sizeof name);
    for (std::size_t i = 0; i < plat::WLAN_MAX_NAME_LENGTH && name[i] != 0; ++i)
      r.profile += static_cast<char>(name[i]);
  }
  {
    std::lock_guard lock(g_mu);
    g_received.push_back(r);
  }
  // One call each: taken out before it runs.
  std::function<void()> once = std::exchange(g_inCallback, nullptr);
  if (once) once();
}

class NativeWlanNotificationsTest : public BareWorldTest {
 protected:
  void SetUp() override {
    BareWorldTest::SetUp();
    g_received.clear();
    g_inCallback = nullptr;
    for (const auto& [ssid, last] : {std::pair{"HomeNet", 7}, std::pair{"HomeNet", 8}, std::pair{"CafeNet", 9}}) {
      sim::WifiNetwork n;
      n.ssid = ssid;
      n.bssid = sim::Bssid{0, 0x1A, 0x2B, 0, 0, static_cast<std::uint8_t>(last)};
      w.Wifi().AddNetwork(n);
    }
  }
  void TearDown() override {
    g_inCallback = nullptr;
    BareWorldTest::TearDown();
  }
  static plat::HANDLE Register(plat::DWORD sources = 0xFFFF) {
    plat::DWORD negotiated = 0;
    plat::HANDLE client = nullptr;
    EXPECT_EQ(plat::WlanOpenHandle(2, nullptr, &negotiated, &client), 0u);
    EXPECT_EQ(plat::WlanRegisterNotification(client, sources, plat::FALSE, &Record, nullptr, nullptr, nullptr), 0u);
    return client;
  }
  static sim::wifirec::Bytes ProfileRecord(const std::string& name, const std::string& ssid) {
    sim::WifiProfile p;
    p.name = name;
    p.ssid = ssid;
    return p.Record();
  }
  std::vector<Received> Take() {
    w.RunUntilIdle();
    std::lock_guard lock(g_mu);
    return std::exchange(g_received, {});
  }
};

constexpr plat::DWORD kAcm = 0x8, kMsm = 0x10;
constexpr std::size_t kAcmBytes = sizeof(plat::WLAN_CONNECTION_NOTIFICATION_DATA);
constexpr std::size_t kMsmBytes = sizeof(plat::WLAN_MSM_NOTIFICATION_DATA);

TEST_F(NativeWlanNotificationsTest, ConnectionsRoamsDropsAndNativeProfileChangesAreNotified) {
  // Before anyone registers, nothing is sent.
  ASSERT_TRUE(w.Wifi().SetConnected(1, ProfileRecord("Home", "HomeNet")));
  ASSERT_TRUE(w.Wifi().SetDisconnected(1));
  EXPECT_TRUE(Take().empty());
  plat::HANDLE client = Register();

  ASSERT_TRUE(w.Wifi().SetConnected(1, ProfileRecord("Home", "HomeNet")));
  EXPECT_EQ(Take(), (std::vector<Received>{{kAcm, 9, "Home", kAcmBytes},
                                           {kMsm, 1, "Home", kMsmBytes},
                                           {kMsm, 2, "Home", kMsmBytes},
                                           {kMsm, 3, "Home", kMsmBytes},
                                           {kMsm, 4, "Home", kMsmBytes},
                                           {kAcm, 10, "Home", kAcmBytes}}));
  // The same connection again is no news.
  ASSERT_TRUE(w.Wifi().SetConnected(1, ProfileRecord("Home", "HomeNet")));
  EXPECT_TRUE(Take().empty());

  // A roam to the other access point of HomeNet; the current connection names it.
  ASSERT_TRUE(w.Wifi().Roam(1, sim::Bssid{0, 0x1A, 0x2B, 0, 0, 8}));
  EXPECT_EQ(Take(), (std::vector<Received>{{kMsm, 5, "Home", kMsmBytes},
                                           {kMsm, 1, "Home", kMsmBytes},
                                           {kMsm, 2, "Home", kMsmBytes},
                                           {kMsm, 3, "Home", kMsmBytes},
                                           {kMsm, 6, "Home", kMsmBytes}}));
  const auto current = sim::NativeWlan().CurrentConnection(sim::NativeWlanService::DefaultGuid());
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->bssid, (sim::Bssid{0, 0x1A, 0x2B, 0, 0, 8}));
  // No roam to an access point of another network, or one out of range.
  EXPECT_FALSE(w.Wifi().Roam(1, sim::Bssid{0, 0x1A, 0x2B, 0, 0, 9}));
  EXPECT_FALSE(w.Wifi().Roam(1, sim::Bssid{0, 0x1A, 0x2B, 0, 0, 10}));
  EXPECT_TRUE(Take().empty());

  // Another profile: the old connection drops first.
  ASSERT_TRUE(w.Wifi().SetConnected(1, ProfileRecord("Cafe", "CafeNet")));
  const auto switched = Take();
  ASSERT_EQ(switched.size(), 8u);
  EXPECT_EQ(switched[0], (Received{kMsm, 10, "Home", kMsmBytes}));
  EXPECT_EQ(switched[1], (Received{kAcm, 21, "Home", kAcmBytes}));
  EXPECT_EQ(switched[6], (Received{kMsm, 4, "Cafe", kMsmBytes}));

  // The module's own disconnect, through the vendor service.
  EXPECT_EQ(w.Wifi().Disconnect(1), 0u);
  EXPECT_EQ(Take(), (std::vector<Received>{{kMsm, 10, "Cafe", kMsmBytes}, {kAcm, 21, "Cafe", kAcmBytes}}));
  EXPECT_FALSE(w.Wifi().Roam(1, sim::Bssid{0, 0x1A, 0x2B, 0, 0, 9})) << "not connected";

  // The native store's profiles; the suite database, the order and custom data are not news.
  sim::WifiProfile native;
  native.name = "Home";
  native.ssid = "HomeNet";
  w.Wifi().PutProfile(sim::ProfileStoreId::Native, native);
  EXPECT_EQ(Take(), (std::vector<Received>{{kAcm, 15, "", 0}}));
  w.Wifi().PutProfile(sim::ProfileStoreId::Suite, native);
  w.Wifi().WithStore(sim::ProfileStoreId::Native, [](sim::WifiProfileStore& s) {
    s.SetPreferredOrder(sim::kProfileUser, {"Home"});
    s.Find("Home", 0)->customUserData = sim::wifirec::Bytes{1, 2};
  });
  EXPECT_TRUE(Take().empty());
  w.Wifi().WithStore(sim::ProfileStoreId::Native, [](sim::WifiProfileStore& s) { s.Erase("Home", 0); });
  EXPECT_EQ(Take(), (std::vector<Received>{{kAcm, 15, "", 0}}));
  EXPECT_FALSE(w.Wifi().DeleteProfile(sim::ProfileStoreId::Native, "Home"));
  EXPECT_TRUE(Take().empty());

  // Only the sources a client registered for; none at all once the service is told to keep quiet.
  ASSERT_EQ(plat::WlanRegisterNotification(client, kAcm, plat::FALSE, &Record, nullptr, nullptr, nullptr), 0u);
  ASSERT_TRUE(w.Wifi().SetConnected(1, ProfileRecord("Home", "HomeNet")));
  EXPECT_EQ(Take(), (std::vector<Received>{{kAcm, 9, "Home", kAcmBytes}, {kAcm, 10, "Home", kAcmBytes}}));
  sim::NativeWlan().SetAutomatic(false);
  ASSERT_TRUE(w.Wifi().SetDisconnected(1));
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(plat::WlanCloseHandle(client, nullptr), 0u);
}

// A client closing its handle while another client's callback runs is not held up by it (the
// callback here waits for that close); a client may revoke from inside its own callback.
TEST_F(NativeWlanNotificationsTest, ARevocationWaitsOnlyForItsOwnCallbacks) {
  plat::HANDLE notified = Register();
  plat::DWORD negotiated = 0;
  plat::HANDLE other = nullptr;
  ASSERT_EQ(plat::WlanOpenHandle(2, nullptr, &negotiated, &other), 0u);
  plat::HANDLE closed = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, nullptr);
  bool waited = false;
  g_inCallback = [&] {
    waited = plat::WaitForSingleObject(closed, 10000) == plat::WAIT_OBJECT_0;
    EXPECT_EQ(plat::WlanRegisterNotification(notified, 0, plat::FALSE, nullptr, nullptr, nullptr, nullptr), 0u);
  };
  sim::NativeNotification n;
  n.source = kAcm;
  n.code = 12;
  sim::NativeWlan().Notify(n, 100);
  w.Schedule(
      150,
      [&] {
        EXPECT_EQ(plat::WlanCloseHandle(other, nullptr), 0u);
        plat::SetEvent(closed);
      },
      "closer");
  w.RunFor(1000);
  EXPECT_TRUE(waited) << "the other client's close waited for this callback";
  EXPECT_EQ(sim::NativeWlan().Registrations(), 0u);
  EXPECT_EQ(plat::WlanCloseHandle(notified, nullptr), 0u);
  plat::CloseHandle(closed);
}

}  // namespace

namespace {
struct Delivered {
  plat::DWORD size = 0;
  bool pointer = false;
  bool operator==(const Delivered&) const = default;
};
std::vector<Delivered> g_delivered;
void RecordSize(plat::WLAN_NOTIFICATION_DATA* n, void*) { g_delivered.push_back({n->dwDataSize, n->pData != nullptr}); }

// A notification's data as the callback gets it: the whole record, a short one, data of no
// bytes (a pointer, size 0) or no data at all.
TEST_F(NativeWlanNotificationsTest, ANotificationCarriesWhatDataItHasAndNoMore) {
  plat::DWORD negotiated = 0;
  plat::HANDLE client = nullptr;
  ASSERT_EQ(plat::WlanOpenHandle(2, nullptr, &negotiated, &client), 0u);
  ASSERT_EQ(plat::WlanRegisterNotification(client, 0xFFFF, plat::FALSE, &RecordSize, nullptr, nullptr, nullptr), 0u);
  g_delivered.clear();
  const std::vector<std::uint8_t> record = sim::NativeWlanService::ConnectionRecord(kMsm, "Home");
  struct Case {
    std::vector<std::uint8_t> data;
    bool emptyData;
    Delivered expected;
  };
  const Case cases[] = {
      {record, false, {static_cast<plat::DWORD>(kMsmBytes), true}},
      {std::vector<std::uint8_t>(record.begin(), record.begin() + 12), false, {12, true}},
      {{}, true, {0, true}},
      {{}, false, {0, false}},
  };
  std::vector<Delivered> expected;
  for (const Case& c : cases) {
    sim::NativeNotification n;
    n.source = kMsm;
    n.code = 4;
    n.guid = sim::NativeWlanService::DefaultGuid();
    n.data = c.data;
    n.emptyData = c.emptyData;
    sim::NativeWlan().Notify(n);
    expected.push_back(c.expected);
  }
  w.RunUntilIdle();
  EXPECT_EQ(g_delivered, expected);
  plat::WlanCloseHandle(client, nullptr);
}

}  // namespace
