// Zozozuv Erivoru through the exports: suspend, resume, the adapter's network-found report
// and the immediate connection on its own worker, the pending timer, the re-arm.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "HomeNetwork.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace icindicationtest {
namespace {

// Holds one subkey for each listed network, starting at NDP0; the tests read it to see what the
// adapter was given.
constexpr const char* kDriverContent = "HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetectDriverContent";
constexpr const char* kICIPerf = "HKLM\\SOFTWARE\\Varnel\\Wireless\\ICIPerf";
// Each control code goes to SCMHandler with an event type: 14 with 5 is a log-on, 13 with 4 a
// suspend, the numbers Windows uses for service controls.
constexpr std::uint32_t kSessionChange = 14, kLogon = 5, kPowerEvent = 13, kSuspend = 4;
// These are raised as wireless events and do not pass through SCMHandler, so resume reaches the
// module by another way than suspend.
constexpr std::int32_t kNetworkFound = 0x117, kResume = 0x452, kUnbind = 0x104;
using ListCalls = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using moduletest::Profile;

class ICIndicationTest : public testsupport::ModuleTest {
 protected:
  void SetUpWorld() override {
    ModuleTest::SetUpWorld();
    moduletest::AddHomeNetwork(1, 6);
    // Both profiles are stored but only Home is ever connected, so Office is a known network that
    // is missing from the adapter's list.
    for (const char* name : {"Home", "Office"}) Wifi().PutProfile(sim::ProfileStoreId::Suite, Profile(name));
  }
  static sim::Wireless& Wifi() { return sim::W().Wifi(); }
  static sim::Registry& Reg() { return sim::W().Reg(); }
  void Control(std::uint32_t control, std::uint32_t eventType) {
    // Running until idle lets the work started by the control finish, so callers can check its
    // effects right away.
    ve7.SCMHandler(control, eventType);
    World().RunUntilIdle();
  }
  static void Raise(std::int32_t id, sim::wifirec::Bytes data = {}) {
    Wifi().RaiseEvent(id, std::move(data));
    sim::W().RunUntilIdle();
  }
  // Connected to Home, logged on: the adapter holds the list with Home.
  void StartWithHomeListed() {
    // The log-on builds the list from the current connection, so the connection comes first. A
    // failed ASSERT in here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(Wifi().SetConnected(1, Profile("Home").Record()));
    ASSERT_EQ(Run(), 1);
    Control(kSessionChange, kLogon);
    // In these pairs {1, 0} is the list being programmed and {1, 1} the adapter's scan being
    // stopped.
    ASSERT_EQ(Wifi().ICProfileListCalls(), (ListCalls{{1, 0}}));
    ASSERT_EQ(Reg().SubKeys(kDriverContent), (std::vector<std::string>{"NDP0"}));
  }
  void SuspendAndResume() {
    Control(kPowerEvent, kSuspend);
    // The connection is dropped between suspend and resume, so the adapter is idle when the
    // indication arrives.
    Wifi().SetDisconnected(1);
    Raise(kResume);
  }
  // The indication for a network as the adapter's list holds it (NDP0's values by default).
  static sim::wifirec::Bytes Indication(const std::string& ssid, std::uint32_t sequence = 7, std::size_t size = 48,
                                        std::uint32_t ssidLength = 0) {
    // The algorithms come from the listed entry, so an indication for another SSID differs from it
    // by name and length only. Without an NDP0 entry both fall back to 0.
    const std::string ndp0 = std::string(kDriverContent) + "\\NDP0";
    const std::uint32_t auth = Reg().GetDword(ndp0, "authAlgorithm").value_or(0);
    const std::uint32_t cipher = Reg().GetDword(ndp0, "cipherAlgorithm").value_or(0);
    // The buffer has at least 48 bytes so that the copies below stay inside it even for a
    // requested size of 47 or 0. Bytes past 48 keep the filler 0xEE, which the module has to
    // ignore.
    sim::wifirec::Bytes data(std::max<std::size_t>(size, 48), 0xEE);
    std::memset(data.data(), 0, 48);
    // A nonzero ssidLength replaces the true length without changing the name's bytes: 40 with
    // "Home" claims more than the 32 bytes the field has.
    const std::uint32_t length = ssidLength != 0 ? ssidLength : static_cast<std::uint32_t>(ssid.size());
    std::memcpy(data.data(), &length, 4);
    // The name's field runs from offset 4 to 35, the cipher follows at 36, authentication at 40
    // and the sequence number at 44, 48 bytes in all. A name longer than 32 bytes would run into
    // the cipher.
    std::memcpy(data.data() + 4, ssid.data(), ssid.size());
    std::memcpy(data.data() + 36, &cipher, 4);
    std::memcpy(data.data() + 40, &auth, 4);
    std::memcpy(data.data() + 44, &sequence, 4);
    // Cuts or keeps the record at the requested size only after all fields are written.
    data.resize(size);
    return data;
  }
  static std::vector<sim::AppliedProfile> ICApplies() {
    std::vector<sim::AppliedProfile> result;
    for (const auto& a : Wifi().Applied()) {
      // Immediate connections are told from other applied profiles by being applied by name.
      if (a.byName) result.push_back(a);
    }
    return result;
  }
  // The unnamed timers: the auto-apply timer first, then the pending timer of the monitor.
  static sim::World::TimerState AutoApplyTimer() { return World().Timers().at(0); }
  // Relies on the order in which start-up creates the unnamed timers; at() throws if there is no
  // second one.
  static sim::World::TimerState PendingTimer() { return World().Timers().at(1); }
  // The tick count at virtual time t.
  static std::string TickAt(sim::Ms t) {
    // TickCount() - Now() is the fixed offset between the two clocks. With a tick count of 5000 at
    // time 2000, time 1500 gives 4500. The cast keeps the low 32 bits.
    return std::to_string(static_cast<std::uint32_t>(World().TickCount() - World().Now() + t));
  }
};

TEST_F(ICIndicationTest, AfterResumeTheIndicatedNetworkIsJoinedAtOnceAndTheListIsRearmed) {
  StartWithHomeListed();
  SuspendAndResume();
  ASSERT_TRUE(PendingTimer().armed);
  EXPECT_EQ(PendingTimer().dueAt, World().Now() + 15000);
  EXPECT_EQ(PendingTimer().periodMs, 0u);
  EXPECT_FALSE(AutoApplyTimer().armed) << "resume waits for the indication instead";

  const sim::Ms at = World().Now();
  Raise(kNetworkFound, Indication("Home"));
  const auto applies = ICApplies();
  ASSERT_EQ(applies.size(), 1u);
  EXPECT_EQ(applies[0].name, "Home");
  EXPECT_EQ(applies[0].type, 1u);
  EXPECT_TRUE(TracesInOrder(
      {"ICP: VARNEL_WIFI_NETWORK_FOUND handler: " + TickAt(at), "-->> CServiceModule::ProcessNetworkFoundMessage()",
       "IC: GetWiFiProfileNameAndType: Home(1)", "IC: ProcessNetworkFoundMessage - Profile found - Home(1)"}));
  const auto connect = TracesWithText("-->> CServiceModule::StartICConnection()");
  ASSERT_EQ(connect.size(), 1u);
  EXPECT_NE(connect[0].tid, MainThreadId()) << "the connection runs on its own worker";
  EXPECT_TRUE(TracesInOrder({"IC: ApplyForICAndWait -- Profile Name - Home "}));
  // The adapter's scan is stopped, the list programmed again, automatic connection resumes.
  EXPECT_EQ(Wifi().ICProfileListCalls(), (ListCalls{{1, 0}, {1, 1}, {1, 0}}));
  EXPECT_FALSE(PendingTimer().armed);
  EXPECT_EQ(AutoApplyTimer().dueAt, at + 10000);
  EXPECT_EQ(AutoApplyTimer().periodMs, 60000u);

  // One indication per resume cycle.
  Raise(kNetworkFound, Indication("Home", 8));
  EXPECT_EQ(ICApplies().size(), 1u);
  EXPECT_EQ(TracesWithText("IC: ProcessNetworkFoundMessage - WiFi adapter already connecting or connected.").size(),
            1u);
  EXPECT_EQ(Wifi().ICProfileListCalls().size(), 5u) << "stop and rearm still run";
}

TEST_F(ICIndicationTest, AnIndicationBeforeAnySuspendIsRejectedButTheScanIsStoppedAndTheListRearmed) {
  StartWithHomeListed();
  Raise(kNetworkFound, Indication("Home"));
  EXPECT_TRUE(TracesInOrder({"IC: ProcessNetworkFoundMessage - WiFi adapter already connecting or connected.",
                             "<<-- CServiceModule::ProcessNetworkFoundMessage()"}));
  EXPECT_TRUE(ICApplies().empty());
  // The first call is from the log-on, the other two are the scan stop and the rearm, which run
  // although nothing was joined.
  EXPECT_EQ(Wifi().ICProfileListCalls(), (ListCalls{{1, 0}, {1, 1}, {1, 0}}));
}

struct DataCase {
  const char* what;
  std::size_t size;
  std::uint32_t ssidLength;  // 0: the SSID's own
  bool applied;
  // Must appear exactly once; it tells data rejected for its size from data that passed but
  // matched no listed network.
  const char* trace;
};

TEST_F(ICIndicationTest, IndicationDataIsCheckedBeforeUse) {
  // The limit is 48 bytes: 47 are refused, 60 are accepted with the rest ignored. A claimed SSID
  // length of 40 passes the size check and fails later, in the lookup, so its trace differs.
  const DataCase cases[] = {
      {"47 bytes", 47, 0, false, "IC: ProcessNetworkFoundMessage - Invalid Data"},
      {"60 bytes: the first 48 are used", 60, 0, true, "IC: ProcessNetworkFoundMessage - Profile found - Home(1)"},
      {"an SSID length past 32 matches nothing", 48, 40, false,
       "IC: CServiceModule::ProcessNetworkFoundMessage: GetWiFiProfileNameAndType failed"},
      {"no data", 0, 0, false, "IC: ProcessNetworkFoundMessage - Invalid Data"},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh world, since the call counts start from zero. The module is unloaded
    // before the world is reset, and the world is filled again before the module is loaded.
    UnloadModule();
    World().Reset();
    World().AttachDriver("test");
    SetUpWorld();
    LoadModule();
    StartWithHomeListed();
    SuspendAndResume();
    sim::wifirec::Bytes data = c.size == 0 ? sim::wifirec::Bytes{} : Indication("Home", 7, c.size, c.ssidLength);
    Raise(kNetworkFound, data);
    EXPECT_EQ(ICApplies().size(), c.applied ? 1u : 0u);
    EXPECT_EQ(TracesWithText(c.trace).size(), 1u);
    // One call from the log-on, then the scan stop and the rearm, which also follow data that was
    // refused.
    EXPECT_EQ(Wifi().ICProfileListCalls().size(), 3u);
    Stop();
  }
}

TEST_F(ICIndicationTest, AnUnlistedNetworkIsTracedWithTheWholeListAndNotJoined) {
  StartWithHomeListed();
  SuspendAndResume();
  Raise(kNetworkFound, Indication("Office"));
  EXPECT_TRUE(ICApplies().empty());
  const auto failed = TracesWithText(
      "IC: GetWiFiProfileNameAndType FAILED:Office(6) AuthAlgo:" +
      std::to_string(*Reg().GetDword(std::string(kDriverContent) + "\\NDP0", "authAlgorithm")) +
      " UnicastCipher:" + std::to_string(*Reg().GetDword(std::string(kDriverContent) + "\\NDP0", "cipherAlgorithm")));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, 55u);
  std::size_t printed = 0;
  for (const auto& line : Traces()) {
    if (line.text.rfind("IC: print_NetDetectProfile:Home(4)", 0) == 0) {
      ++printed;
      EXPECT_NE(line.text.find("--> Home(1)"), std::string::npos) << line.text;
    }
  }
  EXPECT_EQ(printed, 1u);
  EXPECT_TRUE(TracesInOrder({"IC: CServiceModule::ProcessNetworkFoundMessage: GetWiFiProfileNameAndType failed"}));
  // Diagnostics are off: "ICIPerf" keeps what the suspend reset.
  EXPECT_EQ(Reg().GetBinary(kICIPerf, "ICProfileName"), (std::vector<std::uint8_t>{0}));
}

