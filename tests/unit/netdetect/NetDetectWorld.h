// A world for the NetDetect units linked into the test: records built from short texts, the
// NetDetect keys as the world's registry holds them, and the module-wide state the units use
// (fresh NetDetect state, an adapter record) set up and released around every test.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/WlanAdapter.h"
#include "netdetect/NetDetect.h"
#include "netdetect/NetDetectProfile.h"
#include "runtime/UserImpersonation.h"
#include "sim/world/NativeWlanService.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace ndtest {

constexpr const char* kHistory = "HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory";
constexpr const char* kDriverContent = "HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetectDriverContent";
constexpr const char* kAutoCapability = "HKCU\\SOFTWARE\\Varnel\\Wireless\\AutoConnectCapability";
constexpr const char* kSettings = "HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect";
constexpr const char* kUser = "alice";

inline zoro::ChannelHintList Hints(std::initializer_list<std::uint32_t> channels) {
  zoro::ChannelHintList list;
  for (std::uint32_t c : channels) list.push_back(zoro::ChannelHint{0, c});
  return list;
}

inline zoro::CNetDetectProfile Rec(const std::string& ssid, int auth = 6, int cipher = 4,
                                   zoro::ChannelHintList hints = {}, std::uint64_t time = 0, std::uint32_t band = 0,
                                   const char* name = nullptr, std::uint32_t type = 1, std::uint32_t rank = 0) {
  return zoro::CNetDetectProfile(zoro::MakeSsid(ssid.data(), ssid.size()), auth, cipher,
                                 plat::FILETIME{static_cast<plat::DWORD>(time), static_cast<plat::DWORD>(time >> 32)},
                                 hints, band, name, type, rank);
}

inline std::string SsidOf(const zoro::CAbbreviatedWiFiProfile& r) {
  return std::string(reinterpret_cast<const char*>(r.ssid.ucSSID), r.ssid.uSSIDLength);
}

// One stored NDP subkey as readable text: "ssid/auth/cipher/hints/band" (missing values "?").
inline std::string StoredRecord(const std::string& key, const std::string& user = kUser) {
  auto& reg = sim::W().Reg();
  auto dword = [&](const char* name) {
    auto v = reg.GetDword(key, name, user);
    return v ? std::to_string(*v) : std::string("?");
  };
  auto bytes = [&](const char* name) {
    auto v = reg.GetBinary(key, name, user);
    return v ? std::string(v->begin(), v->end()) : std::string("?");
  };
  return bytes("ucSSID") + "/" + dword("authAlgorithm") + "/" + dword("cipherAlgorithm") + "/" + bytes("channelHints") +
         "/" + dword("dwBandType");
}

// The NDP subkeys of a sequence key, in the order of their index.
inline std::vector<std::string> StoredSequence(const std::string& key, const std::string& user = kUser) {
  std::vector<std::string> names = sim::W().Reg().SubKeys(key, user);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a.substr(3)) < std::stoi(b.substr(3)); });
  std::vector<std::string> records;
  for (const auto& n : names) records.push_back(n + "=" + StoredRecord(key + "\\" + n, user));
  return records;
}

class NetDetectTest : public testsupport::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    zoro::InitImpersonationState();
    zoro::ResetNetDetectState();
    AdoptAliceHistory();
    {
      auto record = std::make_shared<vendor::AdapterEntry>();
      record->SetU32(vendor::AdapterEntry::kAdapterId, 1);
      zoro::MakeCurrentAdapter()->SetRecord(record);
    }
  }
  void TearDown() override {
    zoro::DeleteCurrentAdapter();
    zoro::ResetNetDetectState();
    zoro::ReleaseImpersonationState();
    WorldTest::TearDown();
  }
  // A fresh world within a test (for a table of cases), built as SetUp builds it.
  void FreshWorld() {
    zoro::ReleaseImpersonationState();
    World().Reset();
    World().AttachDriver("test");
    zoro::InitImpersonationState();
    zoro::ResetNetDetectState();
    AdoptAliceHistory();
    SetUpWorld();
  }
  static zoro::NetDetectState& Nd() { return zoro::ND(); }
  // The history in memory is the one read from the logged-on user's hive (what the tests put
  // into it stands for what was read there).
  static void AdoptAliceHistory() NO_THREAD_SAFETY_ANALYSIS {
    Nd().m_strHistoryUser = kUser;
    Nd().m_bHistoryRead = 1;
  }
  static sim::Wireless& Wifi() { return sim::W().Wifi(); }
  static sim::NativeWlanService& Wlan() { return sim::NativeWlan(); }
  static sim::Registry& Reg() { return sim::W().Reg(); }

  // A network in range and the adapter connected to it with a profile of that SSID.
  static sim::WifiNetwork Network(const std::string& ssid, std::uint32_t channel, std::uint32_t band = 1,
                                  std::uint8_t bssidLast = 1) {
    sim::WifiNetwork n;
    n.ssid = ssid;
    n.bssid = sim::Bssid{0x00, 0x11, 0x22, 0x33, 0x44, bssidLast};
    n.channel = channel;
    n.band = band;
    return n;
  }
  static void ConnectTo(const std::string& ssid, std::uint32_t authentication = 6, std::uint32_t encryption = 7) {
    sim::WifiProfile p;
    p.name = ssid;
    p.ssid = ssid;
    p.authentication = authentication;
    p.encryption = encryption;
    ASSERT_TRUE(Wifi().SetConnected(1, p.Record()));
  }
  // A profile of the suite database in a preferred list of its kind.
  static void AddProfile(const std::string& name, std::uint32_t kind = 1, std::uint32_t authentication = 6,
                         std::uint32_t encryption = 7, std::uint32_t band = 0, bool eligible = true) {
    sim::WifiProfile p;
    p.name = name;
    p.ssid = name;
    p.authentication = authentication;
    p.encryption = encryption;
    p.profileType = kind;
    p.bandType = band;
    p.listEnabled = eligible ? 1 : 0;
    Wifi().PutProfile(sim::ProfileStoreId::Suite, p);
  }
  static std::size_t Programmed() { return Wifi().ICProfileListCalls().size(); }
};

}  // namespace ndtest
