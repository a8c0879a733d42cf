// The certificate lookups on crypt32: certificates made by OpenSSL at build time (a client
// certificate with a UPN, a later one, one for smart-card logon, an expired one, one revoked
// by the CA's CRL, one for e-mail only, one without its private key, one whose key-provider
// property names a container that does not exist) are imported into the current user's
// stores of the Wine prefix, then found by hash and ranked.
#include "certexpiry/CertDate.h"
#include "certexpiry/CertificateInfo.h"
#include "platform/Certificates.h"

#include "WinApi.h"

#include "TestCertificateFiles.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using sv7test::CertificateFile;
using sv7test::ReadFile;

zoro::CertificateHashBlob HashOf(const std::string& name) {
  std::vector<BYTE> der = ReadFile(CertificateFile(name + ".cer"));
  zoro::CertificateHashBlob blob;
  PCCERT_CONTEXT cert = ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  EXPECT_NE(cert, nullptr) << name;
  if (cert == nullptr) return blob;
  DWORD size = sizeof blob.rgbHash;
  EXPECT_TRUE(::CertGetCertificateContextProperty(cert, CERT_HASH_PROP_ID, blob.rgbHash, &size));
  blob.cbHash = size;
  ::CertFreeCertificateContext(cert);
  return blob;
}

std::vector<BYTE> HashBytes(const zoro::CertificateHashBlob& blob) {
  return std::vector<BYTE>(blob.rgbHash, blob.rgbHash + blob.cbHash);
}
std::vector<BYTE> HashBytes(const zoro::CertificateInfo& info) {
  return std::vector<BYTE>(info.rgbHash, info.rgbHash + info.cbHash);
}

void ImportPfx(HCERTSTORE my, const std::string& name) {
  std::vector<BYTE> pfx = ReadFile(CertificateFile(name + ".pfx"));
  ASSERT_FALSE(pfx.empty()) << name;
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), pfx.data()};
  HCERTSTORE imported = ::PFXImportCertStore(&blob, L"sv7", CRYPT_USER_KEYSET);
  ASSERT_NE(imported, nullptr) << name << " " << ::GetLastError();
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = ::CertEnumCertificatesInStore(imported, cert)) != nullptr) {
    ASSERT_TRUE(::CertAddCertificateContextToStore(my, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) << name;
  }
  ::CertCloseStore(imported, 0);
}

// A certificate without its private key: no key-provider information.
void ImportWithoutKey(HCERTSTORE my, const std::string& name) {
  std::vector<BYTE> der = ReadFile(CertificateFile(name + ".cer"));
  ASSERT_TRUE(::CertAddEncodedCertificateToStore(my, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
}

// A certificate whose key-provider property names a container no provider holds: it is
// found by that property, and its key cannot be had.
constexpr const wchar_t* kMissingContainer = L"Sv7 container that does not exist";

void ImportWithLostKey(HCERTSTORE my, const std::string& name) {
  std::vector<BYTE> der = ReadFile(CertificateFile(name + ".cer"));
  PCCERT_CONTEXT added = nullptr;
  ASSERT_TRUE(::CertAddEncodedCertificateToStore(my, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, &added));
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = const_cast<wchar_t*>(kMissingContainer);
  info.pwszProvName = const_cast<wchar_t*>(MS_ENHANCED_PROV_W);
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_KEYEXCHANGE;
  EXPECT_TRUE(::CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info)) << ::GetLastError();
  ::CertFreeCertificateContext(added);
}

// The key container of a certificate that goes, so that its name can serve a new key.
void DeleteKeyContainer(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!::CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) return;
  std::vector<BYTE> block(size);
  if (!::CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, block.data(), &size)) return;
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(block.data());
  HCRYPTPROV provider = 0;
  ::CryptAcquireContextW(&provider, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                         CRYPT_DELETEKEYSET | (info->dwFlags & CRYPT_MACHINE_KEYSET));
}

constexpr const char* kWithKeys[] = {"client", "smartcard", "expired", "revoked", "later", "email"};

