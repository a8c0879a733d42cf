// Single native profiles carried into the suite database: the administrator's rules with the
// removal and its announcement, the EAP credential refresh, and the shared keys unprotected
// as the service with no copy of the plain key left behind.
#include "profilesync_World.h"

#include "sim/world/Registry.h"

namespace profilesynctest {
namespace {

// Checks what happens to one native profile on its way into the suite database: whether the
// settings allow it, which credentials survive and how its keys are stored. The tests set the
// policy, put a crafted profile into the native store, start the module and log on, then read the
// suite record at fixed offsets. Logging on as "Elsewhere" leaves the profile unprotected by the
// current-profile rule, so it goes from the native store whether it was adopted or refused.
// Refusal is told apart by the deletion event, which is pulsed once the profile has been removed.
// Key tests also check the identity used for decryption.
class TransferTest : public ProfileSyncTest {
 protected:
  static sim::WifiProfile Eap(const std::string& name, std::uint32_t eapType, std::uint32_t dot1x) {
    sim::WifiProfile p = Named(name);
    p.eapType = eapType;
    p.is8021x = dot1x;
    return p;
  }
};

TEST_F(TransferTest, TheAdministratorsEapRulesDecideWhatIsAdopted) {
  struct Case {
    const char* what;
    std::uint32_t eapDisabled, setting210, eapType, dot1x;
    bool adopted;
  };
  const std::vector<Case> cases = {
      {"no rule", 0, 0, 2, 1, true},
      {"bit 1 forbids type 2", 0x2, 0, 2, 0, false},
      {"bit 1 leaves type 3", 0x2, 0, 3, 0, true},
      {"bit 7 forbids type 8", 0x80, 0, 8, 0, false},
      {"bit 0 forbids nothing here", 0x1 | 0x4, 0, 1, 0, true},
      {"bit 0 with bit 2 still forbids type 3", 0x1 | 0x4, 0, 3, 0, false},
      {"setting 210 forbids 802.1X", 0, 2, 0, 1, false},
      {"setting 210 leaves the others", 0, 2, 0, 0, true},
      {"1 switches every rule off, 210 too", 1, 2, 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    SetAllSettings(0, 0, c.setting210, c.eapDisabled, 0, 0, 0);
    PutNative(Eap("Home", c.eapType, c.dot1x));
    Start();
    LogOnWithCurrent("Elsewhere");
    EXPECT_EQ(SuiteNames().size(), c.adopted ? 1u : 0u);
    EXPECT_TRUE(NativeNames().empty());
    EXPECT_EQ(
        TracesWithText("TransferProfileInSolvaneDatabase : dwEAPTypesDisabled " + std::to_string(c.eapDisabled)).size(),
        c.eapDisabled == 1 ? 0u : 1u);
    EXPECT_EQ(EventOps(kDeleteAcmEvent).size(), c.adopted ? 0u : 1u);
    // Removed from the native store once, by the transfer or by the removal step, and no
    // failure where nothing failed.
    EXPECT_EQ(Deletes(), (std::vector<std::string>{"Home,0@native/alice"}));
    EXPECT_TRUE(TraceAbsent("WifiCmdDeleteProfile failed with 8004329f"));
  }
}

TEST_F(TransferTest, ConnectivityPolicyRemovesAUserProfileAnnouncesItAndStartsAPass) {
  SetAllSettings(1, 0, 0, 0, 0, 0, 0);
  PutNative(Named("Home"));
  PutNative(Named("Corp", sim::kProfileGroupPolicy));
  Start();
  // Far off and one-shot: the log-on arms the timer itself once the synchronisation is over,
  // so the transfer's own arming is seen at the synchronisation's end.
  ASSERT_EQ(ve7.SetAutoApplyTimer(3600000, 0), 1);
  const sim::Ms at = World().Now();
  const std::uint64_t expiries = AutoApplyTimer().expiries;
  // The event lives only while it is pulsed: its access list is read at that moment.
  std::optional<std::string> sddl;
  std::optional<sim::World::TimerState> afterSync;
  const std::string syncEnd = "<<-- CWin7ProfileSynch::SynchSolvaneProfileDatabase()";
  World().SetJournalObserver([&](const sim::JournalEntry& e) {
    if (e.kind == "event" && e.text == std::string("pulse ") + kDeleteAcmEvent)
      sddl = World().NamedObjectSddl(kDeleteAcmEvent);
    if (e.kind == "trace" && !afterSync && e.text.size() >= syncEnd.size() &&
        e.text.compare(e.text.size() - syncEnd.size(), syncEnd.size(), syncEnd) == 0)
      afterSync = AutoApplyTimer();
  });
  LogOnWithCurrent("Elsewhere");
  World().SetJournalObserver(nullptr);

  EXPECT_EQ(SuiteNames(), (std::vector<std::string>{"Corp:16"})) << "only group-policy profiles are taken";
  EXPECT_TRUE(NativeNames().empty());
  EXPECT_TRUE(TracesInOrder(
      {"TransferProfileInSolvaneDatabase : Removing profile from MS database as ITAdmin does not allow EAP type"}));
  std::vector<testsupport::TraceEventRecord> announced;
  for (const auto& e : TraceEvents()) {
    if (e.eventId == kPolicyDeletionEventId) announced.push_back(e);
  }
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].type, 65u);
  EXPECT_EQ(announced[0].text,
            "Solvane client deleted profile Home as it does not conform to policy set by your Solvane Administrator");
  const auto ops = EventOps(kDeleteAcmEvent);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].op, "pulse");
  // Only the service may signal it; the user's session may wait on it.
  EXPECT_EQ(sddl.value_or("gone"), kWaitOnlySddl);
  EXPECT_FALSE(World().NamedObjectExists(kDeleteAcmEvent)) << "closed after the pulse";
  // The transfer armed the timer: at once, then every minute.
  ASSERT_TRUE(afterSync.has_value());
  EXPECT_TRUE(afterSync->armed);
  EXPECT_EQ(afterSync->periodMs, 60000u);
  EXPECT_LT(afterSync->dueAt, at + 3600000);
  EXPECT_GE(AutoApplyTimer().expiries, expiries + 1);
  EXPECT_EQ(AutoApplyTimer().periodMs, 60000u);
  EXPECT_EQ(AutoApplyTimer().dueAt, at + 60000);
}

