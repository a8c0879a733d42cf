// Every source of events at once, on a free-running world: the module's threads, the host's
// threads and the vendor service's run side by side on the real clock, so ThreadSanitizer
// (the tsan build) sees the module's own races. Bounded: each source stops after a few
// hundred actions or two seconds of real time, whichever comes first.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Kernel.h"
#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPowerEvent = 13, kSessionChange = 14;
constexpr std::uint32_t kSuspend = 4, kResumeAutomatic = 18, kLogon = 5, kLogoff = 6;
constexpr std::int32_t kLinkUp = 0x100, kLinkDown = 0x101, kBind = 0x103, kNetworkFound = 0x117;
constexpr int kActionsPerSource = 300;
constexpr auto kStormLength = std::chrono::seconds(2);

// A network-found indication for "Home" (SSID length, SSID, then zeros up to 48 bytes).
sim::wifirec::Bytes HomeIndication() {
  sim::wifirec::Bytes data(48, 0);
  const std::string ssid = "Home";
  data[0] = static_cast<std::uint8_t>(ssid.size());
  std::memcpy(data.data() + 4, ssid.data(), ssid.size());
  return data;
}

class FreeRunningStressTest : public testsupport::ModuleTest {
 protected:
  // Runs act(i) again and again on a host thread of its own until the storm ends.
  void Source(const std::string& name, std::function<void(int)> act) {
    ++m_running;
    World().SpawnThread("host-" + name, [this, act = std::move(act)] {
      for (int i = 0; i < kActionsPerSource && Clock::now() < m_end; ++i) {
        act(i);
        ++m_actions;
        plat::Sleep(static_cast<plat::DWORD>(1 + i % 3));
      }
      --m_running;
    });
  }
  void WaitForTheSources() {
    while (m_running.load() > 0) World().Sleep(20);
  }

  Clock::time_point m_end = Clock::now() + kStormLength;
  std::atomic<int> m_running{0};
  std::atomic<int> m_actions{0};
};

TEST_F(FreeRunningStressTest, EveryEventSourceAtOnceLeavesAModuleThatStillAnswersAndStops) {
  ASSERT_EQ(Run(), 1);
  World().SetFreeRunning();
  m_end = Clock::now() + kStormLength;

  Source("vendor", [](int i) {
    static constexpr std::int32_t kEvents[] = {kBind, kNetworkFound, kLinkUp};
    // A network-found report carries a whole indication, so that it is parsed and may start
    // the immediate connection beside everything else.
    sim::wifirec::Bytes data;
    if (kEvents[i % 3] == kNetworkFound) data = HomeIndication();
    sim::W().Wifi().RaiseEvent(kEvents[i % 3], std::move(data));
  });
  Source("link", [](int i) { sim::W().Wifi().RaiseEvent(i % 2 == 0 ? kLinkDown : kLinkUp); });
  Source("sessions", [this](int i) {
    const bool on = i % 2 == 0;
    if (on)
      World().Sess().LogOn("alice", 1);
    else
      World().Sess().LogOff(1);
    ve7.SCMHandler(kSessionChange, on ? kLogon : kLogoff);
  });
  Source("power", [this](int i) { ve7.SCMHandler(kPowerEvent, i % 2 == 0 ? kSuspend : kResumeAutomatic); });
  Source("modes", [this](int i) {
    if (i % 3 == 0)
      Post(0x405);
    else if (i % 3 == 1)
      ve7.SwitchToNonSolvane7Mode(1);
    else
      ve7.SwitchToSolvane7Mode(1);
  });
  Source("settings", [](int i) {
    sim::W().Wifi().SetUserSetting("alice", 201, static_cast<std::uint32_t>(i % 4));
    sim::W().SetNamedEvent("Global\\VARNEL_SETTINGS_UPDATE_EVENT");
  });
  for (const char* name : {"exports-a", "exports-b"}) {
    Source(name, [this](int i) {
      std::uint32_t status = 0;
      switch (i % 3) {
        case 0:
          ve7.ConnectToProfile("Home", 1, &status);
          break;
        case 1:
          ve7.DisconnectFromWLAN(&status);
          break;
        default:
          ve7.SetAutoApplyTimer(0, 1000);
          break;
      }
    });
  }
  WaitForTheSources();
  EXPECT_FALSE(TracesWithText("-->> CServiceModule::ProcessNetworkFoundMessage()").empty())
      << "network-found reports were handled";
  EXPECT_GE(m_actions.load(), 8 * 50) << "every source kept acting: nothing hung";

  // Still answering after the storm, and it stops.
  std::uint32_t status = 1;
  EXPECT_EQ(ve7.DisconnectFromWLAN(&status), 0);
  EXPECT_EQ(Stop(), 1);
}

}  // namespace
