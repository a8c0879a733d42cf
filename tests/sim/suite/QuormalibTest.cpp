// The profile manager stand-in through its exported entry points.
#include <cstring>

#include "sim/suite/Quormalib.h"
#include "tests/sim/suite/SuiteLibraries.h"
#include "vendorapi/Records.h"

using namespace sim;

namespace {

// The SSID is built from the name, so "Cafe" gives "Cafe-net", which later tests compare against.
// Fields not set here keep the defaults of WifiProfile.
WifiProfile Profile(const std::string& name, std::uint32_t type) {
  WifiProfile p;
  p.name = name;
  p.ssid = name + "-net";
  p.profileType = type;
  return p;
}

// Each test starts with four profiles in the suite store and none put into the native one. The
// fixture opens no bracket itself: tests call Open and Close, because being outside a bracket is
// one of the cases under test.
class QuormalibTest : public SuiteTest {
 protected:
  // The base set-up goes first, since it prepares the world that Model() reaches and loads the
  // libraries. The order of the four inserts matters: the list tests expect Home before Cafe.
  void SetUp() override {
    SuiteTest::SetUp();
    Model().PutProfile(ProfileStoreId::Suite, Profile("Home", kProfileUser));
    Model().PutProfile(ProfileStoreId::Suite, Profile("Corp", kProfileGroupPolicy));
    Model().PutProfile(ProfileStoreId::Suite, Profile("Cafe", kProfileUser));
    Model().PutProfile(ProfileStoreId::Suite, Profile("Sso", kProfileSingleSignOn));
  }
  // These arguments are accepted; the same call with 1 as its last argument is refused with
  // kInvalidParameter, as the first test checks.
  std::uint32_t Open() { return SUITE_ENTRY(WifiCmdInitProfMgr)(0, 0, 0, 1, 0); }
  std::uint32_t Close() { return SUITE_ENTRY(WifiCmdUnInitProfMgr)(); }
  // The names of a preferred list, or the call's failure.
  std::vector<std::string> Names(std::uint32_t mask, std::uint32_t* result = nullptr) {
    const vendor::RequestHeader h = vendor::MakeHeader(4);
    // The pointer starts as its own address, which is not null. When the call reports kNothing, a
    // null here therefore proves that the call cleared it.
    void* list = &list;
    std::uint32_t r = SUITE_ENTRY(WifiGetPreferredProfileList)(&h, &list, mask);
    if (result != nullptr) *result = r;
    std::vector<std::string> names;
    // A failed call yields an empty vector, so a caller that must tell "nothing" from "not open"
    // has to pass result. There is no list to free on this path.
    if (r != quorma::kSuccess) {
      if (r == quorma::kNothing) {
        EXPECT_EQ(nullptr, list);
      }
      return names;
    }
    vendor::ListView<vendor::PreferredEntry> view(list);
    // The names are copied into strings before the list is released below, so the returned vector
    // does not depend on the library's block. Freeing it here is what lets tests expect
    // Outstanding() to be empty.
    for (std::size_t i = 0; i < view.size(); ++i) names.push_back(view.at(i).Name());
    EXPECT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiFreeProfileList)(list));
    return names;
  }
  // The default type of 0 finds user profiles such as Home and Cafe. A nonzero type must match the
  // profile's kind: Corp asked for as kProfileUser gives kNothing.
  std::uint32_t Get(const char* name, vendor::ProfileRecord& r, std::uint32_t type = 0) {
    const vendor::RequestHeader h = vendor::MakeHeader(3660);
    return SUITE_ENTRY(WifiGetProfile)(name, &h, r.data(), 0, type);
  }
};

