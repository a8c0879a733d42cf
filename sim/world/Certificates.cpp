/*
 * Keeps certificate stores, locale settings and a ledger of handed-out handles in memory, all
 * behind one mutex. A store handle only remembers a user and a store name; each enumeration step
 * looks that store up again, copies what it finds into a new context and records it until it is
 * freed. Unknown handles and double frees are answered with a failure value and, for the calls
 * that give something back, a line in m_errors. Methods ending in Locked expect the caller to hold
 * m_mutex, which is not recursive, so they must not call the public ones that lock it.
 */
#include "sim/world/Certificates.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Both parts are upper-cased, so ("alice", "my") and ("Alice", "MY") meet at the same key,
// "ALICE|MY".
std::string StoreKey(const std::string& user, const std::string& store) { return Upper(user) + "|" + Upper(store); }

plat::FILETIME ToFileTime(std::uint64_t t) {
  return plat::FILETIME{static_cast<plat::DWORD>(t), static_cast<plat::DWORD>(t >> 32)};
}

}  // namespace

// A handed-out certificate context: the context comes first, so its address is the key.
struct Certificates::Context {
  plat::CERT_CONTEXT context{};
  plat::CERT_INFO info{};
  SimCertificate certificate;
  std::size_t index = 0;  // position in its store when it was handed out
};

// A copy of the store's revoked ids as they were when the CRL was handed out; later Revoke calls
// show up only in a CRL fetched afterwards.
struct Certificates::Crl {
  char tag = 0;  // its address is the CRL context
  std::string storeKey;
  std::size_t index = 0;
  std::vector<std::string> revoked;
};

Certificates::Certificates() = default;
Certificates::~Certificates() = default;

// m_nextHandle is left running, so a store or key handle from before is not issued again and stays
// unknown. The contexts themselves are destroyed, so pointers to them must not be used after this.
void Certificates::Reset() {
  std::lock_guard lock(m_mutex);
  m_stores.clear();
  m_zone = TimeZone{};
  m_shortDate = "M/d/yyyy";
  m_open.clear();
  m_contexts.clear();
  m_crls.clear();
  m_keys.clear();
  m_errors.clear();
}

Certificates::Store& Certificates::StoreLocked(const std::string& user, const std::string& store) {
  return m_stores[StoreKey(user, store)];
}

const Certificates::Store* Certificates::FindStoreLocked(const std::string& user, const std::string& store) const {
  auto it = m_stores.find(StoreKey(user, store));
  return it == m_stores.end() ? nullptr : &it->second;
}

void Certificates::Add(const std::string& user, const std::string& store, SimCertificate certificate) {
  std::lock_guard lock(m_mutex);
  StoreLocked(user, store).certificates.push_back(std::move(certificate));
}

void Certificates::Revoke(const std::string& user, const std::string& store, const std::string& certificateId) {
  std::lock_guard lock(m_mutex);
  StoreLocked(user, store).revoked.push_back(certificateId);
}

std::vector<SimCertificate> Certificates::Contents(const std::string& user, const std::string& store) const {
  std::lock_guard lock(m_mutex);
  const Store* s = FindStoreLocked(user, store);
  return s ? s->certificates : std::vector<SimCertificate>{};
}

std::vector<std::string> Certificates::RevokedIds(const std::string& user, const std::string& store) const {
  std::lock_guard lock(m_mutex);
  const Store* s = FindStoreLocked(user, store);
  return s ? s->revoked : std::vector<std::string>{};
}

std::vector<std::uint8_t> Certificates::HashOf(const SimCertificate& certificate) {
  if (!certificate.hash.empty()) return certificate.hash;
  // FNV-1a over the id, stretched to the 20 bytes of a SHA-1 hash.
  std::vector<std::uint8_t> hash;
  std::uint64_t h = 1469598103934665603ull;
  for (char c : certificate.id) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  while (hash.size() < 20) {
    // Each round mixes in the position, 0 to 19, and takes the top byte of the product. Nothing
    // but the id goes in, so the same id gives the same 20 bytes in every run.
    h = (h ^ hash.size()) * 1099511628211ull;
    hash.push_back(static_cast<std::uint8_t>(h >> 56));
  }
  return hash;
}

