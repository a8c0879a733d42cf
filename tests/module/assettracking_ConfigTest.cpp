// The Asset Tracking configuration as the running module sends it: the adapter and machine
// checks, the user's permission (the prompt helper while it is unknown), the record with its
// networks and settings, the power configuration tool between the two records, and the
// guards on what is started.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Firmware.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/Smbios.h"
#include "sim/world/WifiProfiles.h"
#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"

namespace {

// Signalling this event makes the running module carry out the configuration. Trigger() sets it,
// and so does the simulated helper in the last test, once it has stored the user's answer.
constexpr const char* kPromptEvent = "Global\\VARNEL_ASSET_TRACKING_PROMPT";
// Holds the value "Allowed", the user's choice. The tests pin three outcomes: a missing key or
// missing value is an unknown choice and starts the helper, 1 is consent, and 0 or 2 is a refusal.
constexpr const char* kAssetTrackingKey = "HKLM\\SOFTWARE\\VARNEL\\Wireless\\AssetTracking";
constexpr const char* kSuiteKey = "HKLM\\Software\\Varnel\\Wireless";
constexpr const char* kBinDir = "C:\\Program Files\\Varnel\\Wireless";
constexpr const char* kDescription = "Varnel Wireless-N 7260";
constexpr std::uint32_t kEventId = 0x46BFC;
// Raising this event also runs the configuration, without the prompt event. It makes the module
// read the adapter's record again, which matters after a test has changed the description.
constexpr std::int32_t kBind = 0x103;

// Reads a little-endian word, so the bytes 68 01 00 00 give 0x168 = 360. The last byte is cast
// before the shift because it would otherwise be promoted to a signed int, where a value from 0x80
// up reaches the sign bit. Nothing checks the range: at + 3 must lie inside the record.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Fixture whose world passes the enable, adapter and machine checks and leaves only the user's
// choice open, so a test that changes nothing ends at the prompt. A test calls Run(), then
// Trigger(), and reads the result through Records(), AstkEvents() and LevelOf(), which count from
// the last Mark(). LaunchesOf() counts from the start of the test.
class AssetTrackingTest : public testsupport::ModuleTest {
 protected:
  void SetUpWorld() override {
    ModuleTest::SetUpWorld();
    Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) {
      a.assetTrackingSupported = true;
      a.description = kDescription;
    });
    // The Tarl structure stands second, behind a plain one, so the table does not begin with the
    // structure that marks the machine.
    Sess().SetFirmwareTable(plat::RSMB, sim::RawSmbiosTable({sim::PlainStructure(), sim::TarlStructure({})}));
    // The enable setting. With the value 1 the module goes on to the user's choice; the first test
    // changes it and gets one disabled record.
    Wifi().SetSettingString(629, "1");
    Reg().SetString(kSuiteKey, "SolvaneBinDir", kBinDir);
    sim::ProgramBehaviour powercfg;
    // This run time is what the test of the allowed case later measures as the gap between the two
    // records.
    powercfg.runsForMs = 500;
    Sess().SetProgram("Powercfg.exe", powercfg);
    // 32 characters is the longest SSID there can be. It fills the record's SSID field to the last
    // byte, so its length can only come from the length word in front of it.
    AddPolicyProfile(std::string(32, 'S'), 6, 7);
  }
  static sim::Wireless& Wifi() { return sim::W().Wifi(); }
  static sim::Registry& Reg() { return sim::W().Reg(); }
  static sim::Sessions& Sess() { return sim::W().Sess(); }
  // The registry monitor runs the configuration when the prompt event is signalled; the
  // power configuration tool may take up to 10 s.
  void Trigger() {
    // A failed ASSERT leaves only this function, not the calling test, which would go on with a
    // configuration that never ran. The tests call Run() before the first Trigger().
    ASSERT_TRUE(World().SetNamedEvent(kPromptEvent));
    // 15 s of simulated time outlasts the 10 s limit on the tool, so the second record has been
    // sent when this returns, even if the tool hangs.
    World().RunFor(15000);
  }
  // What follows counts from here on.
  void Mark() {
    // Only records, traces and trace events get a new starting point. Process launches and
    // recorded calls do not, so tests that call Mark() and also count launches have to expect the
    // total since the start of the test.
    m_records = Wifi().AssetTrackConfigs().size();
    m_traces = Traces().size();
    m_events = TraceEvents().size();
  }
  std::vector<std::vector<std::uint8_t>> Records() const {
    std::vector<std::vector<std::uint8_t>> out;
    const auto all = Wifi().AssetTrackConfigs();
    // Of each stored pair only the second part, the raw bytes of the record, is kept for the
    // comparisons by offset.
    for (std::size_t i = m_records; i < all.size(); ++i) out.push_back(all[i].second);
    return out;
  }
  std::vector<std::string> AstkEvents() const {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The type is an expectation and not a filter: an ASTK event of another type is still
    // returned, but fails the test.
    std::vector<std::string> out;
    const auto all = TraceEvents();
    for (std::size_t i = m_events; i < all.size(); ++i)
      if (const auto& e = all[i]; e.eventId == kEventId && e.text.rfind("ASTK: ", 0) == 0) {
        EXPECT_EQ(e.type, 64u);
        out.push_back(e.text);
      }
    return out;
  }
  static std::vector<sim::ProcessLaunch> LaunchesOf(const std::string& image) {
    // Counts over the whole test, whatever Mark() did. Callers that trigger several times compare
    // with a running total.
    std::vector<sim::ProcessLaunch> out;
    for (const auto& l : Sess().Launches())
      if (l.image == image) out.push_back(l);
    return out;
  }
  // Gives the level of the first trace since Mark() whose text is exactly equal, or 0 if there is
  // none. Tests therefore use 0 to state that a line was not traced; a changed character in the
  // text has the same effect as a missing trace.
  std::uint32_t LevelOf(const std::string& text) const {
    const auto all = Traces();
    for (std::size_t i = m_traces; i < all.size(); ++i)
      if (all[i].text == text) return all[i].level;
    return 0;
  }
  static void AddPolicyProfile(const std::string& ssid, std::uint32_t auth, std::uint32_t enc) {
    sim::WifiProfile p;
    // The name is built from the SSID so that a test can delete the profile again without keeping
    // the object.
    p.name = "GP " + ssid;
    p.ssid = ssid;
    p.authentication = auth;
    p.encryption = enc;
    // Type 16 is the group-policy kind. The record's network list is filled from profiles of this
    // kind.
    p.profileType = 16;
    Wifi().PutProfile(sim::ProfileStoreId::Suite, p);
  }

 private:
  std::size_t m_records = 0, m_traces = 0, m_events = 0;
};