TEST_F(QuormalibTest, CallsOutsideAnOpenBracketOfTheCallingThreadFail) {
  std::uint32_t result = 0;
  // All calls before Open must report kNotOpen, even Close and the store selection. The refused
  // init after them must leave no session behind, or the count of 1 further down would not hold.
  EXPECT_TRUE(Names(kProfileUser, &result).empty());
  EXPECT_EQ(quorma::kNotOpen, result);
  EXPECT_EQ(quorma::kNotOpen, Close());
  EXPECT_EQ(quorma::kNotOpen, SUITE_ENTRY(WifiCmdSelectProfileStore)(0));
  EXPECT_EQ(quorma::kInvalidParameter, SUITE_ENTRY(WifiCmdInitProfMgr)(0, 0, 0, 1, 1));

  ASSERT_EQ(quorma::kSuccess, Open());
  // Another thread has no bracket of its own.
  std::uint32_t other = 0;
  W().SpawnThread("other", [&] {
    vendor::ProfileRecord r;
    other = Get("Home", r);
  });
  // The spawned thread has finished its call when this returns, so the result it wrote through the
  // reference can be read.
  W().RunUntilIdle();
  EXPECT_EQ(quorma::kNotOpen, other);
  vendor::ProfileRecord r;
  // The bracket of the test's own thread is untouched by the other thread's failure, and only one
  // session is counted. After Close the same lookup fails again.
  EXPECT_EQ(quorma::kSuccess, Get("Home", r));
  EXPECT_EQ(1u, Model().OpenProfMgrSessions());
  EXPECT_EQ(quorma::kSuccess, Close());
  EXPECT_EQ(0u, Model().OpenProfMgrSessions());
  EXPECT_EQ(quorma::kNotOpen, Get("Home", r));
}

TEST_F(QuormalibTest, PreferredListsByKindMaskInListOrder) {
  ASSERT_EQ(quorma::kSuccess, Open());
  EXPECT_EQ((std::vector<std::string>{"Home", "Cafe"}), Names(kProfileUser));
  EXPECT_EQ(std::vector<std::string>{"Corp"}, Names(kProfileGroupPolicy));
  // Corp was stored second but comes last here: the combined list puts the group policy profile
  // after the user and single sign-on ones, and keeps insertion order between Home and Cafe.
  EXPECT_EQ((std::vector<std::string>{"Home", "Cafe", "Sso", "Corp"}),
            Names(kProfileUser | kProfileSingleSignOn | kProfileGroupPolicy));
  std::uint32_t result = 0;
  EXPECT_TRUE(Names(kProfileIT, &result).empty());
  EXPECT_EQ(quorma::kNothing, result);

  // The order set by name; names the store does not hold are skipped.
  std::vector<std::uint8_t> names(4 + 3 * 64, 0);
  // The buffer is a 4-byte count followed by 64-byte name slots, so three names start at 4, 68 and
  // 132 and end at 196. The zero fill pads the rest of each slot.
  const std::int32_t count = 3;
  std::memcpy(names.data(), &count, 4);
  std::strcpy(reinterpret_cast<char*>(names.data() + 4), "Cafe");
  std::strcpy(reinterpret_cast<char*>(names.data() + 68), "Gone");
  std::strcpy(reinterpret_cast<char*>(names.data() + 132), "Home");
  const vendor::RequestHeader h = vendor::MakeHeader(4);
  EXPECT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiSetPreferredProfileList)(&h, names.data(), 0, kProfileUser));
  EXPECT_EQ((std::vector<std::string>{"Cafe", "Home"}), Names(kProfileUser));
  // The call log keeps the names as they were passed, "Gone" included, while the resulting order
  // above holds only the two profiles that exist.
  EXPECT_EQ("Cafe,Gone,Home", W().CallsTo("WifiSetPreferredProfileList").back().Arg("names"));
  EXPECT_EQ(quorma::kSuccess, Close());
  // Each list that Names received was freed by it, so no block is left over.
  EXPECT_TRUE(Model().Outstanding().empty());
}