void Certificates::SetTimeZoneBias(std::int32_t minutes) {
  std::lock_guard lock(m_mutex);
  // Starts from a fresh TimeZone so that no daylight rule of an earlier SetTimeZone survives
  // beside the new bias.
  m_zone = TimeZone{};
  m_zone.name.clear();
  m_zone.bias = minutes;
}

std::int32_t Certificates::TimeZoneBias() const {
  std::lock_guard lock(m_mutex);
  return m_zone.bias;
}

void Certificates::SetTimeZone(const TimeZone& zone) {
  std::lock_guard lock(m_mutex);
  m_zone = zone;
}

TimeZone Certificates::CurrentTimeZone() const {
  std::lock_guard lock(m_mutex);
  return m_zone;
}

void Certificates::SetShortDateFormat(const std::string& pattern) {
  std::lock_guard lock(m_mutex);
  m_shortDate = pattern;
}

std::string Certificates::ShortDateFormat() const {
  std::lock_guard lock(m_mutex);
  return m_shortDate;
}

Certificates::Usage Certificates::Outstanding() const {
  std::lock_guard lock(m_mutex);
  return Usage{m_open.size(), m_contexts.size(), m_crls.size(), m_keys.size()};
}

std::vector<std::string> Certificates::Errors() const {
  std::lock_guard lock(m_mutex);
  return m_errors;
}

plat::HCERTSTORE Certificates::OpenStore(const std::string& user, const std::string& store) {
  std::lock_guard lock(m_mutex);
  // The handle is a plain number made to look like a pointer and is not dereferenced here. Stores
  // and keys draw from the same counter in steps of 8 (0x1000, 0x1008), so a store and a key do
  // not share a value. The store need not exist; enumeration then returns null.
  auto* handle = reinterpret_cast<plat::HCERTSTORE>(m_nextHandle);  // NOLINT(performance-no-int-to-ptr)
  m_nextHandle += 8;
  m_open[handle] = OpenedStore{user, store};
  return handle;
}

bool Certificates::CloseStore(plat::HCERTSTORE store) {
  std::lock_guard lock(m_mutex);
  // Only the handle goes; contexts fetched through it stay in m_contexts, valid until each is
  // freed.
  if (m_open.erase(store) == 0) {
    m_errors.push_back("CertCloseStore of a store that is not open");
    return false;
  }
  return true;
}

plat::PCCERT_CONTEXT Certificates::NewContextLocked(plat::HCERTSTORE store, const SimCertificate& certificate,
                                                    std::size_t index) {
  auto c = std::make_unique<Context>();
  c->certificate = certificate;
  c->index = index;
  c->info.dwVersion = 2;
  c->info.NotBefore = ToFileTime(certificate.notBefore);
  c->info.NotAfter = ToFileTime(certificate.notAfter);
  c->context.dwCertEncodingType = plat::X509_ASN_ENCODING;
  c->context.pCertInfo = &c->info;
  c->context.hCertStore = store;
  // Points into the heap object that c owns. Moving the unique_ptr into the map does not move that
  // object, so p and the pCertInfo set above stay valid until the entry is erased.
  plat::PCCERT_CONTEXT p = &c->context;
  m_contexts[p] = std::move(c);
  return p;
}

bool Certificates::FreeContextLocked(plat::PCCERT_CONTEXT context) {
  if (context == nullptr) return true;
  if (m_contexts.erase(context) == 0) {
    m_errors.push_back("a certificate context freed that is not handed out");
    return false;
  }
  return true;
}

