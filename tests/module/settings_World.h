// A world for the tests of the administrator settings, the registry monitor, the vendor
// events, the operating modes and service control: numbered settings, the adapter's
// connection, the mode bit and the auto-apply timer as the world sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/world/NativeWlanService.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace settingstest {

constexpr const char* kGuiConfiguration = "HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration";
constexpr std::uint32_t kSolvane7Bit = 0x2000000;
constexpr const char* kConsoleUser = "alice";

constexpr const char* kSettingsUpdateEvent = "Global\\VARNEL_SETTINGS_UPDATE_EVENT";
constexpr const char* kShutdownEvent = "Global\\VARNEL_ZORO_THREAD_SHUTDOWN_EVENT";
constexpr const char* kXpRegMonEvent = "Global\\KESTO_XP_REG_MON_EVENT";
constexpr const char* kXpRegMonDoneEvent = "Global\\VARNEL_XP_REG_MON_DONE_EVENT";
constexpr const char* kAssetTrackingPromptEvent = "Global\\VARNEL_ASSET_TRACKING_PROMPT";
constexpr const char* kLinkUpEvent = "Local\\ZCFGSVC7_LINKUP_APPLY_EVENT";
constexpr const char* kProfileFailEvent = "Local\\ZCFGSVC7_PROFILE_FAIL_APPLY_EVENT";
constexpr const char* kAbortEvent = "Local\\ZCFGSVC7_ABORT_APPLY_EVENT";
constexpr const char* kProfileDbEvent = "Local\\ZCFGSVC7_AUTO_APPLY_PROFILE_DB_EVENT";

// SYSTEM and Administrators full access, interactive users SYNCHRONIZE and EVENT_MODIFY_STATE.
constexpr const char* kSharedSignalSddl = "D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100002;;;AU)";

constexpr std::uint32_t kQCEventId = 0x46FE1;

class SettingsTest : public testsupport::ModuleTest {
 protected:
  static sim::Wireless& Wifi() { return sim::W().Wifi(); }

  // The seven values the settings object keeps, all readable; the user setting as alice.
  static void SetAllSettings(std::uint32_t pfConnectivity, std::uint32_t sso, std::uint32_t setting210,
                             std::uint32_t eapDisabled, std::uint32_t certExpiry, std::uint32_t qc,
                             std::uint32_t autoConnect) {
    Wifi().SetSetting(209, pfConnectivity);
    Wifi().SetPolicy(416, sso);
    Wifi().SetSetting(210, setting210);
    Wifi().SetSetting(208, eapDisabled);
    Wifi().SetPolicy(480, certExpiry);
    Wifi().SetPolicy(447, qc);
    Wifi().SetUserSetting(kConsoleUser, 201, autoConnect);
  }

  static sim::WifiProfile Profile(const std::string& name, std::uint32_t authentication = 1, std::uint32_t dot1x = 0,
                                  std::uint32_t type = sim::kProfileUser) {
    sim::WifiProfile p;
    p.name = name;
    p.ssid = name + "-net";
    p.authentication = authentication;
    p.is8021x = dot1x;
    p.profileType = type;
    return p;
  }
  // The adapter is connected with this profile (connection status and current profile).
  // The native service keeps quiet from then on: these suites build the stores' states by hand
  // and drive the synchronisation, the policy check and the mode switches themselves; what
  // its own notifications start is shown by the notification tests.
  static void Connect(const sim::WifiProfile& profile) {
    sim::NativeWlan().SetAutomatic(false);
    ASSERT_TRUE(Wifi().SetConnected(1, profile.Record()));
  }

  static void SetFeatureSet1(std::uint32_t value) {
    ASSERT_TRUE(sim::W().Reg().SetDword(kGuiConfiguration, "FeatureSet1", value));
  }
  static std::optional<std::uint32_t> FeatureSet1() {
    return sim::W().Reg().GetDword(kGuiConfiguration, "FeatureSet1");
  }

  // The auto-apply timer: the first unnamed timer, created by the main thread's start-up.
  static sim::World::TimerState AutoApplyTimer() {
    const auto timers = sim::W().Timers();
    EXPECT_FALSE(timers.empty());
    return timers.empty() ? sim::World::TimerState{} : timers.front();
  }

  static std::size_t CountTrace(const std::string& text) { return TracesWithText(text).size(); }
  static std::size_t CountCalls(const std::string& function) { return Calls(function).size(); }
  static std::size_t CountOps(const std::string& name, const std::string& op) {
    std::size_t n = 0;
    for (const auto& e : EventOps(name)) n += e.op == op ? 1u : 0u;
    return n;
  }
  // The ids of the numbered dword settings and policies read, in order, as "S209" / "P416".
  static std::vector<std::string> SettingReads() {
    std::vector<std::string> reads;
    for (const sim::Call& c : Calls()) {
      if (c.function == "WifiGetSettingDword") reads.push_back("S" + c.Arg("id"));
      if (c.function == "WifiGetPolicyDword") reads.push_back("P" + c.Arg("id"));
    }
    return reads;
  }
  // The trace lines written after the n-th one.
  static std::vector<testsupport::TraceRecord> TracesAfter(std::size_t n) {
    auto all = Traces();
    return std::vector<testsupport::TraceRecord>(all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())),
                                                 all.end());
  }
  static std::vector<testsupport::TraceEventRecord> QCEvents() {
    std::vector<testsupport::TraceEventRecord> events;
    for (const auto& e : TraceEvents()) {
      if (e.eventId == kQCEventId) events.push_back(e);
    }
    return events;
  }
};

}  // namespace settingstest
