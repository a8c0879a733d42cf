// The network "Home" in range and profiles named as their SSID (authentication 6, encryption
// 7), as the native WLAN and NetDetect module tests set them up.
#pragma once

#include <cstdint>
#include <string>

#include "sim/world/Wireless.h"
#include "sim/world/World.h"

namespace moduletest {

inline sim::WifiProfile Profile(const std::string& name) {
  sim::WifiProfile p;
  p.name = name;
  p.ssid = name;
  p.authentication = 6;
  p.encryption = 7;
  return p;
}

// Home's access point on this band (1: 2.4 GHz, 2: 5 GHz) and channel.
inline void AddHomeNetwork(std::uint32_t band, std::uint32_t channel) {
  sim::WifiNetwork home;
  home.ssid = "Home";
  home.bssid = sim::Bssid{0, 1, 2, 3, 4, 5};
  home.band = band;
  home.channel = channel;
  sim::W().Wifi().AddNetwork(home);
}

}  // namespace moduletest
