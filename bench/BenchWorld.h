// The world both latency benchmarks run the module on: Solvane 7 mode, one profile "Home" in
// the suite database and its network in range, and the vendor service's answer to an apply.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "sim/world/World.h"

namespace bench {

inline void SeedHomeWorld(sim::ApplyOutcome outcome, sim::Ms answerDelayMs) {
  sim::World& w = sim::W();
  auto result = w.Reg().Import(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration]\n"
      "\"FeatureSet1\"=dword:02000000\n");
  if (!result.ok) {
    std::fprintf(stderr, "registry: %s\n", result.Message().c_str());
    std::exit(1);
  }
  sim::WifiProfile home;
  home.name = "Home";
  home.ssid = "HomeNet";
  w.Wifi().PutProfile(sim::ProfileStoreId::Suite, home);
  sim::WifiNetwork net;
  net.ssid = "HomeNet";
  net.bssid = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0x01};
  w.Wifi().AddNetwork(net);
  sim::ApplyBehaviour answer;
  answer.outcome = outcome;
  answer.delayMs = answerDelayMs;
  w.Wifi().SetDefaultApplyBehaviour(answer);
}

}  // namespace bench