// The user's choice is unknown here too, yet neither the prompt trace nor a launch appears: the
// enable setting decides before the permission is looked at. The bind event alone starts the
// configuration.
TEST_F(AssetTrackingTest, EnableSettingAbsentSendsOneDisabledRecordWithoutAsking) {
  Wifi().SetSettingString(629, "");
  World().Reg().DeleteValue("HKLM\\Software\\Varnel\\Wireless", "SolvaneBinDir");
  ASSERT_EQ(Run(), 1);
  Wifi().RaiseEvent(kBind);
  World().RunFor(15000);
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(U32(records[0], 0), 0u);
  EXPECT_EQ(AstkEvents(), std::vector<std::string>{"ASTK: Asset Tracking Disabled!"});
  EXPECT_TRUE(Sess().Launches().empty());
  EXPECT_TRUE(TraceAbsent("ASTK: OpenKey AssetTracking FAILED =>Prompt for user's choice"));
  // The size follows from the layout: the last word stands at offset 268 and takes 4 bytes, which
  // makes 272.
  EXPECT_EQ(LevelOf("ASTK: WifiSetAssetTrackConfig() OK size = 272"), 53u);
}

// While the choice is unknown not even a disabled record may go out. The module only starts the
// helper and leaves the adapter as it is until the answer arrives with the next event.
TEST_F(AssetTrackingTest, UnknownChoiceStartsTheHelperInTheUsersSessionAndSendsNothing) {
  ASSERT_EQ(Run(), 1);
  Trigger();
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(AstkEvents().empty());
  EXPECT_EQ(LevelOf("ASTK: OpenKey AssetTracking FAILED =>Prompt for user's choice"), 54u);
  const auto helper = LaunchesOf("ostrel.exe");
  ASSERT_EQ(helper.size(), 1u);
  EXPECT_TRUE(helper[0].asUser);
  EXPECT_EQ(helper[0].application, std::string(kBinDir) + "\\ostrel.exe");
  EXPECT_EQ(helper[0].commandLine, "/CMD:43");
  EXPECT_EQ(helper[0].user, Sess().ConsoleUser());
  EXPECT_EQ(helper[0].session, Sess().ConsoleSessionId());
  // Mended: no handle of the service, the user's desktop and the user's own environment.
  EXPECT_FALSE(helper[0].inheritHandles);
  EXPECT_EQ(helper[0].desktop, "winsta0\\default");
  EXPECT_EQ(helper[0].environment, Sess().ConsoleUser());
  EXPECT_EQ(helper[0].creationFlags, plat::NORMAL_PRIORITY_CLASS | plat::CREATE_UNICODE_ENVIRONMENT);
  // Every environment block obtained for the launch has been released again; a service that kept
  // them would lose memory with each prompt.
  EXPECT_EQ(Sess().OutstandingEnvironments(), 0u);
  EXPECT_TRUE(TracesInOrder({"ASTK: the value of the getFilelocation is:(in next line) ", kBinDir,
                             "ASTK: DuplicateTokenEx - Success", "ASTK: user prompt dialog launch successfull."}));

  // The key without the value: still unknown.
  Reg().CreateKey(kAssetTrackingKey);
  Trigger();
  EXPECT_EQ(LevelOf("ASTK: read Allowed FAILED"), 55u);
  // The total since the start, as there was no Mark(): each event that finds the choice still
  // unknown starts the helper once more.
  EXPECT_EQ(LaunchesOf("ostrel.exe").size(), 2u);
  EXPECT_TRUE(Records().empty());
}

