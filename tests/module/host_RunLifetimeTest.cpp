// What outlives a run of the host: a call of the timeline still inside the module when the
// run ends (the host gave up waiting for it after VE7Stop) returns later into what it shares
// with the run, never into the run that is gone.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "ScenarioParser.h"
#include "ScenarioRun.h"
#include "sim/world/World.h"

namespace {

// The apply of a connect request answers 200 s late, long after the run has ended.
constexpr const char* kOutlivingCall = R"(name: a call that outlives the run
world:
  networks:
    - {ssid: HomeNet, bssid: "00:1A:2B:00:00:07", security: wpa2-personal}
  database:
    profiles:
      - {name: Home, ssid: HomeNet, security: wpa2-personal}
  faults:
    - {call: WiFiCmdApplyProfile, fail: false, delay: 200s, thread: host-call}
timeline:
  - {at: 9s, export: VE7ConnectToProfile, args: [Home, 1]}
duration: 10s
)";

[[noreturn]] void RunThenLetTimeGoOn() {
  std::FILE* quiet = std::fopen("/dev/null", "w");
  zsim::RunOptions options;
  options.libDir = SV7_LIB_DIR;
  options.timeline.print = false;
  options.timeline.out = quiet;
  const int code = zsim::RunScenario(zsim::ParseScenario(kOutlivingCall, "outliving.yaml"), options);
  std::atomic<bool> returned{false};
  sim::W().SetJournalObserver([&returned](const sim::JournalEntry& e) {
    if (e.kind == "export-return" && e.text.rfind("VE7ConnectToProfile returned", 0) == 0) returned = true;
  });
  sim::W().RunFor(300000);  // the late answer comes; the export returns
  std::_Exit(code == 0 && returned ? 0 : 3);
}

}  // namespace

TEST(HostRun, ATimelineCallThatReturnsAfterTheRunHasEndedLeavesTheRunAlone) {
  // In a process of its own: the module stays loaded after such a run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunThenLetTimeGoOn(), ::testing::ExitedWithCode(0), "");
}
