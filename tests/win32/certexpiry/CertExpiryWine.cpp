// Sv7ZOroS.dll under Wine: the vendor service's connection check runs the certificate expiry
// warning on crypt32. The connection's certificate (made by OpenSSL at build time, expiring
// in about ten days) is in the user's personal store; the warning period is set one day past
// its day count, then at it: the alert is raised just inside the period, not at its edge.
#include "ModuleLibrary.h"
#include "certexpiry/CertDate.h"
#include "certexpiry/CertificateInfo.h"
#include "sim/suite/win32/SuiteWorldWin32.h"
#include "sim/suite/win32/VendorThread.h"
#include "sim/world/Wireless.h"

#include "WinApi.h"

#include "TestCertificateFiles.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using win32test::ModuleLibrary;

constexpr std::int32_t kConnectionCheckEvent = 0x405;
constexpr const char* kAlertText = "Varnel Certificate Center";
constexpr const char* kCheckDone = "WM_CERT_EXPIRY_MSG - exit";
constexpr DWORD kCheckWaitMs = 20000;  // real time under Wine, for a check that takes milliseconds

using sv7test::CertificateFile;
using sv7test::ReadFile;

std::string ArgOf(const sim::suitehost::CallRecord& call, const std::string& name) {
  for (const auto& [key, value] : call.args) {
    if (key == name) return value;
  }
  return {};
}

sim::wifirec::Bytes Word(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

class Win32CertificateExpiry : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::suitehost::Model().Reset();
    sim::win32host::ResetLogs();
    // The certificate, with a key-provider property: the module finds the user's
    // certificates by it (it looks at no key for the warning).
    std::vector<BYTE> der = ReadFile(CertificateFile("soon.cer"));
    ASSERT_FALSE(der.empty());
    HCERTSTORE store = ::CertOpenSystemStoreA(0, "MY");
    ASSERT_NE(store, nullptr);
    PCCERT_CONTEXT cert = nullptr;
    ASSERT_TRUE(::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, &cert));
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = const_cast<wchar_t*>(L"Sv7 expiring soon");
    info.pwszProvName = const_cast<wchar_t*>(MS_ENHANCED_PROV_W);
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = AT_KEYEXCHANGE;
    EXPECT_TRUE(::CertSetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
    BYTE hash[20] = {};
    DWORD size = sizeof hash;
    EXPECT_TRUE(::CertGetCertificateContextProperty(cert, CERT_HASH_PROP_ID, hash, &size));
    m_hash.assign(hash, hash + size);
    ::CertFreeCertificateContext(cert);
    // Closed, so that the store the module opens holds it (Wine writes a store out on close).
    ::CertCloseStore(store, 0);
  }

  void TearDown() override {
    CRYPT_HASH_BLOB blob{static_cast<DWORD>(m_hash.size()), m_hash.data()};
    auto deleteFromStore = [&blob] {
      HCERTSTORE store = ::CertOpenSystemStoreA(0, "MY");
      if (store == nullptr) return false;
      PCCERT_CONTEXT cert =
          ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &blob, nullptr);
      if (cert != nullptr) ::CertDeleteCertificateFromStore(cert);  // gives the context back too
      ::CertCloseStore(store, 0);
      return cert != nullptr;
    };
    // Wine (8.0) does not write a deletion from the registry store out: there the
    // certificate's registry key goes as well.
    if (deleteFromStore() && deleteFromStore()) {
      std::string key = "Software\\Microsoft\\SystemCertificates\\MY\\Certificates\\";
      for (BYTE b : m_hash) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        key += hex;
      }
      ::RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    }
  }

  // The day count the module works with: the certificate's local expiry date from now.
  std::int32_t DaysLeft() const {
    zoro::CertificateHashBlob blob;
    std::copy(m_hash.begin(), m_hash.end(), blob.rgbHash);
    blob.cbHash = static_cast<DWORD>(m_hash.size());
    zoro::CertificateInfoPtr info = zoro::FindCertificateByHash(blob);
    EXPECT_NE(info, nullptr);
    if (info == nullptr || !info->bExpiryKnown) return -1;
    plat::DATE now = 0;
    EXPECT_TRUE(zoro::LocalNowAsDate(&now));
    return zoro::DaysUntil(info->dExpiry, now).value_or(-1);
  }

  // Connected with "Corp", an EAP-TLS user profile naming the certificate by its hash; the
  // connection status asks for the certificate check.
  void Connect() {
    sim::Wireless& wifi = sim::suitehost::Model();
    sim::WifiProfile p;
    p.name = "Corp";
    p.ssid = "CorpNet";
    p.profileType = sim::kProfileUser;
    p.authentication = 5;
    p.encryption = 5;
    p.is8021x = 1;
    p.eapType = 3;
    sim::wifirec::Bytes hash(m_hash.begin(), m_hash.end());
    hash.resize(60, 0);
    p.raw = {{384, hash}, {444, Word(static_cast<std::uint32_t>(m_hash.size()))}};
    wifi.PutProfile(sim::ProfileStoreId::Suite, p);
    wifi.SetConnected(1, p.Record());
    wifi.UpdateAdapter(1, [](sim::WifiAdapter& a) {
      a.connection.word116 = 1;
      a.connection.word120 = 1;
    });
  }

  // Raises the connection check and waits until the main thread has handled it; the alerts
  // it raised.
  static std::vector<sim::suitehost::CallRecord> Check() {
    sim::win32host::ResetLogs();
    sim::suitehost::Model().Traces().ClearLines();
    sim::suitehost::Model().RaiseEvent(kConnectionCheckEvent);
    sim::win32host::DrainVendorThread();
    const ULONGLONG deadline = ::GetTickCount64() + kCheckWaitMs;
    while (!sim::suitehost::Model().Traces().HasLine(kCheckDone) && ::GetTickCount64() < deadline) ::Sleep(10);
    EXPECT_TRUE(sim::suitehost::Model().Traces().HasLine(kCheckDone)) << "the check did not run";
    std::vector<sim::suitehost::CallRecord> alerts;
    for (const auto& call : sim::win32host::Calls()) {
      if (call.function == "EvTraceString" && ArgOf(call, "eventId") == "0x80041412") alerts.push_back(call);
    }
    return alerts;
  }

  std::vector<BYTE> m_hash;
};