TEST_F(AssetTrackingTest, RefusalSendsOneDisabledRecord) {
  ASSERT_EQ(Run(), 1);
  // The value 2 shows that consent is not simply "not zero"; it is refused just as 0 is.
  for (std::uint32_t allowed : {0u, 2u}) {
    SCOPED_TRACE(allowed);
    Reg().SetDword(kAssetTrackingKey, "Allowed", allowed);
    Mark();
    Trigger();
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(U32(records[0], 0), 0u);
    EXPECT_EQ(LevelOf("ASTK: User does not allow Asset Tracking"), 55u);
    EXPECT_TRUE(Sess().Launches().empty());
  }
  EXPECT_TRUE(AstkEvents().empty());
}

TEST_F(AssetTrackingTest, AllowedSendsDisabledThenEnabledWithThePowerToolBetween) {
  Reg().SetDword(kAssetTrackingKey, "Allowed", 1);
  Wifi().SetSettingString(630, "7");
  Wifi().SetSettingString(631, "90");
  const std::string ssid32(32, 'S');  // the world's first group-policy profile
  // With the profile from SetUpWorld() this makes seven group-policy profiles, two more than the
  // record has room for.
  for (int i = 1; i < 7; ++i) AddPolicyProfile("Net" + std::to_string(i), 1, 1);
  ASSERT_EQ(Run(), 1);
  Trigger();

  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(U32(records[0], 0), 0u);
  EXPECT_EQ(U32(records[1], 0), 1u);
  // Apart from the flag, both are the same record.
  EXPECT_TRUE(std::equal(records[0].begin() + 4, records[0].end(), records[1].begin() + 4));
  const auto& r = records[1];
  // Pairs of offset and expected word. The 5 at offset 32 is the number of networks: seven
  // profiles are cut to the five slots. Each slot takes 44 bytes from offset 36 on, and 36 + 5 *
  // 44 = 256 is where the words after the list begin.
  const std::vector<std::pair<std::size_t, std::uint32_t>> words = {{4, 7},    {8, 3},     {12, 1},   {16, 6},
                                                                    {20, 11},  {24, 0},    {28, 0},   {32, 5},
                                                                    {256, 90}, {260, 360}, {264, 90}, {268, 60}};
  for (const auto& [at, value] : words) EXPECT_EQ(U32(r, at), value) << "offset " << at;
  // A slot starts with the SSID's length, followed by 32 bytes of SSID at 40 to 71, the cipher at
  // 72 and the authentication at 76. The next slot therefore starts at 80.
  EXPECT_EQ(U32(r, 36), 32u);
  EXPECT_EQ(std::string(r.begin() + 40, r.begin() + 72), ssid32);
  EXPECT_EQ(U32(r, 36 + 36), 4u);  // encryption 7: CCMP
  EXPECT_EQ(U32(r, 36 + 40), 7u);  // authentication 6: RSNA-PSK
  EXPECT_EQ(U32(r, 80 + 36), 0u);  // encryption 1: none
  EXPECT_EQ(U32(r, 80 + 40), 1u);  // authentication 1: open
  EXPECT_EQ(U32(r, 36 + 44), 4u);  // "Net1"
  EXPECT_EQ(std::string(r.begin() + 84, r.begin() + 88), "Net1");
  // The unused 28 bytes of the SSID field have to be zero, so nothing of an earlier name or of the
  // stack reaches the adapter.
  EXPECT_TRUE(std::all_of(r.begin() + 84 + 4, r.begin() + 84 + 32, [](std::uint8_t b) { return b == 0; }));

  const auto tool = LaunchesOf("Powercfg.exe");
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_FALSE(tool[0].asUser);
  // The full path in the system directory is given, so no search path decides which program runs.
  EXPECT_EQ(tool[0].application, Sess().SystemDirectory() + "\\Powercfg.exe");
  // The adapter's name contains spaces and has to be quoted to stay one argument. That is why a
  // name holding a quote is turned away in a later test.
  EXPECT_EQ(tool[0].commandLine, std::string(" -DEVICEENABLEWAKE \"") + kDescription + "\"");
  EXPECT_EQ(tool[0].creationFlags, plat::CREATE_NO_WINDOW);
  EXPECT_FALSE(tool[0].inheritHandles);
  // The tool runs between the two records: the second waits for it to end.
  const auto sets = Calls("WifiSetAssetTrackConfig");
  ASSERT_EQ(sets.size(), 2u);
  // Simulated time does not move between the first record and the launch. The 500 ms up to the
  // second record are exactly the run time set in SetUpWorld().
  EXPECT_EQ(tool[0].t, sets[0].t);
  EXPECT_EQ(sets[1].t, sets[0].t + 500);
  EXPECT_EQ(AstkEvents(), std::vector<std::string>{"ASTK: Asset Tracking Enabled!"});
  EXPECT_TRUE(TracesInOrder({"ASTK: WifiSetAssetTrackConfig() OK with Disable Option",
                             std::string("ASTK: Device Description = ") + kDescription + "\n",
                             "ASTK: WifiSetAssetTrackConfig() OK size = 272"}));
  // The tool is the only process of the whole test: with a stored consent the helper is not
  // started.
  EXPECT_TRUE(Sess().Launches().size() == 1u);
}

