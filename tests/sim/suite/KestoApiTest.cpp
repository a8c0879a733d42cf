// The vendor WLAN service stand-in through its exported entry points.
#include <cstring>
#include <mutex>

#include "sim/suite/KestoApi.h"
#include "sim/world/Sessions.h"
#include "tests/sim/suite/SuiteLibraries.h"
#include "vendorapi/Records.h"

namespace kestoapitest {
using namespace sim;

namespace {

// The tests call the vendor service's exported entry points through SUITE_ENTRY, arrange and
// inspect its state through Model(), and read the log of calls through W(). Events come back
// through OnVendorEvent, which appends a SeenEvent to the list s_seen under s_seenMu, and tests
// read that list with Seen(). Time is virtual: a delayed answer arrives when W().RunFor moves the
// clock past its due moment. A test that expects events has to call Register first. The list is
// shared by the whole file, so SetUp empties it before each test.
struct SeenEvent {
  std::int32_t id;
  std::uint64_t context;
  std::vector<std::uint8_t> data;
  std::string thread;
  Ms t;
};
// Guards s_seen, which the callback fills under the name of the vendor thread while the test body
// reads and clears it.
std::mutex s_seenMu;
std::vector<SeenEvent> s_seen;

// Copies the payload out of the event, so a recorded entry does not depend on the sender's buffer
// once the callback has returned. The thread name and time are taken here because they describe
// the delivery, not the moment the event was raised.
void OnVendorEvent(const vendor::VendorEvent* e, std::uint64_t context) {
  SeenEvent s{e->eventId, context, {}, W().ThreadName(W().CurrentThreadId()), W().Now()};
  // With a size of zero the data pointer is not touched and the copy stays empty.
  if (e->dataSize != 0) s.data.assign(e->data, e->data + e->dataSize);
  std::lock_guard lock(s_seenMu);
  s_seen.push_back(std::move(s));
}

// Returns a copy made under the lock, so callers can index or loop over it without holding the
// mutex.
std::vector<SeenEvent> Seen() {
  std::lock_guard lock(s_seenMu);
  return s_seen;
}

// Sets just the name, the SSID and the type; the other fields stay as the record's constructor
// leaves them.
vendor::ProfileRecord Record(const std::string& name, const std::string& ssid) {
  vendor::ProfileRecord r;
  r.SetText(vendor::ProfileRecord::kName, vendor::ProfileRecord::kNameSize, name);
  r.SetText(vendor::ProfileRecord::kSsid, vendor::ProfileRecord::kSsidSize, ssid);
  r.SetU32(vendor::ProfileRecord::kProfileType, 1);
  return r;
}

class KestoApiTest : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    std::lock_guard lock(s_seenMu);
    s_seen.clear();
  }
  // The context is handed back with every event, which lets a test check that its own registration
  // was served. A failed ASSERT leaves only this helper, not the calling test.
  void Register(std::uint64_t context = 77) {
    vendor::EventCallbackRegistration reg{&OnVendorEvent, context};
    ASSERT_EQ(0u, SUITE_ENTRY(WifiRegisterEventCallback)(&reg));
  }
  // Returns the service's code unchecked, since some tests expect the apply to be refused. The
  // 3660 in the header shows up in the call log as the second number of "156,3660".
  std::uint32_t Apply(const vendor::ProfileRecord& r) {
    const vendor::RequestHeader h = vendor::MakeHeader(3660);
    return SUITE_ENTRY(WiFiCmdApplyProfile)(1, &h, r.data(), 0xFFFFFFFF, nullptr, nullptr);
  }
  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value; on
  // failure the caller gets the record as it stands.
  vendor::ConnectionStatus Status() {
    vendor::ConnectionStatus s;
    const vendor::RequestHeader h = vendor::MakeHeader(144);
    EXPECT_EQ(0u, SUITE_ENTRY(WifiGetConnectionStatus)(1, &h, s.data()));
    return s;
  }
  // Copies the SSIDs out before giving the list back. Without the WifiFreeMemory call the block
  // would still count as outstanding, and tests that end by checking Outstanding() would fail.
  std::vector<std::string> ScanSsids() {
    const vendor::RequestHeader h = vendor::MakeHeader(4);
    void* list = nullptr;
    EXPECT_EQ(0u, SUITE_ENTRY(WifiGetScanList)(1, &h, &list));
    vendor::ListView<vendor::ScanEntry> view(list);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < view.size(); ++i) out.push_back(view.at(i).Ssid());
    EXPECT_EQ(0u, SUITE_ENTRY(WifiFreeMemory)(list));
    return out;
  }
};