TEST_F(ICIndicationTest, NoIndicationWithinThePendingTimeRearmsAndResumesAutomaticConnection) {
  StartWithHomeListed();
  SuspendAndResume();
  const sim::Ms due = PendingTimer().dueAt;
  // Runs exactly up to the due time, so the expiry and the rearm happen at that moment and the new
  // due time can be checked to the millisecond.
  World().RunFor(due - World().Now());
  EXPECT_EQ(PendingTimer().expiries, 1u);
  const auto fired = TracesWithText("ICP: IC_INDICATION_DUE_TIMER TRIGGERED: " + TickAt(due));
  ASSERT_EQ(fired.size(), 1u);
  // There is no {1, 1} here: no network was reported, so no scan is stopped before the list is
  // programmed again.
  EXPECT_EQ(Wifi().ICProfileListCalls(), (ListCalls{{1, 0}, {1, 0}}));
  EXPECT_EQ(AutoApplyTimer().dueAt, due + 10000);
  EXPECT_EQ(AutoApplyTimer().periodMs, 60000u);
}

TEST_F(ICIndicationTest, ASuspendWhileAnIndicationIsPendingRearmsFirst) {
  StartWithHomeListed();
  SuspendAndResume();
  const std::size_t before = Traces().size();
  Control(kPowerEvent, kSuspend);
  EXPECT_EQ(Wifi().ICProfileListCalls(), (ListCalls{{1, 0}, {1, 0}}));
  std::vector<std::string> after;
  // Only traces from after the second suspend are kept, since the first cycle left the same texts
  // earlier.
  for (std::size_t i = before; i < Traces().size(); ++i) after.push_back(Traces()[i].text);
  const auto rearm = std::find(after.begin(), after.end(), "ND: WriteNetDetectProfileListIntoDriver SUCCESS");
  const auto suspend = std::find(after.begin(), after.end(), "IC: Rcvd PBT_APMSUSPEND");
  // A missing rearm trace gives end(), which is not less than any iterator of the vector, so the
  // check fails in that case too.
  EXPECT_LT(rearm, suspend);
  // Pending again: the next resume arms the timer, not automatic connection.
  Raise(kResume);
  EXPECT_TRUE(PendingTimer().armed);
}

