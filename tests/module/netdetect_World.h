// A module on a world with the home network and its suite profiles, and the steps the
// NetDetect tests take through it: connect, send a service control, raise a vendor event,
// count how often the adapter was programmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "HomeNetwork.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace netdetecttest {

constexpr const char* kHistory = "HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory";
constexpr const char* kDriverContent = "HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetectDriverContent";
constexpr std::uint32_t kSessionChange = 14, kLogon = 5;
constexpr std::int32_t kBind = 0x103;

class NetDetectWorldTest : public testsupport::ModuleTest {
 protected:
  static sim::Wireless& Wifi() { return sim::W().Wifi(); }
  static sim::Registry& Reg() { return sim::W().Reg(); }
  static void ConnectHome() { ASSERT_TRUE(Wifi().SetConnected(1, moduletest::Profile("Home").Record())); }
  void Control(std::uint32_t control, std::uint32_t eventType) {
    ve7.SCMHandler(control, eventType);
    World().RunUntilIdle();
  }
  static void Raise(std::int32_t id) {
    Wifi().RaiseEvent(id);
    sim::W().RunUntilIdle();
  }
  static std::size_t Programmed() { return Wifi().ICProfileListCalls().size(); }
};

}  // namespace netdetecttest