TEST_F(Win32CertificateExpiry, TheAlertIsRaisedJustInsideTheWarningPeriodAndNotAtItsEdge) {
  const std::int32_t days = DaysLeft();
  ASSERT_GE(days, 1) << "the certificate was made more than nine days ago: rebuild to make it again";
  ASSERT_LE(days, 10);

  sim::Wireless& wifi = sim::suitehost::Model();
  wifi.SetPolicy(480, 1);  // the certificate check is on
  wifi.SetSettingString(482, kAlertText);
  Connect();
  ModuleLibrary module;
  ASSERT_TRUE(module.Loaded());
  ASSERT_EQ(module.Run(), 1);

  // Just inside: it expires within the period.
  wifi.SetSettingString(481, std::to_string(days + 1));
  const auto inside = Check();
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(ArgOf(inside[0], "type"), "65");
  EXPECT_EQ(ArgOf(inside[0], "text"), "Cert expiry alert");
  EXPECT_EQ(ArgOf(inside[0], "opt2"), std::string("/CMD:24|") + kAlertText);
  EXPECT_TRUE(wifi.Traces().HasLine("ZOroSvc: FireCertExpiryWarning"));
  EXPECT_FALSE(wifi.Traces().HasLine("ZOroSvc: FireCertExpiryWarning : Unable to determine expiry date correctly."));

  // At the edge: as many days left as the period has, no alert.
  wifi.SetSettingString(481, std::to_string(days));
  EXPECT_TRUE(Check().empty());
  EXPECT_FALSE(wifi.Traces().HasLine("ZOroSvc: FireCertExpiryWarning"));
  EXPECT_FALSE(wifi.Traces().HasLine("ZOroSvc: FireCertExpiryWarning : Unable to determine expiry date correctly."))
      << "the certificate was found";

  EXPECT_EQ(module.Stop(), 1);
}

}  // namespace