TEST_F(ICIndicationTest, UnbindEndsThePendingStateAndMakesTheAdapterIdle) {
  StartWithHomeListed();
  SuspendAndResume();
  Raise(kUnbind);
  EXPECT_FALSE(PendingTimer().armed);
  Raise(0x103);  // bind: no longer pending, automatic connection resumes
  EXPECT_EQ(AutoApplyTimer().periodMs, 60000u);

  // An indication joins Home: the adapter is busy connecting from then on...
  Raise(kNetworkFound, Indication("Home"));
  ASSERT_EQ(ICApplies().size(), 1u);
  // ...until it is unbound: the next indication after the bind is looked at again.
  Raise(kUnbind);
  Raise(0x103);
  Raise(kNetworkFound, Indication("Home", 8));
  EXPECT_TRUE(TraceAbsent("IC: ProcessNetworkFoundMessage - WiFi adapter already connecting or connected."));
  EXPECT_EQ(ICApplies().size(), 2u);
}

TEST_F(ICIndicationTest, WithTheFeatureDisabledResumeArmsAutomaticConnectionAtOnceAndNothingIsProgrammed) {
  Wifi().SetPolicy(447, 1);
  // These steps are written out because StartWithHomeListed() asserts that the list was
  // programmed, which does not happen with the feature disabled.
  ASSERT_TRUE(Wifi().SetConnected(1, Profile("Home").Record()));
  ASSERT_EQ(Run(), 1);
  Control(kSessionChange, kLogon);
  Control(kPowerEvent, kSuspend);
  Wifi().SetDisconnected(1);
  const sim::Ms at = World().Now();
  const std::uint64_t expiries = AutoApplyTimer().expiries;
  // The event is raised directly and not through Raise(), so that the run can end at the first
  // expiry. The clock must then still show the starting time.
  Wifi().RaiseEvent(kResume);
  World().RunUntil([&] { return AutoApplyTimer().expiries > expiries; }, 1);
  EXPECT_EQ(AutoApplyTimer().expiries, expiries + 1) << "due at once";
  EXPECT_EQ(World().Now(), at);
  EXPECT_FALSE(PendingTimer().armed);
  EXPECT_TRUE(TraceAbsent("ICP: SetQueryICIndicationPendingTimer:" + TickAt(at)));

  // The indication is still looked at (the adapter is idle), finds an empty list, and
  // neither the scan stop nor the rearm reach the adapter.
  Raise(kNetworkFound, Indication("Home"));
  EXPECT_TRUE(TracesInOrder({"IC: CServiceModule::ProcessNetworkFoundMessage: GetWiFiProfileNameAndType failed"}));
  EXPECT_TRUE(ICApplies().empty());
  // Covers the whole run: even the log-on programmed nothing.
  EXPECT_TRUE(Wifi().ICProfileListCalls().empty());
}