plat::PCCERT_CONTEXT Certificates::NextWithKeyProvider(plat::HCERTSTORE store, plat::PCCERT_CONTEXT previous) {
  std::lock_guard lock(m_mutex);
  std::size_t from = 0;
  if (previous != nullptr) {
    auto it = m_contexts.find(previous);
    // The index must be read before FreeContextLocked destroys previous, which happens even if the
    // store handle turns out bad. With key providers at 0 and 2 only, the calls return 0, then
    // start at 1 and return 2, then null. Add only appends, so a saved index keeps its meaning.
    if (it != m_contexts.end()) from = it->second->index + 1;
    FreeContextLocked(previous);
  }
  auto open = m_open.find(store);
  if (open == m_open.end()) return nullptr;
  const Store* s = FindStoreLocked(open->second.user, open->second.name);
  if (s == nullptr) return nullptr;
  for (std::size_t i = from; i < s->certificates.size(); ++i) {
    if (s->certificates[i].keyProvider) return NewContextLocked(store, s->certificates[i], i);
  }
  return nullptr;
}

bool Certificates::FreeContext(plat::PCCERT_CONTEXT context) {
  std::lock_guard lock(m_mutex);
  return FreeContextLocked(context);
}

std::optional<SimCertificate> Certificates::CertificateOf(plat::PCCERT_CONTEXT context) const {
  std::lock_guard lock(m_mutex);
  auto it = m_contexts.find(context);
  if (it == m_contexts.end()) return std::nullopt;
  return it->second->certificate;
}

bool Certificates::FreeCrlLocked(plat::PCCRL_CONTEXT crl) {
  if (crl == nullptr) return true;
  if (m_crls.erase(crl) == 0) {
    m_errors.push_back("a CRL context freed that is not handed out");
    return false;
  }
  return true;
}

plat::PCCRL_CONTEXT Certificates::NextCrl(plat::HCERTSTORE store, plat::PCCRL_CONTEXT previous) {
  std::lock_guard lock(m_mutex);
  std::size_t from = 0;
  if (previous != nullptr) {
    auto it = m_crls.find(previous);
    // A Crl's index stays 0, so once one has been returned, from becomes 1 and the test below ends
    // the enumeration.
    if (it != m_crls.end()) from = it->second->index + 1;
    FreeCrlLocked(previous);
  }
  auto open = m_open.find(store);
  if (open == m_open.end()) return nullptr;
  const Store* s = FindStoreLocked(open->second.user, open->second.name);
  // One CRL per store holds all its entries.
  if (s == nullptr || s->revoked.empty() || from > 0) return nullptr;
  auto crl = std::make_unique<Crl>();
  crl->storeKey = StoreKey(open->second.user, open->second.name);
  crl->revoked = s->revoked;
  auto p = reinterpret_cast<plat::PCCRL_CONTEXT>(&crl->tag);
  m_crls[p] = std::move(crl);
  return p;
}

bool Certificates::FreeCrl(plat::PCCRL_CONTEXT crl) {
  std::lock_guard lock(m_mutex);
  return FreeCrlLocked(crl);
}

std::optional<bool> Certificates::CrlLists(plat::PCCRL_CONTEXT crl, plat::PCCERT_CONTEXT context) const {
  std::lock_guard lock(m_mutex);
  auto c = m_crls.find(crl);
  auto cert = m_contexts.find(context);
  if (c == m_crls.end() || cert == m_contexts.end()) return std::nullopt;
  const auto& ids = c->second->revoked;
  return std::find(ids.begin(), ids.end(), cert->second->certificate.id) != ids.end();
}

plat::HCRYPTPROV_OR_NCRYPT_KEY_HANDLE Certificates::AcquireKey(CertKey kind) {
  std::lock_guard lock(m_mutex);
  std::uintptr_t key = m_nextHandle;
  m_nextHandle += 8;
  m_keys[key] = kind;
  return key;
}

bool Certificates::ReleaseKey(std::uintptr_t key, CertKey kind) {
  std::lock_guard lock(m_mutex);
  auto it = m_keys.find(key);
  // The kind must match too, and on a mismatch the key stays in m_keys: Outstanding still counts
  // it, and the right call can still release it.
  if (it == m_keys.end() || it->second != kind) {
    m_errors.push_back(kind == CertKey::NCrypt ? "NCryptFreeObject of a handle that is no CNG key"
                                               : "CryptReleaseContext of a handle that is no CryptoAPI key");
    return false;
  }
  m_keys.erase(it);
  return true;
}

}  // namespace sim