TEST_F(AssetTrackingTest, WithoutGroupPolicyProfilesTheEnabledRecordCarriesNoNetworks) {
  Reg().SetDword(kAssetTrackingKey, "Allowed", 1);
  // This is the only group-policy profile SetUpWorld() adds, named "GP " plus its SSID.
  ASSERT_TRUE(Wifi().DeleteProfile(sim::ProfileStoreId::Suite, "GP " + std::string(32, 'S')));
  ASSERT_EQ(Run(), 1);
  Trigger();
  // The profile manager has nothing to return: an empty list, not a failed preparation.
  EXPECT_EQ(LevelOf("ASTK: SetAssetTrackingCfgData: Error preapare Asset Tracking data"), 0u);
  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(U32(records[1], 0), 1u);
  // The count is zero while the word at offset 8 keeps its usual 3: only the list is empty, the
  // other settings are still filled in.
  EXPECT_EQ(U32(records[1], 32), 0u);
  EXPECT_EQ(U32(records[1], 8), 3u);
  EXPECT_TRUE(std::all_of(records[1].begin() + 36, records[1].begin() + 256, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(AstkEvents(), std::vector<std::string>{"ASTK: Asset Tracking Enabled!"});
}

TEST_F(AssetTrackingTest, AdapterAndMachineChecksStopBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    bool supported;
    bool firmware;
    std::uint32_t waitForStackReady;
    std::vector<std::string> events;
    std::string trace;
  };
  // Each case lets exactly one check fail. The first has both signs of a capable machine but an
  // adapter without support; the second has a supporting adapter but neither the Tarl structure
  // nor the registry value.
  const std::vector<Case> cases = {
      {"adapter without support",
       false,
       true,
       1,
       {"ASTK: The adapter does not suppport Asset Tracking!"},
       "ASTK: SetAssetTrackingCfgData: The adapter does not suppport Asset Tracking"},
      {"no Tarl record, no WaitForStackReady",
       true,
       false,
       0,
       {"ASTK: the machine is not a Tarl and Qx9+ machine!"},
       "ASTK: SetAssetTrackingCfgData: The machine does not suppport Asset Tracking"},
  };
  // Consent is stored beforehand, so the missing records can come only from the checks and not
  // from the permission.
  Reg().SetDword(kAssetTrackingKey, "Allowed", 1);
  ASSERT_EQ(Run(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mark();
    Wifi().UpdateAdapter(1, [&](sim::WifiAdapter& a) { a.assetTrackingSupported = c.supported; });
    if (c.firmware)
      Sess().SetFirmwareTable(plat::RSMB, sim::RawSmbiosTable({sim::TarlStructure({})}));
    else
      Sess().RemoveFirmwareTable(plat::RSMB);
    Reg().SetDword("HKLM\\SOFTWARE\\VARNEL\\Wireless\\Settings", "WaitForStackReady", c.waitForStackReady);
    Trigger();
    EXPECT_EQ(AstkEvents(), c.events);
    EXPECT_EQ(LevelOf(c.trace), 55u);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(Sess().Launches().empty());
  }
  // The registry fallback alone makes the machine capable.
  Reg().SetDword("HKLM\\SOFTWARE\\VARNEL\\Wireless\\Settings", "WaitForStackReady", 1);
  // Runs with what the second case left behind: a supporting adapter and no firmware table. The
  // two records are counted from that case's Mark(), after which none had been sent.
  Trigger();
  EXPECT_EQ(Records().size(), 2u);
}

TEST_F(AssetTrackingTest, PreparationAndHandOverFailures) {
  Reg().SetDword(kAssetTrackingKey, "Allowed", 1);
  ASSERT_EQ(Run(), 1);
  // No profile manager: the all-zero record goes out, which switches asset tracking off.
  World().InjectFault("WifiCmdInitProfMgr", sim::FaultSpec{});
  Trigger();
  EXPECT_EQ(LevelOf("ASTK: SetAssetTrackingCfgData: Error preapare Asset Tracking data"), 55u);
  auto records = Records();
  // One record instead of the usual pair: when the preparation fails, no enabled record follows
  // and the event reports "Disabled".
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(std::all_of(records[0].begin(), records[0].end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(AstkEvents(), std::vector<std::string>{"ASTK: Asset Tracking Disabled!"});

  // The adapter refuses both records: traced, no event, and the tool still runs between.
  Mark();
  sim::FaultSpec always;
  // A default FaultSpec strikes once, as the environment test shows, where the next prompt works
  // again. Both records have to be refused here, so the fault must stay.
  always.when = sim::FaultSpec::When::Always;
  World().InjectFault("WifiSetAssetTrackConfig", always);
  Trigger();
  EXPECT_TRUE(TracesInOrder({"ASTK: WifiSetAssetTrackConfig() with Disable Option => it might be already disabled",
                             "ASTK: WifiSetAssetTrackConfig() FAILED size = 272"}));
  EXPECT_TRUE(AstkEvents().empty());
  // Counted since the start of the test, so this launch belongs to the second half and the failed
  // preparation before it ran no tool.
  EXPECT_EQ(LaunchesOf("Powercfg.exe").size(), 1u);
}

TEST_F(AssetTrackingTest, TheHelperStartsOnlyFromAUsableSuiteDirectory) {
  struct Case {
    const char* name;
    std::optional<std::string> directory;
    bool started;
  };
  // The two length cases sit on either side of a 260-character path buffer. The helper's name with
  // its backslash takes 11 characters and the drive prefix 3. With 245 letters the path has 3 +
  // 245 + 11 = 259 characters and the terminator just fits; one letter more needs 261.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, false},
      {"relative", "Varnel\\Wireless", false},
      {"network share", "\\\\server\\share", false},
      {"rooted without a drive", "\\Program Files", false},
      {"with a quote", "C:\\Program Files\\\" C:\\evil", false},
      {"with a control character", "C:\\Varnel\tdir", false},
      {"with the last control character", "C:\\Varnel\x1f\\dir", false},
      {"with a space", "C:\\Program Files\\Varnel", true},
      {"just fits", "C:\\" + std::string(260 - 1 - 11 - 3, 'd'), true},
      {"one too long", "C:\\" + std::string(260 - 11 - 3, 'd'), false},
      {"drive root", "D:\\", true},
  };
  ASSERT_EQ(Run(), 1);
  // A running total, because Mark() does not reset the launches. A refused directory must leave it
  // unchanged.
  std::size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mark();
    if (c.directory)
      Reg().SetString(kSuiteKey, "SolvaneBinDir", *c.directory);
    else
      Reg().DeleteValue(kSuiteKey, "SolvaneBinDir");
    Trigger();
    if (c.started) ++expected;
    const auto helper = LaunchesOf("ostrel.exe");
    ASSERT_EQ(helper.size(), expected);
    if (c.started) {
      // The name is appended as it is, even to a drive root that already ends in a backslash; the
      // path then has two in a row.
      EXPECT_EQ(helper.back().application, *c.directory + "\\ostrel.exe");
    }
    EXPECT_EQ(LevelOf("ASTK: SolvaneBinDir is missing or not a local absolute path: the prompt is not started"),
              c.started ? 0u : 55u);
    EXPECT_TRUE(Records().empty());
  }
}

TEST_F(AssetTrackingTest, NoUserTokenStartsNothing) {
  ASSERT_EQ(Run(), 1);
  // Logging off after the start leaves the module running without a console user, so there is no
  // token to start the helper with. It must not fall back to starting the helper as the service.
  ASSERT_TRUE(Sess().LogOff(Sess().ConsoleSessionId()));
  Trigger();
  EXPECT_EQ(LevelOf("ASTK: DuplicateTokenEx - Failed"), 54u);
  EXPECT_TRUE(Sess().Launches().empty());
  EXPECT_TRUE(Records().empty());
}

TEST_F(AssetTrackingTest, WithoutTheUsersEnvironmentTheHelperStartsWithTheServices) {
  ASSERT_EQ(Run(), 1);
  World().InjectFault("CreateEnvironmentBlock", sim::FaultSpec{});
  Trigger();
  EXPECT_EQ(LevelOf("ASTK: CreateEnvironmentBlock - Failed"), 54u);
  const auto helper = LaunchesOf("ostrel.exe");
  ASSERT_EQ(helper.size(), 1u);
  EXPECT_TRUE(helper[0].asUser);
  EXPECT_EQ(helper[0].user, "alice");
  EXPECT_EQ(helper[0].environment, "") << "no block: it inherits the service's";
  // 0x20 is NORMAL_PRIORITY_CLASS alone. With a block, CREATE_UNICODE_ENVIRONMENT (0x400) joins it
  // and gives the 0x420 expected below.
  EXPECT_EQ(helper[0].creationFlags, 0x20u) << "no Unicode block is announced without a block";
  EXPECT_EQ(LevelOf("ASTK: user prompt dialog launch successfull."), 53u);
  // The next prompt has the user's environment again.
  Trigger();
  const auto again = LaunchesOf("ostrel.exe");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].environment, "alice");
  EXPECT_EQ(again[1].creationFlags, 0x420u);
}

