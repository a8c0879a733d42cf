// The world's certificates (per user and store) and the vendor service's text settings.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "ParserParts.h"

namespace zsim {

namespace {

// Turns the certificate and setting-text sections of the YAML into entries of a WorldSpec.
// ParseCertificates has ParseCertificate check and fill one entry at a time, then appends it once
// its id proves new. The default user comes from w.users, so the users must already be in the
// world when certificates are parsed. Errors go to YamlReader::Fail with the node at fault, and
// the code after such a call relies on it not returning.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// "2026-12-06" or "2026-12-06 08:30:00" (UTC) as a file time.
std::uint64_t FileTime(const YamlReader& r, const YAML::Node& n, const std::string& what) {
  std::string text = r.Str(n, what);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // sscanf returns how many fields it converted: 3 for a date alone, 6 with a full time.
  // "2026-12-06 08:30" yields 5 and is refused, so the seconds can't be left out.
  int fields = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  if ((fields != 3 && fields != 6) || y < 1601 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 ||
      mi > 59 || s > 59)
    r.Fail(n, what + " must be a UTC date such as 2026-12-06 or 2026-12-06 08:30:00, not " + Quote(text));
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // timegm reads the fields as UTC, where mktime would apply the host's time zone. It also
  // normalises them in place: 2026-02-30 becomes March 2, so tm_mday turns from 30 into 2 and the
  // next check catches it.
  std::int64_t seconds = timegm(&t);
  if (t.tm_mday != d) r.Fail(n, what + ": there is no such day as " + Quote(text));
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  // A file time counts 100 ns steps from 1601, hence the shift and the factor of ten million.
  // 1970-01-01 gives 116444736000000000. The lower year limit of 1601 keeps the sum from going
  // negative before the cast.
  return static_cast<std::uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000ull;
}

// The order matters: ParseCertificate takes the first entry as the usage of a certificate that
// lists none.
const std::vector<std::pair<std::string, std::string>>& UsageNames() {
  static const std::vector<std::pair<std::string, std::string>> names = {{"client-auth", "1.3.6.1.5.5.7.3.2"},
                                                                         {"smart-card-logon", "1.3.6.1.4.1.311.20.2.2"},
                                                                         {"email", "1.3.6.1.5.5.7.3.4"},
                                                                         {"server-auth", "1.3.6.1.5.5.7.3.1"}};
  return names;
}

CertificateSpec ParseCertificate(const YamlReader& r, const YAML::Node& n, const WorldSpec& w) {
  r.CheckMap(n, "a certificate",
             {"id", "user", "store", "upn", "name", "dns", "issuer", "issuer-domain", "valid-from", "expires",
              "friendly-name", "hash", "usages", "key", "revoked"});
  CertificateSpec c;
  c.loc = r.Loc(n);
  if (!n["id"]) r.Fail(n, "a certificate needs an id");
  c.id = r.Str(n["id"], "the certificate's id");
  // The first user of the world, unless named; "" is the service's own account.
  c.user = n["user"] ? r.Str(n["user"], "the certificate's user") : (w.users.empty() ? "" : w.users[0].name);
  if (n["store"]) {
    c.store = r.Str(n["store"], "the certificate's store");
    if (c.store != "MY" && c.store != "CA") r.Fail(n["store"], "a certificate's store is MY or CA");
  }
  if (n["upn"]) c.upn = r.Str(n["upn"], "the UPN");
  if (n["name"]) c.displayName = r.Str(n["name"], "the certificate's name");
  if (n["dns"]) c.dnsName = r.Str(n["dns"], "the DNS name");
  if (n["issuer"]) c.issuerName = r.Str(n["issuer"], "the issuer");
  if (n["issuer-domain"]) c.issuerDomain = r.Str(n["issuer-domain"], "the issuer's domain component");
  if (!n["expires"]) r.Fail(n, "a certificate needs its expiry date (expires)");
  c.notAfter = FileTime(r, n["expires"], "expires");
  // The default start goes through the same parser by way of a node made on the spot, so it
  // becomes midnight UTC of that day.
  c.notBefore =
      n["valid-from"] ? FileTime(r, n["valid-from"], "valid-from") : FileTime(r, YAML::Node("2026-01-01"), "");
  if (n["friendly-name"]) c.friendlyName = r.Str(n["friendly-name"], "the friendly name");
  if (n["hash"]) c.hash = r.Hex(n["hash"], "the certificate's hash");
  // A given list replaces the default usage; it does not add to it.
  if (n["usages"]) {
    r.CheckList(n["usages"], "usages");
    for (const auto& u : n["usages"]) {
      std::string name = r.Str(u, "a usage");
      auto it = std::find_if(UsageNames().begin(), UsageNames().end(), [&](const auto& p) { return p.first == name; });
      // Only the characters are checked here: digits and dots pass as an OID and are stored as
      // written, while a known name such as "email" is stored as its OID from the table.
      bool oid = !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos;
      if (it == UsageNames().end() && !oid)
        r.Fail(u, "unknown usage " + Quote(name) + " (client-auth, smart-card-logon, email, server-auth or an OID)");
      c.usages.push_back(it != UsageNames().end() ? it->second : name);
    }
  } else {
    c.usages = {UsageNames()[0].second};
  }
  if (n["key"]) {
    c.key = r.Str(n["key"], "the certificate's key");
    static const char* const kKeys[] = {"legacy", "cng", "needs-pin", "missing", "none"};
    // c.key is a std::string, so this compares the characters and not the pointers.
    if (std::none_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return c.key == k; }))
      r.Fail(n["key"], "a certificate's key is legacy, cng, needs-pin, missing or none");
  }
  if (n["revoked"]) {
    c.revokedIn = r.Str(n["revoked"], "revoked");
    if (c.revokedIn != "MY" && c.revokedIn != "CA")
      r.Fail(n["revoked"], "revoked names the store whose CRL lists it: MY or CA");
  }
  return c;
}

}  // namespace

void ParseCertificates(const YamlReader& r, const YAML::Node& n, WorldSpec& w) {
  r.CheckList(n, "certificates");
  for (const auto& item : n) {
    CertificateSpec c = ParseCertificate(r, item, w);
    // This runs before the push_back, or each certificate would find itself. The search covers all
    // users and stores, so an id is unique in the whole world.
    bool twice = std::any_of(w.certificates.begin(), w.certificates.end(),
                             [&](const CertificateSpec& x) { return x.id == c.id; });
    if (twice) r.Fail(item["id"], "certificate " + Quote(c.id) + " is listed twice");
    w.certificates.push_back(c);
  }
}

void ParseSettingTexts(const YamlReader& r, const YAML::Node& n, WorldSpec& w) {
  if (!n.IsMap()) r.Fail(n, "setting-texts must map numbers to texts (481: \"14\")");
  for (auto it = n.begin(); it != n.end(); ++it) {
    std::uint32_t id = r.U32(it->first, "a setting number");
    // Duplicates are found by the parsed number. An entry set to "~" counts as given too, because
    // it is stored as an empty optional and not left out.
    if (w.settingTexts.count(id)) r.Fail(it->first, "setting " + std::to_string(id) + " is given twice");
    YAML::Node value = it->second;
    if (value.IsNull()) {
      w.settingTexts[id] = std::nullopt;  // "~": missing
    } else {
      w.settingTexts[id] = r.Str(value, "setting " + std::to_string(id));
    }
  }
}

}  // namespace zsim