TEST_F(TransferTest, AFailedRemovalIsNotAnnouncedButStillStartsAPass) {
  SetAllSettings(1, 0, 0, 0, 0, 0, 0);
  PutNative(Named("Home"));
  Start();
  // Here the policy still refuses Home but the removal fails, so neither the event nor the message
  // may claim that it was deleted.
  World().InjectFault("WifiCmdDeleteProfile:Home", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 31, 0});
  const std::uint64_t expiries = AutoApplyTimer().expiries;
  LogOnWithCurrent("Elsewhere");
  EXPECT_TRUE(EventOps(kDeleteAcmEvent).empty());
  for (const auto& e : TraceEvents()) EXPECT_NE(e.eventId, kPolicyDeletionEventId);
  // The pass is started by the refusal and does not depend on the removal having worked.
  EXPECT_GE(AutoApplyTimer().expiries, expiries + 1);
  EXPECT_EQ(NativeNames(), (std::vector<std::string>{"Home:1"}));
}

// The suite's own EAP profile: its native copy's credential (PAC) decides whether the suite
// copy is refreshed; the user-entered credentials stay the suite copy's.
TEST_F(TransferTest, APacUpdatedByTheEapPluginIsCarriedBack) {
  struct Case {
    const char* what;
    std::uint32_t suiteLength, nativeLength;
    bool sameBytes;
    bool updated, pacTrace;
  };
  const std::vector<Case> cases = {
      {"nothing changed", 12, 12, true, false, false},
      {"same length, new bytes", 12, 12, false, true, true},
      {"another length", 12, 16, true, true, false},
      {"a length past the record", 4000, 4000, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    sim::WifiProfile suite = Eap("Corp", 7, 1);
    suite.raw = {{off::kPacLength, Word(c.suiteLength)}, {off::kPac, Text("PAC-OLD-PAC!")},
                 {off::kCredText1, Text("alice")},       {off::kCredText2, Text("domain")},
                 {off::kCredText3, Text("third")},       {off::kCredBytes, Bytes(30, 0xC5)}};
    sim::WifiProfile native = Eap("Corp", 7, 1);
    native.raw = {{off::kPacLength, Word(c.nativeLength)},
                  {off::kPac, Text(c.sameBytes ? "PAC-OLD-PAC!" : "PAC-NEW-PAC!")},
                  {off::kCredText1, Text("stale")}};
    PutSuite(suite);
    PutNative(native, Marker());
    Start();
    LogOnWithCurrent("Corp");
    EXPECT_EQ(CountCalls("WifiUpdateProfile"), c.updated ? 1u : 0u);
    EXPECT_EQ(CountTrace("Pac has been updated in profile Corp by EAP plugin"), c.pacTrace ? 1u : 0u);
    const Bytes r = SuiteRecord("Corp");
    EXPECT_EQ(TextAt(r, off::kCredText1, 60), "alice");
    EXPECT_EQ(TextAt(r, off::kCredText2, 100), "domain");
    EXPECT_EQ(TextAt(r, off::kCredText3, 64), "third");
    EXPECT_EQ(Bytes(r.begin() + off::kCredBytes, r.begin() + off::kCredBytes + 30), Bytes(30, 0xC5));
    EXPECT_EQ(WordAt(r, off::kPacLength), c.updated ? c.nativeLength : c.suiteLength);
    EXPECT_EQ(NativeNames(), (std::vector<std::string>{"Corp:1"}));
    if (c.updated) {
      const auto updates = Calls("WifiUpdateProfile");
      EXPECT_EQ(updates[0].Arg("a"), "0");
      EXPECT_EQ(updates[0].Arg("b"), "1");
      EXPECT_EQ(updates[0].Arg("store"), "suite");
    }
  }
}

// ---- shared keys -----------------------------------------------------------------------------

TEST_F(TransferTest, APreSharedKeyComesOutPlainAsTheServiceAndNowhereElse) {
  // A distinctive text that nothing else would produce, so finding it anywhere outside the key
  // area means that the plain key leaked.
  const std::string canary = "CANARY-7f3a9c-KEY";
  for (const std::uint32_t selector : {0u, 1u}) {
    SCOPED_TRACE(selector);
    TearDown();
    SetUp();
    PutNative(Psk("Home", canary, selector));
    Start();
    LogOnWithCurrent("Elsewhere");

    const Bytes r = SuiteRecord("Home");
    ASSERT_FALSE(r.empty());
    // The selector decides which key area is used: 0 gives the first and 1 the second. The other
    // area must read as empty, so a key written to both would fail.
    const std::size_t area = selector == 0 ? off::kKeyArea1 : off::kKeyArea2;
    const std::size_t other = selector == 0 ? off::kKeyArea2 : off::kKeyArea1;
    EXPECT_EQ(TextAt(r, area, 300), canary);
    EXPECT_EQ(TextAt(r, other, 300), "");
    const auto decrypts = Calls("CryptUnprotectData");
    ASSERT_EQ(decrypts.size(), 1u);
    // The log-on work otherwise runs as the user, so the module has to drop the impersonation for
    // this call and take it up again before the write.
    EXPECT_EQ(decrypts[0].identity, "service") << "the decryption runs as the service";
    EXPECT_EQ(decrypts[0].result, "1");
    // The write that follows runs as the user again.
    EXPECT_EQ(CallSites("WifiSetProfile"), (std::vector<std::string>{"Home@suite/alice"}));

    // The canary: no trace line, no recorded argument, nothing in the registry.
    for (const auto& t : Traces()) EXPECT_EQ(t.text.find(canary), std::string::npos) << t.text;
    for (const auto& e : TraceEvents()) EXPECT_EQ(e.text.find(canary), std::string::npos) << e.text;
    // Every recorded argument of every call is searched, so a key passed on to another API would
    // be found even if it was never traced.
    for (const auto& c : Calls())
      for (const auto& [name, value] : c.args) EXPECT_EQ(value.find(canary), std::string::npos) << c.function;
    EXPECT_EQ(World().Reg().Export().find(canary), std::string::npos);
    // The decrypted buffer was wiped before it was released.
    EXPECT_EQ(sim::Dpapi().Outstanding(), 0u);
    // Read together with the count before it: nothing outstanding shows that the buffer was
    // released, and no unwiped release shows that it was cleared first. A leaked buffer would
    // escape this check alone.
    EXPECT_EQ(sim::Dpapi().UnwipedReleases(), 0u);
  }
}

TEST_F(TransferTest, AKeyThatCannotBeUnprotectedIsWrittenStillProtected) {
  struct Case {
    const char* what;
    const char* sealedFor;
    bool fault;
  };
  for (const Case c :
       {Case{"sealed for the user, not the service", "alice", false}, Case{"the decryption fails", "", true}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const sim::WifiProfile p = Psk("Home", "secret-key-1", 0, c.sealedFor);
    PutNative(p);
    Start();
    if (c.fault)
      World().InjectFault("CryptUnprotectData", sim::FaultSpec{sim::FaultSpec::When::Always, 1, true, 13, 0});
    LogOnWithCurrent("Elsewhere");
    const auto error = TracesWithText("UnprotectKeyMaterial - ERROR");
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].level, 55u);
    const Bytes r = SuiteRecord("Home");
    ASSERT_FALSE(r.empty()) << "the write still happens";
    EXPECT_EQ(r, p.Record()) << "the record keeps its protected form";
    EXPECT_EQ(WordAt(r, off::kFlags), 0x02u);
  }
}