TEST_F(AssetTrackingTest, ADescriptionThatWouldLeaveItsQuotesIsNotGivenToThePowerTool) {
  Reg().SetDword(kAssetTrackingKey, "Allowed", 1);
  ASSERT_EQ(Run(), 1);
  // The first description would close the quotes around the device name and add an option of its
  // own; the second holds a control character.
  for (const char* description : {"Evil\" -h \"x", "Line\nbreak"}) {
    SCOPED_TRACE(description);
    Wifi().UpdateAdapter(1, [&](sim::WifiAdapter& a) { a.description = description; });
    Wifi().RaiseEvent(kBind);  // the module takes the new record
    World().RunFor(15000);
    // The bind event has already run one configuration with its own records. Marking only now
    // leaves the two records of the prompt.
    Mark();
    Trigger();
    // Leaving out the tool does not hold up the rest: the disabled and the enabled record are both
    // sent.
    EXPECT_EQ(Records().size(), 2u);
  }
  EXPECT_TRUE(LaunchesOf("Powercfg.exe").empty());
  EXPECT_EQ(TracesWithText("ASTK: the device description holds a quote or a control character: Powercfg.exe is not run")
                .size(),
            4u);  // each bind and each prompt
}

TEST_F(AssetTrackingTest, ThePowerToolIsWaitedForTenSecondsAtMost) {
  Reg().SetDword(kAssetTrackingKey, "Allowed", 1);
  sim::ProgramBehaviour hangs;
  // No run time means a program that does not end by itself, so only the module's own limit can
  // end the wait.
  hangs.runsForMs = std::nullopt;
  Sess().SetProgram("Powercfg.exe", hangs);
  ASSERT_EQ(Run(), 1);
  Trigger();
  const auto sets = Calls("WifiSetAssetTrackConfig");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1].t, sets[0].t + 10000);
  EXPECT_EQ(AstkEvents(), std::vector<std::string>{"ASTK: Asset Tracking Enabled!"});
}