TEST_F(KestoApiTest, AdapterListCarriesEntriesAndTheShapesATestAsksFor) {
  WifiAdapter second;
  second.id = 7;
  second.stateWord = 11;
  second.description = "Second Adapter";
  Model().AddAdapter(second);
  const vendor::RequestHeader h = vendor::MakeHeader(25124);
  auto getList = SUITE_ENTRY(WifiGetAdapterList);
  auto freeMemory = SUITE_ENTRY(WifiFreeMemory);

  void* list = nullptr;
  ASSERT_EQ(0u, getList(&h, &list));
  vendor::ListView<vendor::AdapterEntry> view(list, 20);
  ASSERT_EQ(2u, view.size());
  EXPECT_EQ(1u, view.at(0).AdapterId());
  EXPECT_EQ(1u, view.at(0).U32(vendor::AdapterEntry::kState));
  EXPECT_EQ(7u, view.at(1).AdapterId());
  EXPECT_EQ(11u, view.at(1).U32(vendor::AdapterEntry::kState));
  EXPECT_EQ("Second Adapter", view.at(1).Text(74, 256));
  // The list is a single block however many adapters it holds, so two entries leave one allocation
  // outstanding until it is freed.
  EXPECT_EQ(1u, Model().Outstanding().size());
  EXPECT_EQ(0u, freeMemory(list));
  EXPECT_TRUE(Model().Outstanding().empty());

  // The forced count goes into the list as it is, though the model holds two adapters. Only
  // rawCount is read, because entries up to 25 do not exist.
  for (std::int32_t count : {-1, 25}) {
    Model().SetAdapterListCount(count);
    ASSERT_EQ(0u, getList(&h, &list));
    EXPECT_EQ(count, vendor::ListView<vendor::AdapterEntry>(list).rawCount());
    freeMemory(list);
  }
  Model().SetAdapterListNull(true);
  // Starts from a non-null value, so the null found afterwards must have been written by the call.
  list = &list;
  EXPECT_EQ(0u, getList(&h, &list));
  EXPECT_EQ(nullptr, list);

  const vendor::RequestHeader wrong = vendor::MakeHeader(1256);
  EXPECT_EQ(kesto::kInvalidParameter, getList(&wrong, &list));
  // A refused call is logged too, with the header sizes it was given.
  EXPECT_EQ("156,1256", W().CallsTo("WifiGetAdapterList").back().Arg("header"));
  EXPECT_TRUE(Model().Outstanding().empty());
}

TEST_F(KestoApiTest, MoreThanTwentyAdaptersAreCutToTheRequest) {
  // Ids 2 to 25 add 24 adapters to the one with id 1 that the model starts with, 25 in all. The
  // list stops at 20, so its last entry, index 19, has id 20.
  for (std::uint32_t id = 2; id <= 25; ++id) {
    WifiAdapter a;
    a.id = id;
    Model().AddAdapter(a);
  }
  const vendor::RequestHeader h = vendor::MakeHeader(25124);
  void* list = nullptr;
  ASSERT_EQ(0u, SUITE_ENTRY(WifiGetAdapterList)(&h, &list));
  vendor::ListView<vendor::AdapterEntry> view(list);
  ASSERT_EQ(20, view.rawCount());
  EXPECT_EQ(20u, view.at(19).AdapterId());
  SUITE_ENTRY(WifiFreeMemory)(list);
}

TEST_F(KestoApiTest, FreeingUnknownOrForeignMemoryIsAnErrorNotACrash) {
  // The address of a local variable stands for memory the service never handed out.
  int notABlock = 0;
  EXPECT_NE(0u, SUITE_ENTRY(WifiFreeMemory)(&notABlock));
  EXPECT_EQ("unknown memory", W().CallsTo("WifiFreeMemory").back().Arg("error"));
  EXPECT_EQ(0u, SUITE_ENTRY(WifiFreeMemory)(nullptr));

  const vendor::RequestHeader h = vendor::MakeHeader(4);
  void* list = nullptr;
  ASSERT_EQ(0u, SUITE_ENTRY(WifiGetScanList)(1, &h, &list));
  EXPECT_EQ(0x43297u, SUITE_ENTRY(WifiFreeProfileList)(list));  // freed, but by the wrong library
  EXPECT_TRUE(Model().Outstanding().empty());
  // The two errors are the unknown address and the scan list freed through the profile call.
  // Freeing null succeeded and added none.
  EXPECT_EQ(2u, Model().MemoryErrors().size());
}