TEST_F(QuormalibTest, EntryCarriesTheProfileFieldsAtTheirOffsets) {
  WifiProfile p = Profile("Office", kProfileIT);
  // The numeric fields get different values (2, 4, 6 and 5), so two swapped offsets would show up
  // as a wrong number. The flags can only be told apart as 1 or 0.
  p.bssidText = "001122334455";
  p.networkKind = 2;
  p.encryption = 4;
  p.authentication = 6;
  p.eapType = 5;
  p.is8021x = 1;
  p.hidden = 1;
  p.listExcluded = 1;
  p.listEnabled = 0;
  Model().PutProfile(ProfileStoreId::Suite, p);
  ASSERT_EQ(quorma::kSuccess, Open());
  const vendor::RequestHeader h = vendor::MakeHeader(4);
  void* list = nullptr;
  ASSERT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiGetPreferredProfileList)(&h, &list, kProfileIT));
  vendor::PreferredEntry e = vendor::ListView<vendor::PreferredEntry>(list).at(0);
  EXPECT_EQ("Office", e.Name());
  EXPECT_EQ("Office-net", e.Ssid());
  EXPECT_EQ("001122334455", e.BssidText());
  EXPECT_EQ(1u, e.U32(vendor::PreferredEntry::kHidden));
  EXPECT_EQ(2u, e.U32(vendor::PreferredEntry::kNetworkKind));
  EXPECT_EQ(4u, e.U32(vendor::PreferredEntry::kEncryption));
  EXPECT_EQ(6u, e.U32(vendor::PreferredEntry::kAuthentication));
  EXPECT_EQ(5u, e.U32(vendor::PreferredEntry::kEapType));
  EXPECT_EQ(kProfileIT, e.U32(vendor::PreferredEntry::kProfileType));
  EXPECT_EQ(1u, e.U32(vendor::PreferredEntry::k8021x));
  // listExcluded arrives in kMustBeZero and listEnabled in kMustBeNonZero. This profile has 1 and
  // 0 there, and the library still lists it: the values are passed on, not used as a filter.
  EXPECT_EQ(1u, e.U32(vendor::PreferredEntry::kMustBeZero));
  EXPECT_EQ(0u, e.U32(vendor::PreferredEntry::kMustBeNonZero));
  SUITE_ENTRY(WifiFreeProfileList)(list);

  vendor::ProfileRecord r;
  // The full record has a layout of its own, so the same values are checked again through its
  // offsets.
  ASSERT_EQ(quorma::kSuccess, Get("Office", r, kProfileIT));
  EXPECT_EQ("Office-net", r.Ssid());
  EXPECT_EQ(2u, r.U32(vendor::ProfileRecord::kNetworkKind));
  EXPECT_EQ(6u, r.U32(vendor::ProfileRecord::kAuthentication));
  EXPECT_EQ(4u, r.U32(vendor::ProfileRecord::kEncryption));
  EXPECT_EQ(1u, r.U32(vendor::ProfileRecord::k8021x));
  Close();
}