TEST_F(AssetTrackingTest, TheHelpersAnswerReachesTheAdapter) {
  sim::ProgramBehaviour helper;
  helper.runsForMs = 3000;
  helper.effect = [](const sim::ProcessLaunch&) {
    // The answer is written before the event is set, because the configuration started by the
    // event reads it. In the other order it could find the choice still unknown and prompt again.
    sim::W().Reg().SetDword(kAssetTrackingKey, "Allowed", 1);
    sim::W().SetNamedEvent(kPromptEvent);
  };
  Sess().SetProgram("ostrel.exe", helper);
  ASSERT_EQ(Run(), 1);
  // The bind event starts the first configuration, which finds no answer and launches the helper.
  // The single prompt event counted below is therefore the helper's own.
  Wifi().RaiseEvent(kBind);
  World().RunFor(15000);
  ASSERT_EQ(LaunchesOf("ostrel.exe").size(), 1u);
  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(U32(records[0], 0), 0u);
  EXPECT_EQ(U32(records[1], 0), 1u);
  EXPECT_EQ(LaunchesOf("Powercfg.exe").size(), 1u);
  EXPECT_EQ(TracesWithText("ASTK: Received VARNEL_ASSET_TRACKING_PROMPT event").size(), 1u);
}

}  // namespace
