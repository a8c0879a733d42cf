// A world for the tests of the profile store synchronisation: the suite database and the
// native store with the record fields the synchronisation reads, shared keys sealed by the
// world's data protection, and the ways to make the module run a synchronisation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "autoapply/Util/Win7ProfileHelper.h"
#include "settings_World.h"
#include "sim/world/DataProtection.h"

namespace profilesynctest {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kDeleteAcmEvent = "Global\\VARNEL_ZCFGSVC7_DELETE_ACM_PROFILE";
// SYSTEM and Administrators full access, interactive users SYNCHRONIZE only.
constexpr const char* kWaitOnlySddl = "D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100000;;;AU)";
constexpr std::uint32_t kPolicyDeletionEventId = 0x80043C09u;
constexpr std::uint32_t kSessionChange = 14, kLogOn = 5, kLogOff = 6;

// Record offsets, as the profile manager lays the record out.
namespace off {
constexpr std::size_t kAuthentication = 152, kEncryption = 160, kWepIndex = 164, kType = 200, k8021x = 216,
                      kEapType = 220, kCredText1 = 224, kCredText2 = 284, kCredText3 = 588, kSelector = 652,
                      kKeyArea1 = 656, kKeyArea2 = 956, kBlobLength = 1864, kBlob = 1866, kPac = 2314,
                      kPacLength = 2332, kFlags = 2640, kWepForm = 2852, kWepHex1 = 2856, kWepKey1 = 2964,
                      kCredBytes = 3298, kWepHexLength1 = 3344;
}  // namespace off

inline Bytes Word(std::uint32_t v) {
  return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
               static_cast<std::uint8_t>(v >> 24)};
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::uint32_t WordAt(const Bytes& r, std::size_t at) {
  return r.size() >= at + 4
             ? r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) | (static_cast<std::uint32_t>(r[at + 3]) << 24)
             : 0;
}
inline std::string TextAt(const Bytes& r, std::size_t at, std::size_t size) {
  std::string s;
  for (std::size_t i = at; i < at + size && i < r.size() && r[i] != 0; ++i) s += static_cast<char>(r[i]);
  return s;
}
inline bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class ProfileSyncTest : public settingstest::SettingsTest {
 protected:
  static Bytes Marker() { return Bytes(zoro::kSuiteMarker.begin(), zoro::kSuiteMarker.end()); }

  static sim::WifiProfile Named(const std::string& name, std::uint32_t type = sim::kProfileUser) {
    return Profile(name, 1, 0, type);
  }
  // A pre-shared-key profile whose key the native store keeps sealed for the service.
  static sim::WifiProfile Psk(const std::string& name, const std::string& key, std::uint32_t selector = 0,
                              const std::string& sealedFor = "") {
    sim::WifiProfile p = Profile(name, 6);
    const Bytes blob = sim::DataProtection::Protect(Text(key), sealedFor);
    p.raw = {{off::kSelector, Word(selector)},
             {off::kFlags, Word(0x02)},
             {off::kBlobLength, Bytes{static_cast<std::uint8_t>(blob.size())}},
             {off::kBlob, blob}};
    return p;
  }
  // A WEP profile with its key sealed; form 1 has 64-byte slots, any other hexadecimal text.
  static sim::WifiProfile Wep(const std::string& name, const Bytes& key, std::uint16_t index, std::uint32_t form) {
    sim::WifiProfile p = Profile(name, 1);
    p.encryption = 2;
    const Bytes blob = sim::DataProtection::Protect(key);
    p.raw = {{off::kWepIndex, Bytes{static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8)}},
             {off::kWepForm, Word(form)},
             {off::kFlags, Word(0x02)},
             {off::kBlobLength, Bytes{static_cast<std::uint8_t>(blob.size())}},
             {off::kBlob, blob}};
    return p;
  }

  // custom: the native profile's custom user data (none: the store keeps none for it).
  static void PutNative(const sim::WifiProfile& p, std::optional<Bytes> custom = std::nullopt) {
    Wifi().WithStore(sim::ProfileStoreId::Native, [&](sim::WifiProfileStore& s) {
      s.Put(p);
      if (auto* stored = s.Find(p.name, p.profileType)) stored->customUserData = custom;
    });
  }
  static void PutSuite(const sim::WifiProfile& p) { Wifi().PutProfile(sim::ProfileStoreId::Suite, p); }

  static std::vector<std::string> Names(sim::ProfileStoreId store) {
    std::vector<std::string> out;
    Wifi().WithStore(store, [&](const sim::WifiProfileStore& s) {
      for (const auto* stored : s.All()) out.push_back(stored->name + ":" + std::to_string(stored->type));
    });
    return out;
  }
  static std::vector<std::string> NativeNames() { return Names(sim::ProfileStoreId::Native); }
  static std::vector<std::string> SuiteNames() { return Names(sim::ProfileStoreId::Suite); }
  static Bytes SuiteRecord(const std::string& name) {
    return Wifi().ProfileRecord(sim::ProfileStoreId::Suite, name).value_or(Bytes{});
  }

  // Starts the module in Solvane 7 mode and lets its start-up passes end.
  void Start() {
    ASSERT_EQ(Run(), 1);
    World().RunFor(5000);
  }
  // A session log-on while connected with the profile current: the synchronisation for it.
  void LogOnWithCurrent(const std::string& current) {
    sim::WifiProfile p = Profile(current);
    Connect(p);
    ve7.SCMHandler(kSessionChange, kLogOn);
    World().RunUntilIdle();
  }

  // The calls of one function, as "name@store/identity".
  static std::vector<std::string> CallSites(const std::string& function) {
    std::vector<std::string> out;
    for (const sim::Call& c : Calls(function)) out.push_back(c.Arg("name") + "@" + c.Arg("store") + "/" + c.identity);
    return out;
  }
  // The deletes, as "name,storeArg@store/identity".
  static std::vector<std::string> Deletes() {
    std::vector<std::string> out;
    for (const sim::Call& c : Calls("WifiCmdDeleteProfile"))
      out.push_back(c.Arg("name") + "," + c.Arg("storeArg") + "@" + c.Arg("store") + "/" + c.identity);
    return out;
  }
};

}  // namespace profilesynctest