class Win32Certificates : public ::testing::Test {
 protected:
  // The prefix's stores are this suite's alone: they end up holding exactly the test
  // certificates and the CA's CRL. A certificate imported by an earlier run stays, with its
  // key: Wine's key store cannot import a key into a container it holds already (the build
  // gives these tests a fresh prefix with every new set of certificates).
  static void SetUpTestSuite() {
    HCERTSTORE my = ::CertOpenSystemStoreA(0, "MY");
    HCERTSTORE ca = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"CA");
    ASSERT_NE(my, nullptr);
    ASSERT_NE(ca, nullptr);
    std::vector<std::vector<BYTE>> wanted;
    for (const char* name : kWithKeys) wanted.push_back(HashBytes(HashOf(name)));
    wanted.push_back(HashBytes(HashOf("nokey")));
    wanted.push_back(HashBytes(HashOf("lostkey")));
    // Certificates of earlier builds go.
    std::vector<std::vector<BYTE>> present;
    PCCERT_CONTEXT cert = nullptr;
    std::vector<PCCERT_CONTEXT> stale;
    while ((cert = ::CertEnumCertificatesInStore(my, cert)) != nullptr) {
      BYTE hash[20] = {};
      DWORD size = sizeof hash;
      ::CertGetCertificateContextProperty(cert, CERT_HASH_PROP_ID, hash, &size);
      std::vector<BYTE> h(hash, hash + size);
      if (std::find(wanted.begin(), wanted.end(), h) == wanted.end())
        stale.push_back(::CertDuplicateCertificateContext(cert));
      else
        present.push_back(h);
    }
    for (PCCERT_CONTEXT c : stale) {
      DeleteKeyContainer(c);
      ::CertDeleteCertificateFromStore(c);
    }
    for (const char* name : kWithKeys) {
      if (std::find(present.begin(), present.end(), HashBytes(HashOf(name))) == present.end()) ImportPfx(my, name);
    }
    ImportWithoutKey(my, "nokey");
    ImportWithLostKey(my, "lostkey");
    std::vector<BYTE> crl = ReadFile(CertificateFile("ca.crl"));
    ASSERT_TRUE(::CertAddEncodedCRLToStore(ca, X509_ASN_ENCODING, crl.data(), static_cast<DWORD>(crl.size()),
                                           CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    ::CertCloseStore(ca, 0);
    ::CertCloseStore(my, 0);
  }
};

TEST_F(Win32Certificates, TheRecordOfAClientCertificate) {
  zoro::CertificateHashBlob hash = HashOf("client");
  ASSERT_EQ(hash.cbHash, 20u);
  zoro::CertificateInfoPtr info = zoro::FindCertificateByHash(hash);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(HashBytes(*info), HashBytes(hash));
  // Wine's crypt32 reads no UPN from the alternative name; Windows does, and then it is the
  // display name too.
  ASSERT_NE(info->pszUpn, nullptr);
  const std::string upn = info->pszUpn.get();
  EXPECT_TRUE(upn.empty() || upn == "wineuser@varnel.com") << upn;
  EXPECT_STREQ(info->pszDisplayName.get(), upn.empty() ? "Sv7 Client" : upn.c_str());
  EXPECT_STREQ(info->pszIssuerName.get(), "Varnel Test CA");
  ASSERT_NE(info->pszIssuerDomain, nullptr);
  const std::string dc = info->pszIssuerDomain.get();
  EXPECT_TRUE(dc == "varnel" || dc == "com") << dc;
  EXPECT_EQ(info->dwUsageClass, zoro::kUsageClientAuth);

  // The local date of NotAfter, as a value and as the short date text: about 400 days ahead.
  ASSERT_NE(info->pszExpiryDate, nullptr);
  ASSERT_TRUE(info->bExpiryKnown) << info->pszExpiryDate.get();
  EXPECT_EQ(info->dExpiry, static_cast<plat::DATE>(static_cast<long long>(info->dExpiry))) << "a midnight";
  plat::DATE now = 0;
  ASSERT_TRUE(zoro::LocalNowAsDate(&now));
  auto days = zoro::DaysUntil(info->dExpiry, now);
  ASSERT_TRUE(days.has_value());
  EXPECT_GE(*days, 398);
  EXPECT_LE(*days, 400);
}

TEST_F(Win32Certificates, TheLookupByHashSkipsSmartCardLogonAndCertificatesWithoutKey) {
  EXPECT_EQ(zoro::FindCertificateByHash(HashOf("smartcard")), nullptr);
  EXPECT_EQ(zoro::FindCertificateByHash(HashOf("nokey")), nullptr);
  // The lookup by hash checks neither validity nor revocation.
  for (const char* name : {"expired", "revoked"}) {
    zoro::CertificateInfoPtr info = zoro::FindCertificateByHash(HashOf(name));
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(HashBytes(*info), HashBytes(HashOf(name))) << name;
  }
  zoro::CertificateInfoPtr email = zoro::FindCertificateByHash(HashOf("email"));
  ASSERT_NE(email, nullptr);
  EXPECT_EQ(email->dwUsageClass, zoro::kUsageOther);
  EXPECT_EQ(zoro::FindCertificateByHash(zoro::CertificateHashBlob{}), nullptr);
}

// The key of "lostkey" cannot be had, and not for want of the user: it is found by its
// key-provider property, by hash, and left out of the candidates (it would rank between
// "later" and "client").
TEST_F(Win32Certificates, ACertificateWhoseKeyCannotBeHadIsFoundButNoCandidate) {
  zoro::CertificateInfoPtr info = zoro::FindCertificateByHash(HashOf("lostkey"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->dwUsageClass, zoro::kUsageClientAuth);

  HCERTSTORE my = ::CertOpenSystemStoreA(0, "MY");
  ASSERT_NE(my, nullptr);
  zoro::CertificateHashBlob hash = HashOf("lostkey");
  CRYPT_HASH_BLOB blob{hash.cbHash, hash.rgbHash};
  PCCERT_CONTEXT cert = ::CertFindCertificateInStore(my, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &blob, nullptr);
  ASSERT_NE(cert, nullptr);
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD keySpec = 0;
  BOOL mustFree = FALSE;
  EXPECT_FALSE(::CryptAcquireCertificatePrivateKey(
      cert, CRYPT_ACQUIRE_SILENT_FLAG | CRYPT_ACQUIRE_NO_HEALING | CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG, nullptr, &key,
      &keySpec, &mustFree));
  EXPECT_NE(::GetLastError(), static_cast<DWORD>(NTE_SILENT_CONTEXT));
  ::CertFreeCertificateContext(cert);
  ::CertCloseStore(my, 0);

  zoro::CertificateInfoList list;
  zoro::EnumerateClientCertificates(list, "nobody", info->pszIssuerDomain ? info->pszIssuerDomain.get() : "");
  for (const auto& candidate : list) EXPECT_NE(HashBytes(*candidate), HashBytes(HashOf("lostkey")));
  EXPECT_EQ(list.size(), 2u) << "later and client";
}

TEST_F(Win32Certificates, TheCandidatesAreTheValidClientCertificatesLatestFirst) {
  const std::vector<std::vector<BYTE>> expected = {HashBytes(HashOf("later")), HashBytes(HashOf("client"))};
  // A user no name matches, in a domain the issuer's domain component (and the UPN) contain.
  zoro::CertificateInfoPtr client = zoro::FindCertificateByHash(HashOf("client"));
  ASSERT_TRUE(client && client->pszIssuerDomain);
  const std::string domain = client->pszIssuerDomain.get();
  zoro::CertificateInfoList list;
  zoro::EnumerateClientCertificates(list, "nobody", domain.c_str());
  std::vector<std::vector<BYTE>> ranked;
  for (const auto& info : list) ranked.push_back(HashBytes(*info));
  EXPECT_EQ(ranked, expected);
  for (const auto& info : list) EXPECT_EQ(info->dwMatchClass, zoro::kMatchDomainOnly);

  // For the account the program runs as: the same two, whatever their class.
  zoro::CertificateInfoList mine;
  zoro::GetUserClientCertificates(mine);
  ranked.clear();
  for (const auto& info : mine) ranked.push_back(HashBytes(*info));
  EXPECT_EQ(ranked, expected);
}

}  // namespace