TEST_F(QuormalibTest, StoresAreSeparateAndWritesGoToTheSelectedOne) {
  ASSERT_EQ(quorma::kSuccess, Open());
  vendor::ProfileRecord r;
  // This record is written to the native store further down. That relies on the failed lookup on
  // the next line leaving r as it was.
  ASSERT_EQ(quorma::kSuccess, Get("Corp", r, kProfileGroupPolicy));
  EXPECT_EQ(quorma::kNothing, Get("Corp", r, kProfileUser));  // the type selects too
  // A hit is reported as kExists, not kSuccess; a miss is kNothing.
  EXPECT_EQ(quorma::kExists, SUITE_ENTRY(WifiFindProfile)("Corp", kProfileGroupPolicy));

  // Selector 1 switches the bracket to the native store and 0 back to the suite store. Corp is
  // missing here until WifiSetProfile creates it.
  ASSERT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiCmdSelectProfileStore)(1));
  EXPECT_EQ(quorma::kNothing, SUITE_ENTRY(WifiFindProfile)("Corp", kProfileGroupPolicy));
  const vendor::RequestHeader h = vendor::MakeHeader(3660);
  EXPECT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiSetProfile)(&h, r.data(), 0, kProfileGroupPolicy));
  EXPECT_EQ(quorma::kExists, SUITE_ENTRY(WifiFindProfile)("Corp", kProfileGroupPolicy));
  EXPECT_TRUE(Model().ProfileRecord(ProfileStoreId::Native, "Corp").has_value());

  // Custom user data of a native-store profile comes back in a block to free.
  const std::uint8_t marker[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiCmdSetMSProfileCustomUserData)("Corp", marker, 16));
  void* data = nullptr;
  std::uint32_t length = 0;
  ASSERT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiGetMSProfileCustomUserData)("Corp", &data, &length));
  ASSERT_EQ(16u, length);
  EXPECT_EQ(0, std::memcmp(data, marker, 16));
  SUITE_ENTRY(WifiFreeProfileList)(data);
  EXPECT_EQ(quorma::kNothing, SUITE_ENTRY(WifiGetMSProfileCustomUserData)("Nobody", &data, &length));

  // The first delete removes the native copy and the second finds nothing. An update then fails as
  // well, because unlike WifiSetProfile it does not create a missing profile.
  EXPECT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiCmdDeleteProfile)("Corp", 0, kProfileGroupPolicy));
  EXPECT_EQ(quorma::kNothing, SUITE_ENTRY(WifiCmdDeleteProfile)("Corp", 0, kProfileGroupPolicy));
  EXPECT_EQ(quorma::kNothing, SUITE_ENTRY(WifiUpdateProfile)(&h, r.data(), 0, 1, kProfileGroupPolicy));

  ASSERT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiCmdSelectProfileStore)(0));
  // The suite store's Corp survived the delete made in the other store.
  EXPECT_EQ(quorma::kExists, SUITE_ENTRY(WifiFindProfile)("Corp", kProfileGroupPolicy));
  r.SetU32(vendor::ProfileRecord::kEncryption, 7);
  EXPECT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiUpdateProfile)(&h, r.data(), 0, 1, kProfileGroupPolicy));
  // The model's raw record is read directly: the value 7 written through kEncryption must appear
  // at offset 160 of the 3660 bytes.
  EXPECT_EQ(7u, vendor::ReadU32(Model().ProfileRecord(ProfileStoreId::Suite, "Corp")->data(), 3660, 160));
  Close();
  EXPECT_TRUE(Model().Outstanding().empty());
}

TEST_F(QuormalibTest, LastProfileIsWhatTheVendorServiceReportsAsLastApplied) {
  const vendor::RequestHeader h = vendor::MakeHeader(3660);
  vendor::ProfileRecord last;
  // No profile has been set as last yet, so the call must fail. It is made outside a bracket here
  // and again after Close, where it succeeds.
  EXPECT_NE(0u, SUITE_ENTRY(WifiGetLastAppliedProfile)(1, &h, last.data()));

  ASSERT_EQ(quorma::kSuccess, Open());
  vendor::ProfileRecord r;
  ASSERT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiGetProfileForApply)("Cafe", &h, r.data(), kProfileUser));
  // The failed lookup shares r with the successful one and must not disturb it, since r is passed
  // on as the last profile and must still be Cafe.
  EXPECT_EQ(quorma::kNothing, SUITE_ENTRY(WifiGetProfileForApply)("Nobody", &h, r.data(), kProfileUser));
  EXPECT_EQ(quorma::kSuccess, SUITE_ENTRY(WifiSetLastProfile)(&h, r.data(), 1));
  Close();
  ASSERT_EQ(0u, SUITE_ENTRY(WifiGetLastAppliedProfile)(1, &h, last.data()));
  EXPECT_EQ("Cafe", last.Name());
  EXPECT_EQ("Cafe-net", last.Ssid());
}

TEST_F(QuormalibTest, FaultByProfileNameFailsOnlyThatProfile) {
  W().InjectFault("WifiGetProfile:Home", FaultSpec{FaultSpec::When::Always, 1, true, 0x80040001});
  ASSERT_EQ(quorma::kSuccess, Open());
  vendor::ProfileRecord r;
  // A marker is placed at offset 0 before the call; finding it afterwards shows that the failed
  // call wrote nothing there.
  r.SetU32(0, 0x5A5A);
  EXPECT_EQ(0x80040001u, Get("Home", r));
  EXPECT_EQ(0x5A5Au, r.U32(0));
  // The log holds the injected error as hexadecimal text, not as a number.
  EXPECT_EQ("0x80040001", W().CallsTo("WifiGetProfile").back().result);
  EXPECT_EQ(quorma::kSuccess, Get("Cafe", r));
  Close();
}

}  // namespace
