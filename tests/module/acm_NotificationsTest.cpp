// Native WLAN notifications through the running module: start-up opens the client and
// registers, the native service's thread delivers, shut-down revokes and closes; with the
// native service down the module runs on without notifications and a stop cuts the start-up
// retries short.
#include <cstddef>
#include <string>
#include <vector>

#include "HomeNetwork.h"
#include "platform/NativeWlan.h"
#include "sim/world/NativeWlanService.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace {

constexpr const char* kGuiConfiguration = "HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration";
constexpr const char* kHistory = "HKCU\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory";

class NotificationsModuleTest : public testsupport::ModuleTest {
 protected:
  void SetUpWorld() override {
    ModuleTest::SetUpWorld();
    moduletest::AddHomeNetwork(1, 6);
    const sim::WifiProfile p = moduletest::Profile("Home");
    World().Wifi().PutProfile(sim::ProfileStoreId::Suite, p);
    World().Wifi().PutProfile(sim::ProfileStoreId::Native, p);
  }
  static void Notify(std::uint32_t source, std::uint32_t code, std::vector<std::uint8_t> data = {}) {
    sim::NativeNotification n;
    n.source = source;
    n.code = code;
    n.guid = sim::NativeWlanService::DefaultGuid();
    n.data = std::move(data);
    sim::NativeWlan().Notify(n);
    sim::W().RunUntilIdle();
  }
  static void NativeServiceDown() {
    World().InjectFault("WlanOpenHandle", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 1062});
  }
  static std::size_t Count(const std::string& text) { return TracesWithText(text).size(); }
};

TEST_F(NotificationsModuleTest, StartUpRegistersAndTheNativeThreadDeliversUntilShutDown) {
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(sim::NativeWlan().Registrations(), 1u);
  EXPECT_TRUE(
      TracesInOrder({"ND: UpdateConnectionHistoryInMiddlewareForCurrentLogonUser", "ND: ClearDriverContentCache",
                     "-->> CDriver::UpdateProfilesInDriver()", "Success WlanRegisterNotification"}));

  ASSERT_TRUE(World().Wifi().SetConnected(1, moduletest::Profile("Home").Record()));
  // The native service reports the connection by itself.
  World().RunUntilIdle();
  const auto connected = TracesWithText("Currently connected to  CurrentProfile Home");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_NE(connected[0].tid, MainThreadId()) << "handled on the native service's thread";
  EXPECT_EQ(World().Reg().SubKeys(kHistory, "alice"), (std::vector<std::string>{"NDP0"}));
  EXPECT_EQ(World().Wifi().ICProfileListCalls().size(), 1u);
  std::vector<std::string> events;
  for (const auto& e : TraceEvents()) {
    if (e.type == 65) events.push_back(e.text);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"Link up Wireless Profile: Home", "Authenticating Wireless Profile: Home",
                                              "Connected Wireless Profile: Home"}));

  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(sim::NativeWlan().Registrations(), 0u);
  EXPECT_EQ(sim::NativeWlan().OpenHandles(), 0u);
  EXPECT_EQ(Count("Success CloseMsAcmHandle"), 1u);
  // Nothing reaches the module after the revocation.
  Notify(0x8, 12);
  EXPECT_EQ(Count("Received ACM notification 12"), 0u);
}

TEST_F(NotificationsModuleTest, NativeServiceDownAtStartUpInEitherModeRunsOnWithoutNotifications) {
  for (const std::uint32_t featureSet : {0x02000000u, 0u}) {
    SCOPED_TRACE(featureSet != 0 ? "Solvane 7 mode" : "outside Solvane 7 mode");
    if (Loaded()) {
      Stop();
      UnloadModule();
      World().Reset();
      World().AttachDriver("test");
      SetUpWorld();
    }
    ASSERT_TRUE(World().Reg().SetDword(kGuiConfiguration, "FeatureSet1", featureSet));
    NativeServiceDown();
    LoadModule();
    const auto start = World().Now();
    EXPECT_EQ(ve7.Run(), 1) << "the open retries do not hold the host's start";
    EXPECT_LT(World().Now() - start, 1000u);
    World().RunFor(20000);
    const auto failedOpen = TracesWithText("Failed OpenMsAcmHandle");
    ASSERT_EQ(failedOpen.size(), 50u);
    EXPECT_EQ(failedOpen[0].level, 55u);
    // With no client the registration cannot pass: tried once, not retried.
    const auto failedRegistration = TracesWithText("Failed WlanRegisterNotification");
    ASSERT_EQ(failedRegistration.size(), 1u);
    EXPECT_EQ(failedRegistration[0].level, 54u);
    EXPECT_TRUE(TraceAbsent("ND: ClearDriverContentCache")) << "no NetDetect start-up without a client";
    EXPECT_EQ(sim::NativeWlan().Registrations(), 0u);
    // The module runs on: the main thread's loop still answers.
    EXPECT_TRUE(Post(0x404));
    EXPECT_EQ(Count("WM_CERT_EXPIRY_MSG - exit"), 1u);
    EXPECT_EQ(Stop(), 1);
  }
}

TEST_F(NotificationsModuleTest, AStopDuringTheStartUpRetriesEndsThemAndShutsDownInOrder) {
  NativeServiceDown();
  LoadModule();
  EXPECT_EQ(ve7.Run(), 1);
  World().RunFor(5000);  // into the open retries
  const auto stopAt = World().Now();
  EXPECT_EQ(ve7.Stop(), 1) << "the main thread ended by itself";
  EXPECT_LT(World().Now() - stopAt, 5000u);
  World().RunUntilIdle();
  EXPECT_LT(Count("Failed OpenMsAcmHandle"), 50u);
  // One attempt at start-up and one revocation at shut-down, neither retried after the stop.
  EXPECT_EQ(Count("Failed WlanRegisterNotification"), 2u);
  EXPECT_TRUE(
      TracesInOrder({"Failed OpenMsAcmHandle", "Failed WlanRegisterNotification", "Failed WlanRegisterNotification"}));
  int terminations = 0;
  for (const sim::JournalEntry& e : World().Journal()) {
    if (e.kind == "thread" && e.text.rfind("terminate ", 0) == 0) ++terminations;
  }
  EXPECT_EQ(terminations, 0);
  EXPECT_EQ(Count("Success CloseMsAcmHandle") + Count("Failed CloseMsAcmHandle"), 0u) << "no handle to close";
  EXPECT_EQ(sim::NativeWlan().Registrations(), 0u);

  // The next start is not cut short by the earlier stop.
  World().ClearFaults();
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(sim::NativeWlan().Registrations(), 1u);
}

}  // namespace