TEST_F(KestoApiTest, HiddenNetworkAppearsOnlyAfterAnActiveScanAskedForIt) {
  WifiNetwork cafe{"Cafe", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
  cafe.networkType = 2;
  cafe.networkKind = 1;
  cafe.privacy = 1;
  cafe.authCaps = 0x20;
  cafe.cipherCaps = 0x40;
  WifiNetwork stealth{"Stealth", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  stealth.hidden = true;
  Model().AddNetwork(cafe);
  Model().AddNetwork(stealth);
  EXPECT_EQ(std::vector<std::string>{"Cafe"}, ScanSsids());

  vendor::ActiveScanRequest request;
  // No network called "Other" exists in the model; asking for it does no harm and does not keep
  // "Stealth" from being found.
  request.Add("Other");
  request.Add("Stealth");
  const vendor::RequestHeader h = vendor::MakeHeader(4);
  void* list = nullptr;
  ASSERT_EQ(0u, SUITE_ENTRY(WifiGetActiveScanList)(1, &h, request.data(), &list));
  EXPECT_EQ("Other,Stealth", W().CallsTo("WifiGetActiveScanList").back().Arg("ssids"));
  SUITE_ENTRY(WifiFreeMemory)(list);
  EXPECT_EQ((std::vector<std::string>{"Cafe", "Stealth"}), ScanSsids());
  EXPECT_EQ((std::vector<std::string>{"Cafe", "Stealth"}), ScanSsids());  // stays visible

  // The entry's fields at their offsets.
  void* scan = nullptr;
  ASSERT_EQ(0u, SUITE_ENTRY(WifiGetScanList)(1, &h, &scan));
  // The checks on this entry come before its list is freed, so they hold whether the entry copies
  // the bytes or points into the block.
  vendor::ScanEntry e = vendor::ListView<vendor::ScanEntry>(scan).at(0);
  EXPECT_EQ(0, std::memcmp(e.data() + vendor::ScanEntry::kBssid, cafe.bssid.data(), 6));
  EXPECT_EQ(2u, e.U32(vendor::ScanEntry::kNetworkType));
  EXPECT_EQ(1u, e.U32(vendor::ScanEntry::kNetworkKind));
  EXPECT_EQ(1u, e.U32(vendor::ScanEntry::kPrivacy));
  EXPECT_EQ(0x20u, e.U32(vendor::ScanEntry::kAuthCaps));
  EXPECT_EQ(0x40u, e.U32(vendor::ScanEntry::kCipherCaps));
  SUITE_ENTRY(WifiFreeMemory)(scan);

  // Out of range and back: hidden again until the next active scan.
  Model().RemoveNetwork("Stealth");
  // Re-adding the same hidden network does not restore its visibility: what the earlier active
  // scan revealed was lost with the removal.
  Model().AddNetwork(stealth);
  EXPECT_EQ(std::vector<std::string>{"Cafe"}, ScanSsids());
  // Nothing in sight with the radio off.
  Model().UpdateAdapter(1, [](WifiAdapter& a) { a.radioState = 0; });
  // ScanSsids itself expects result 0, so with the radio off the service reports success and an
  // empty list rather than an error.
  EXPECT_TRUE(ScanSsids().empty());
  EXPECT_TRUE(Model().Outstanding().empty());
}

TEST_F(KestoApiTest, ApplyIsAnsweredWithLinkUpAfterTheDelayOnTheVendorThread) {
  Register(77);
  Model().SetApplyBehaviour("Home", ApplyBehaviour{ApplyOutcome::LinkUp, 1500});
  const Ms start = W().Now();
  ASSERT_EQ(0u, Apply(Record("Home", "HomeNet")));
  const Call call = W().CallsTo("WiFiCmdApplyProfile").back();
  EXPECT_EQ("Home", call.Arg("name"));
  EXPECT_EQ("0xFFFFFFFF", call.Arg("flags"));
  EXPECT_EQ("156,3660", call.Arg("header"));

  // Stops one millisecond short of the 1500 delay to show that neither the event nor the connected
  // state comes early; the single step that follows reaches the exact moment.
  W().RunFor(1499);
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(0u, Status().U32(vendor::ConnectionStatus::kConnected));
  W().RunFor(1);
  // An ASSERT, because the lines below index the first element.
  ASSERT_EQ(1u, Seen().size());
  EXPECT_EQ(0x100, Seen()[0].id);
  EXPECT_EQ(77u, Seen()[0].context);
  EXPECT_EQ("vendor", Seen()[0].thread);
  EXPECT_EQ(start + 1500, Seen()[0].t);
  EXPECT_TRUE(Seen()[0].data.empty());

  vendor::ConnectionStatus s = Status();
  EXPECT_EQ(1u, s.U32(vendor::ConnectionStatus::kConnected));
  EXPECT_EQ("Home", s.Text(vendor::ConnectionStatus::kProfileName, 64));
  vendor::ProfileRecord current;
  const vendor::RequestHeader h = vendor::MakeHeader(3660);
  ASSERT_EQ(0u, SUITE_ENTRY(WifiGetCurrentProfile)(1, &h, current.data()));
  EXPECT_EQ("HomeNet", current.Ssid());
  ASSERT_EQ(1u, Model().Applied().size());
  EXPECT_EQ("Home", Model().Applied()[0].name);
}

TEST_F(KestoApiTest, ApplyOutcomesByBehaviour) {
  Model().AddNetwork(WifiNetwork{"InRange", {1, 2, 3, 4, 5, 6}});
  // `result` is what the apply call returns at once; `events` and `connected` describe the state
  // after the clock has run on.
  struct Case {
    ApplyBehaviour behaviour;
    std::string ssid;
    std::uint32_t result;
    std::vector<std::int32_t> events;
    bool connected;
  };
  // ByRange decides by the networks in the model: "InRange" was added and links up with 0x100,
  // "Elsewhere" was not and gets 0x101. Fail returns its code from the call and raises no event,
  // while Nothing returns 0 and then stays silent.
  const Case cases[] = {
      {{ApplyOutcome::LinkDown, 200}, "InRange", 0, {0x101}, false},
      {{ApplyOutcome::Nothing, 200}, "InRange", 0, {}, false},
      {{ApplyOutcome::Fail, 200, 0x8004A001}, "InRange", 0x8004A001, {}, false},
      {{ApplyOutcome::ByRange, 200}, "InRange", 0, {0x100}, true},
      {{ApplyOutcome::ByRange, 200}, "Elsewhere", 0, {0x101}, false},
  };
  Register();
  for (const Case& c : cases) {
    // The fourth case ends connected, so the link is reset to keep one case's state out of the
    // next.
    Model().SetDisconnected(1);
    {
      // The lock lives in its own block because OnVendorEvent takes the same mutex. Holding it
      // into RunFor would block the delivery of the event for good.
      std::lock_guard lock(s_seenMu);
      s_seen.clear();
    }
    Model().SetDefaultApplyBehaviour(c.behaviour);
    EXPECT_EQ(c.result, Apply(Record("P", c.ssid)));
    // Runs far beyond the 200 ms delay, so a second or unwanted event would show up as well.
    W().RunFor(10000);
    std::vector<std::int32_t> ids;
    for (const auto& e : Seen()) ids.push_back(e.id);
    EXPECT_EQ(c.events, ids) << c.ssid << " " << static_cast<int>(c.behaviour.outcome);
    EXPECT_EQ(c.connected ? 1u : 0u, Status().U32(vendor::ConnectionStatus::kConnected));
  }
}

TEST_F(KestoApiTest, ApplyByNameTakesTheNativeStoresProfile) {
  Register();
  WifiProfile acm;
  acm.name = "Acm";
  acm.ssid = "AcmNet";
  Model().PutProfile(ProfileStoreId::Native, acm);
  Model().AddNetwork(WifiNetwork{"AcmNet", {1, 1, 1, 1, 1, 1}});
  EXPECT_EQ(0u, SUITE_ENTRY(WifiCmdApplyProfileIC)(1, "Acm", 1));
  // No adapter has id 9, so the call is refused although the profile exists.
  EXPECT_EQ(kesto::kInvalidParameter, SUITE_ENTRY(WifiCmdApplyProfileIC)(9, "Acm", 1));
  W().RunFor(1000);
  ASSERT_EQ(1u, Seen().size());
  EXPECT_EQ(0x100, Seen()[0].id);
  // Both calls are recorded, the refused one included, yet only the first led to an event.
  ASSERT_EQ(2u, Model().Applied().size());
  EXPECT_TRUE(Model().Applied()[0].byName);
  EXPECT_EQ("AcmNet", Model().Adapter(1)->connection.ssid);
}

TEST_F(KestoApiTest, LaterApplyOrDisconnectSupersedesAnUnansweredApply) {
  Register();
  Model().SetApplyBehaviour("A", ApplyBehaviour{ApplyOutcome::LinkUp, 1000});
  Model().SetApplyBehaviour("B", ApplyBehaviour{ApplyOutcome::LinkDown, 1000});
  // A would answer at 1000 with 0x100. B is applied at 500 and answers at 1500 with 0x101, and the
  // run to 5500 shows that B's event is the only one.
  ASSERT_EQ(0u, Apply(Record("A", "a")));
  W().RunFor(500);
  ASSERT_EQ(0u, Apply(Record("B", "b")));
  W().RunFor(5000);
  ASSERT_EQ(1u, Seen().size());
  EXPECT_EQ(0x101, Seen()[0].id);

  ASSERT_EQ(0u, Apply(Record("A", "a")));
  // The one new event is the 0x101 of the disconnect; A's pending link-up would have come as 0x100
  // within the same run.
  EXPECT_EQ(0u, SUITE_ENTRY(WifiDisconnect)(1));
  W().RunFor(5000);
  ASSERT_EQ(2u, Seen().size());
  EXPECT_EQ(0x101, Seen()[1].id);
  EXPECT_EQ(0u, Status().U32(vendor::ConnectionStatus::kConnected));
}

TEST_F(KestoApiTest, RaisedEventCarriesItsDataAndNothingArrivesAfterUnregistering) {
  Register();
  std::vector<std::uint8_t> data(48, 0);
  // A non-zero byte near the end of the 48 makes a shortened or zeroed payload differ from the
  // original.
  data[44] = 9;
  Model().RaiseEvent(0x117, data, 250);
  Model().RaiseEvent(0x452, {}, 600);
  // At 300 only the event due at 250 has been delivered. The one due at 600 is still pending when
  // the callback is removed.
  W().RunFor(300);
  ASSERT_EQ(1u, Seen().size());
  EXPECT_EQ(0x117, Seen()[0].id);
  EXPECT_EQ(data, Seen()[0].data);

  EXPECT_EQ(0u, SUITE_ENTRY(WifiUnregisterEventCallback)(&OnVendorEvent));
  // A second removal finds no registration and reports an error.
  EXPECT_NE(0u, SUITE_ENTRY(WifiUnregisterEventCallback)(&OnVendorEvent));
  W().RunFor(1000);
  EXPECT_EQ(1u, Seen().size());
  ASSERT_EQ(2u, Model().RaisedEvents().size());
  // The late event stays in the model's record, with a count of zero receivers.
  EXPECT_EQ(0, Model().RaisedEvents()[1].deliveredTo);
}

TEST_F(KestoApiTest, SettingsByIdAndAsTheImpersonatedUser) {
  Model().SetSetting(209, 2);
  Model().SetSetting(201, 1);
  Model().SetUserSetting("alice", 201, 0);
  Model().SetPolicy(416, 1);
  Model().SetSettingString(481, "30");
  auto getSetting = SUITE_ENTRY(WifiGetSettingDword);

  // A marker value the service does not hold, so an output left unwritten can be told from one
  // that was filled in.
  std::uint32_t v = 0xAAAA;
  EXPECT_EQ(0u, getSetting(209, &v));
  EXPECT_EQ(2u, v);
  EXPECT_EQ(0u, getSetting(201, &v));
  EXPECT_EQ(1u, v);  // the service itself
  ASSERT_TRUE(W().Sess().Impersonate(W().CurrentThreadId(), "alice"));
  EXPECT_EQ(0u, getSetting(201, &v));
  EXPECT_EQ(0u, v);
  EXPECT_EQ("alice", W().CallsTo("WifiGetSettingDword").back().Arg("user"));
  // Impersonation belongs to the thread and lasts until reverted, so it ends here before the
  // remaining lookups run as the service.
  W().Sess().Revert(W().CurrentThreadId());

  v = 0xAAAA;
  EXPECT_EQ(kesto::kNotFound, getSetting(210, &v));
  // A failed lookup leaves the caller's variable as it was.
  EXPECT_EQ(0xAAAAu, v);
  EXPECT_EQ(kesto::kNotFound, getSetting(416, &v));  // a policy, not a setting
  EXPECT_EQ(0u, SUITE_ENTRY(WifiGetPolicyDword)(416, &v));
  EXPECT_EQ(1u, v);

  char text[10];
  // Filled with non-zero bytes, so the string comparison passes only if the call writes the
  // terminator too.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(0u, SUITE_ENTRY(WifiGetSettingString)(481, text, sizeof text));
  EXPECT_STREQ("30", text);
  // "30" needs three bytes with its terminator. The two-byte buffer gets kMoreData and keeps its
  // first character, so no partial text is written there.
  char small[2] = {'d', 0};
  EXPECT_EQ(kesto::kMoreData, SUITE_ENTRY(WifiGetSettingString)(481, small, sizeof small));
  EXPECT_EQ('d', small[0]);
}

TEST_F(KestoApiTest, FaultsByIdFailWithThePlannedCodeOrTakeVirtualTime) {
  Model().SetSetting(208, 3);
  Model().SetSetting(209, 2);
  // The ":209" limits the fault to that setting id: 209 fails with code 5 and writes nothing,
  // while 208 still reads 3.
  W().InjectFault("WifiGetSettingDword:209", FaultSpec{FaultSpec::When::Always, 1, true, 5});
  auto getSetting = SUITE_ENTRY(WifiGetSettingDword);
  std::uint32_t v = 0xAAAA;
  EXPECT_EQ(5u, getSetting(209, &v));
  EXPECT_EQ(0xAAAAu, v);
  EXPECT_EQ("5", W().CallsTo("WifiGetSettingDword").back().result);
  EXPECT_EQ(0u, getSetting(208, &v));
  EXPECT_EQ(3u, v);

  // This fault does not fail the call; it makes it take 2500 virtual milliseconds. The clock moves
  // inside the call, with no RunFor, and the value is still delivered.
  W().InjectFault("WifiGetAdapterState", FaultSpec{FaultSpec::When::Once, 1, false, 0, 2500});
  const Ms start = W().Now();
  EXPECT_EQ(0u, Entry<vendor::PFN_WifiGetAdapterValue>("WifiGetAdapterState")(1, &v));
  EXPECT_EQ(1u, v);
  EXPECT_EQ(start + 2500, W().Now());
}

}  // namespace

namespace {

TEST_F(KestoApiTest, TheAssetTrackingRecordIsLoggedByItsBytes) {
  std::uint8_t record[272] = {};
  record[0] = 0x01;
  record[4] = 0x2a;
  record[100] = 0xff;
  const vendor::RequestHeader h = vendor::MakeHeader(272);
  ASSERT_EQ(0u, SUITE_ENTRY(WifiSetAssetTrackConfig)(1, &h, record));
  // The log holds one two-digit lowercase hex group per byte. Five bytes are written here, 95
  // zeros fill up to index 99, then come the ff at 100 and 171 more zeros: 272 in all.
  std::string expected = "01 00 00 00 2a";
  for (int i = 5; i < 100; ++i) expected += " 00";
  expected += " ff";
  for (int i = 101; i < 272; ++i) expected += " 00";
  EXPECT_EQ(expected, W().CallsTo("WifiSetAssetTrackConfig").back().Arg("record"));

  // A header that does not give the record's size: its bytes are not read.
  const vendor::RequestHeader small = vendor::MakeHeader(16);
  EXPECT_NE(0u, SUITE_ENTRY(WifiSetAssetTrackConfig)(1, &small, record));
  EXPECT_EQ("set", W().CallsTo("WifiSetAssetTrackConfig").back().Arg("record"));
  // With a correct header the missing record alone causes the refusal, and the log says "null"
  // where the wrong size gave "set".
  EXPECT_NE(0u, SUITE_ENTRY(WifiSetAssetTrackConfig)(1, &h, nullptr));
  EXPECT_EQ("null", W().CallsTo("WifiSetAssetTrackConfig").back().Arg("record"));
}

}  // namespace
}  // namespace kestoapitest