TEST_F(ICIndicationTest, APendingTimeTooLargeForTheTimerEndsThePendingStateAtOnce) {
  for (const std::uint32_t length : {0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    UnloadModule();
    World().Reset();
    World().AttachDriver("test");
    SetUpWorld();
    const std::string settings = "HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetect";
    ASSERT_TRUE(Reg().SetDword(settings, "dwOptions", 0));
    ASSERT_TRUE(Reg().SetDword(settings, "ICIPendingTimerLength", length));
    LoadModule();
    StartWithHomeListed();
    SuspendAndResume();
    const sim::Ms at = World().Now();
    World().RunFor(1000);
    const auto anomaly = TracesWithText("ICP: ICIPendingTimerLength " + std::to_string(length) +
                                        " out of range: the pending state ends at once");
    ASSERT_EQ(anomaly.size(), 1u);
    EXPECT_EQ(anomaly[0].level, 54u);
    EXPECT_EQ(TracesWithText("ICP: IC_INDICATION_DUE_TIMER TRIGGERED: " + TickAt(at)).size(), 1u);
    // The list is programmed again and automatic connection resumes as after any wait.
    EXPECT_EQ(Wifi().ICProfileListCalls(), (ListCalls{{1, 0}, {1, 0}}));
    EXPECT_EQ(AutoApplyTimer().dueAt, at + 10000);
    EXPECT_EQ(AutoApplyTimer().periodMs, 60000u);
    Stop();
  }
}

TEST_F(ICIndicationTest, AConnectionStillRunningOutlivesTheNextAcceptedIndication) {
  StartWithHomeListed();
  SuspendAndResume();
  // The first immediate connection's apply answers only after 30 s.
  World().InjectFault("WifiCmdApplyProfileIC", sim::FaultSpec{sim::FaultSpec::When::Once, 1, false, 0, 30000});
  Wifi().RaiseEvent(kNetworkFound, Indication("Home"));
  World().RunFor(1000);
  ASSERT_EQ(TracesWithText("-->> CServiceModule::StartICConnection()").size(), 1u);
  ASSERT_TRUE(TraceAbsent("<<-- CServiceModule::StartICConnection()")) << "still in its apply";

  // Another suspend cycle and its indication while the first worker is still inside its call.
  Control(kPowerEvent, kSuspend);
  Wifi().SetDisconnected(1);
  Raise(kResume);
  Raise(kNetworkFound, Indication("Home", 8));
  World().RunFor(60000);
  // Both workers ended through their own objects; each connected to the profile it was
  // started for.
  EXPECT_EQ(TracesWithText("<<-- CServiceModule::StartICConnection()").size(), 2u);
  const auto applies = ICApplies();
  ASSERT_EQ(applies.size(), 2u);
  for (const auto& a : applies) EXPECT_EQ(a.name, "Home");
  EXPECT_EQ(Stop(), 1);
}

}  // namespace
}  // namespace icindicationtest
