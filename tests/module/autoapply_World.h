// A world for the automatic-connection tests: profiles in the suite database, networks in
// range, the vendor service's answers to an apply, and the passes of the auto-apply worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace autoapplytest {

constexpr const char* kLinkUpEvent = "Local\\ZCFGSVC7_LINKUP_APPLY_EVENT";
constexpr const char* kProfileFailEvent = "Local\\ZCFGSVC7_PROFILE_FAIL_APPLY_EVENT";
constexpr const char* kAbortEvent = "Local\\ZCFGSVC7_ABORT_APPLY_EVENT";
constexpr const char* kStopEvent = "Local\\ZCFGSVC7_STOP_AUTO_APPLY_THREAD_EVENT";
constexpr const char* kProfileDbEvent = "Local\\ZCFGSVC7_AUTO_APPLY_PROFILE_DB_EVENT";

// The first pass runs 2000 ms after start-up, then one every 60000 ms.
constexpr sim::Ms kFirstPassMs = 2000;
constexpr sim::Ms kPassPeriodMs = 60000;

// An open network's profile of the given type.
sim::WifiProfile Profile(const std::string& name, const std::string& ssid, std::uint32_t type = sim::kProfileUser);
// An open access point; the last byte of its BSSID tells access points of one SSID apart.
sim::WifiNetwork Network(const std::string& ssid, std::uint8_t lastBssidByte = 1);

sim::FaultSpec Delay(sim::Ms ms);
sim::FaultSpec FailWith(std::uint32_t error, sim::FaultSpec::When when = sim::FaultSpec::When::Always,
                        std::uint32_t n = 1);

class AutoApplyTest : public testsupport::ModuleTest {
 protected:
  static sim::Wireless& Wifi() { return sim::W().Wifi(); }

  static void AddProfile(const sim::WifiProfile& profile);
  static void AddNetwork(const sim::WifiNetwork& network);
  // The profile the vendor service applied last, as WifiGetLastAppliedProfile gives it.
  static void SetLastApplied(const sim::WifiProfile& profile);
  static void Answer(const std::string& profileName, sim::ApplyOutcome outcome, sim::Ms delayMs = 300);
  static void AnswerAll(sim::ApplyOutcome outcome, sim::Ms delayMs = 300);
  static void SetAdapter(const std::function<void(sim::WifiAdapter&)>& change);
  // Home (the last applied profile), Cafe and Bar, each with its network in range.
  static void HomeAndCafe();

  // Starts the module and lets time run to the end of the first pass (its 1031 signal).
  void RunFirstPass();
  // Lets time run until n passes have ended since start-up; false when limitMs passed first.
  bool RunUntilPassesEnded(std::size_t n, sim::Ms limitMs = 3 * kPassPeriodMs);

  static std::size_t PassSignals(std::uint32_t code);  // WifiNotifyAutoApply calls with that code
  static std::vector<std::string> AppliedNames();      // WiFiCmdApplyProfile requests, in order
  static std::vector<std::string> LastProfilesSet();   // WifiSetLastProfile records, by name
  // The SSIDs of each active-scan request.
  static std::vector<std::vector<std::string>> ActiveScans();
  // World time of the first trace line with this text (or of the first call of a function).
  static sim::Ms TimeOfTrace(const std::string& text);
  static sim::Ms TimeOfCall(const std::string& function, std::size_t nth = 0);
  static std::size_t CountTrace(const std::string& text);
};

}  // namespace autoapplytest
