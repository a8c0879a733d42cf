/*
 * Prepares the simulated wireless world for the auto-apply tests and reads back what the module
 * did in it. The setup helpers write profiles, networks, adapter state and apply answers into one
 * shared world; the run helpers then let world time advance until enough passes have signalled
 * their end. The query helpers work from the calls, applied profiles and trace lines recorded by
 * that moment, so they are meant to follow a run.
 */
#include "autoapply_World.h"

#include <algorithm>

namespace autoapplytest {

sim::WifiProfile Profile(const std::string& name, const std::string& ssid, std::uint32_t type) {
  sim::WifiProfile profile;
  profile.name = name;
  profile.ssid = ssid;
  profile.profileType = type;
  return profile;
}

sim::WifiNetwork Network(const std::string& ssid, std::uint8_t lastBssidByte) {
  sim::WifiNetwork network;
  network.ssid = ssid;
  // The first five bytes are fixed, so networks given the same last byte share a BSSID even when
  // their SSIDs differ.
  network.bssid = {0x00, 0x11, 0x22, 0xAA, 0xBB, lastBssidByte};
  return network;
}

sim::FaultSpec Delay(sim::Ms ms) {
  sim::FaultSpec spec;
  // Cleared so that the call is only delayed; FailWith leaves this field at its default.
  spec.fail = false;
  spec.delayMs = ms;
  return spec;
}

sim::FaultSpec FailWith(std::uint32_t error, sim::FaultSpec::When when, std::uint32_t n) {
  sim::FaultSpec spec;
  spec.when = when;
  spec.n = n;
  spec.error = error;
  return spec;
}

void AutoApplyTest::AddProfile(const sim::WifiProfile& profile) {
  Wifi().PutProfile(sim::ProfileStoreId::Suite, profile);
}

void AutoApplyTest::AddNetwork(const sim::WifiNetwork& network) { Wifi().AddNetwork(network); }

void AutoApplyTest::SetLastApplied(const sim::WifiProfile& profile) {
  // This changes the adapter alone. The profile also needs AddProfile to be in the suite database,
  // as HomeAndCafe does for Home.
  SetAdapter([&](sim::WifiAdapter& adapter) { adapter.lastApplied = profile.Record(); });
}

void AutoApplyTest::Answer(const std::string& profileName, sim::ApplyOutcome outcome, sim::Ms delayMs) {
  sim::ApplyBehaviour behaviour;
  behaviour.outcome = outcome;
  behaviour.delayMs = delayMs;
  Wifi().SetApplyBehaviour(profileName, behaviour);
}

void AutoApplyTest::AnswerAll(sim::ApplyOutcome outcome, sim::Ms delayMs) {
  sim::ApplyBehaviour behaviour;
  behaviour.outcome = outcome;
  behaviour.delayMs = delayMs;
  Wifi().SetDefaultApplyBehaviour(behaviour);
}

void AutoApplyTest::SetAdapter(const std::function<void(sim::WifiAdapter&)>& change) {
  // A failed ASSERT leaves only this helper; the calling test runs on unless it checks for fatal
  // failures.
  ASSERT_TRUE(Wifi().UpdateAdapter(1, change));
}

void AutoApplyTest::HomeAndCafe() {
  sim::WifiProfile home = Profile("Home", "HomeNet");
  AddProfile(home);
  AddProfile(Profile("Cafe", "CafeNet"));
  AddProfile(Profile("Bar", "BarNet"));
  AddNetwork(Network("HomeNet", 1));
  AddNetwork(Network("CafeNet", 2));
  AddNetwork(Network("BarNet", 3));
  SetLastApplied(home);
}

void AutoApplyTest::RunFirstPass() {
  ASSERT_EQ(Run(), 1);
  // The limit is 2000 + 20000 = 22000 ms, which ends well before the second pass is due.
  ASSERT_TRUE(RunUntilPassesEnded(1, kFirstPassMs + 20000)) << ::testing::PrintToString(Timeline());
}

namespace {
std::size_t CountPassSignals(const std::vector<sim::Call>& calls, std::uint32_t code) {
  std::size_t count = 0;
  for (const sim::Call& call : calls) {
    if (call.function == "WifiNotifyAutoApply" && call.Arg("code") == std::to_string(code)) ++count;
  }
  return count;
}
}  // namespace

bool AutoApplyTest::RunUntilPassesEnded(std::size_t n, sim::Ms limitMs) {
  // Checked whenever the world is idle: reads only the calls made since the last check.
  std::uint64_t cursor = 0;
  // Kept outside the predicate because each check adds only the new end signals to it.
  std::size_t ended = 0;
  return World().RunUntil(
      [&] {
        ended += CountPassSignals(World().CallsSince(&cursor), 1031);
        // Several passes may end between two checks, so the total can step past n.
        return ended >= n;
      },
      limitMs);
}

std::size_t AutoApplyTest::PassSignals(std::uint32_t code) { return CountPassSignals(World().Calls(), code); }

std::vector<std::string> AutoApplyTest::AppliedNames() {
  std::vector<std::string> names;
  for (const sim::AppliedProfile& applied : Wifi().Applied()) {
    if (!applied.byName) names.push_back(applied.name);
  }
  return names;
}

std::vector<std::string> AutoApplyTest::LastProfilesSet() {
  std::vector<std::string> names;
  for (const sim::Call& call : World().CallsTo("WifiSetLastProfile")) names.push_back(call.Arg("name"));
  return names;
}

std::vector<std::vector<std::string>> AutoApplyTest::ActiveScans() {
  std::vector<std::vector<std::string>> scans;
  for (const sim::Call& call : World().CallsTo("WifiGetActiveScanList")) {
    std::vector<std::string> ssids;
    const std::string list = call.Arg("ssids");
    std::size_t start = 0;
    while (start < list.size()) {
      std::size_t comma = list.find(',', start);
      // The last SSID has no comma after it: "a,b" yields "a", then "b" up to the end, and start =
      // 4 stops the loop.
      if (comma == std::string::npos) comma = list.size();
      ssids.push_back(list.substr(start, comma - start));
      start = comma + 1;
    }
    // A request without SSIDs still adds an empty list, which keeps indexes in step with the
    // requests.
    scans.push_back(ssids);
  }
  return scans;
}

sim::Ms AutoApplyTest::TimeOfTrace(const std::string& text) {
  for (const sim::TraceLine& line : Wifi().Traces().Lines()) {
    if (line.text == text) return line.worldMs;
  }
  // The failure is recorded without stopping the test, which goes on with time 0.
  ADD_FAILURE() << "no trace \"" << text << "\"";
  return 0;
}

sim::Ms AutoApplyTest::TimeOfCall(const std::string& function, std::size_t nth) {
  const auto calls = World().CallsTo(function);
  if (nth < calls.size()) return calls[nth].t;
  ADD_FAILURE() << "no call " << nth << " of " << function;
  return 0;
}

std::size_t AutoApplyTest::CountTrace(const std::string& text) {
  const auto texts = TraceTexts();
  return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

}  // namespace autoapplytest