TEST_F(TransferTest, WepKeysGoToTheSlotOfTheirIndexInTheRecordsForm) {
  const Bytes five = Text("12345");
  const Bytes thirteen = Text("ABCDEFGHIJKLM");
  const Bytes forty(40, 0xAB);
  struct Case {
    const char* what;
    Bytes key;
    std::uint16_t index;
    std::uint32_t form;
    std::string slotText;  // the hexadecimal form's slot
    std::uint32_t length;  // its length field
    std::uint32_t encryption;
  };
  const std::vector<Case> cases = {
      {"5 bytes in hexadecimal form", five, 2, 0, "3132333435", 10, 2},
      {"13 bytes in hexadecimal form", thirteen, 4, 0, "4142434445464748494A4B4C4D", 26, 3},
      {"40 bytes fill no more than the slot", forty, 1, 0, "ABABABABABABABABABABABABAB", 26, 3},
      {"5 bytes in 64-byte form", five, 3, 1, "", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    PutNative(Wep("Cafe", c.key, c.index, c.form));
    Start();
    LogOnWithCurrent("Elsewhere");
    const Bytes r = SuiteRecord("Cafe");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(CountTrace("UnprotectKeyMaterial - NON PSK "), 1u);
    EXPECT_EQ(WordAt(r, off::kEncryption), c.encryption);
    EXPECT_EQ(WordAt(r, off::kFlags) & 0x02u, 0u) << "no longer protected";
    const std::size_t slot = c.form == 1 ? off::kWepKey1 + (c.index - 1) * 64u : off::kWepHex1 + (c.index - 1) * 27u;
    if (c.form == 1) {
      EXPECT_EQ(Bytes(r.begin() + static_cast<long>(slot), r.begin() + static_cast<long>(slot + c.key.size())), c.key);
    } else {
      EXPECT_EQ(TextAt(r, slot, 27), c.slotText);
      EXPECT_EQ(r[slot + 26], 0) << "terminated inside the slot";
      EXPECT_EQ(WordAt(r, off::kWepHexLength1 + (c.index - 1) * 4u), c.length);
      // The slot after it is untouched.
      if (c.index < 4) {
        EXPECT_EQ(TextAt(r, slot + 27, 27), "");
      }
    }
  }
}

}  // namespace
}  // namespace profilesynctest
