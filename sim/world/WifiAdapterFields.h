// An adapter's fields by the names scenario files give them ("state", "radio", "word-116", ...),
// shared by the world's builder and the Windows runner's model. An unknown name changes nothing:
// the scenario parser has refused it already.
#pragma once

#include <cstdint>
#include <string>

#include "sim/world/Wireless.h"

namespace sim {

inline void SetAdapterField(WifiAdapter& a, const std::string& name, std::uint32_t value) {
  if (name == "state")
    a.stateWord = value;
  else if (name == "adapter-on")
    a.adapterState = value;
  else if (name == "radio")
    a.radioState = a.radioStateEx = value;
  else if (name == "radio-ex")
    a.radioStateEx = value;
  else if (name == "asset-tracking")
    a.assetTrackingSupported = value != 0;
  else if (name == "association")
    a.associationStatus = value;
  else if (name == "kind-filter")
    a.readyFilter = value;
  else if (name == "mode")
    a.adapterMode = value;
  else if (name == "word-116")
    a.connection.word116 = value;
  else if (name == "word-120")
    a.connection.word120 = value;
}

}  // namespace sim
