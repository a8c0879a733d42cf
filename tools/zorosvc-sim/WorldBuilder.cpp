/*
 * Turns a parsed scenario into the state of the simulated world that sim::W() hands out, which the
 * functions here share and change in place. BuildWorld is the entry: it resets the world, imports
 * registry seeds, then builds sessions, wireless, certificates and the machine, and plans the
 * faults at the end. Order matters inside the steps too, since adapters look up profile records
 * that must already be stored and scenario settings are laid over defaults. Once the world stands,
 * the Change functions, ApplyAnswer and InjectFaultPlan alter it through the same helpers the
 * build uses. CheckFaultNames needs no built world, while OtherProcessIdentity reads the users and
 * sessions as they are at the time of the call.
 */
#include "WorldBuilder.h"

#include "ParserParts.h"
#include "ScenarioParser.h"

#include <algorithm>

#include "autoapply/Util/Win7ProfileHelper.h"
#include "platform/Firmware.h"
#include "sim/world/Certificates.h"
#include "sim/world/DataProtection.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/Smbios.h"
#include "sim/world/WifiAdapterFields.h"
#include "sim/world/Wireless.h"
#include "sim/world/World.h"

namespace zsim {

namespace {

// Text that does not yield six hex pairs gives the all-zero address and no error; anything after
// the sixth pair is ignored.
sim::Bssid ParseBssid(const std::string& text) {
  sim::Bssid b{};
  unsigned v[6] = {};
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6) {
    for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v[i]);
  }
  return b;
}

// "00:11:22:33:44:55" -> "001122334455" (the profile's BSSID text).
std::string BssidDigits(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ':') out += c;
  }
  return out;
}

// What a scan shows of a security: privacy, and the capability bits the module tests.
void ScanSecurity(const SecuritySpec& s, sim::WifiNetwork& n) {
  ScanSecurityBits(s, &n.privacy, &n.authCaps, &n.cipherCaps);
}

// A value sets the entry, and an entry without a value erases it, which differs from setting it to
// 0. The flag picks the policy or the plain setting for the whole map.
void PutSettings(const std::map<std::uint32_t, std::optional<std::uint32_t>>& values, bool policies) {
  sim::Wireless& wifi = sim::W().Wifi();
  for (const auto& [id, value] : values) {
    if (value && policies)
      wifi.SetPolicy(id, *value);
    else if (value)
      wifi.SetSetting(id, *value);
    else
      wifi.EraseSetting(policies ? sim::SettingKind::Policy : sim::SettingKind::Dword, id);
  }
}

// Shared by suite and native profiles. It fills the named fields; bytes that have no field of
// their own are added afterwards through raw by the callers.
sim::WifiProfile ToProfile(const std::string& name, const std::string& ssid, const std::string& bssid,
                           const SecuritySpec& security, std::uint32_t type, std::uint32_t kind, bool hidden,
                           bool autoConnect) {
  sim::WifiProfile p;
  p.name = name;
  p.ssid = ssid;
  p.bssidText = BssidDigits(bssid);
  p.networkKind = kind;
  p.authentication = security.authentication;
  p.encryption = security.encryption;
  p.profileType = type;
  p.is8021x = security.ieee8021x ? 1 : 0;
  p.eapType = security.eapType;
  p.hidden = hidden ? 1 : 0;
  p.listEnabled = autoConnect ? 1 : 0;
  return p;
}

// The raw bytes and the sealed key of a scenario's profile, written over its fields.
void AddRecordBytes(sim::WifiProfile& p, const RecordBytes& raw, const std::string& protectedKey) {
  // Where the native store keeps a sealed key: its length (one byte), the blob, and the flag
  // that says the key is sealed.
  constexpr std::size_t kBlobLength = 1864, kBlob = 1866, kFlags = 2640, kMaxBlob = 255;
  if (!protectedKey.empty()) {
    std::vector<std::uint8_t> blob =
        sim::DataProtection::Protect(std::vector<std::uint8_t>(protectedKey.begin(), protectedKey.end()));
    // Cut to 255 bytes so that the length written below fits its single byte.
    blob.resize(std::min(blob.size(), kMaxBlob));
    p.raw.emplace_back(kBlobLength, std::vector<std::uint8_t>{static_cast<std::uint8_t>(blob.size())});
    p.raw.emplace_back(kBlob, blob);
    p.raw.emplace_back(kFlags, std::vector<std::uint8_t>{0x02, 0, 0, 0});
  }
  // Appended after the sealed key's pieces, so the scenario's own bytes come last in the list.
  for (const auto& r : raw) p.raw.push_back(r);
}

// Stops at the first seed that fails; seeds imported before it stay in the registry.
bool ImportSeeds(const WorldSpec& given, std::string* error) {
  for (const RegistrySeed& seed : given.registry) {
    sim::RegImportResult result = sim::W().Reg().Import(seed.text);
    if (!result) {
      int line = result.line > 0 ? seed.firstLine + result.line - 1 : seed.firstLine;
      *error = seed.origin + ":" + std::to_string(line) + ": not valid .reg text: " + result.error;
      return false;
    }
  }
  return true;
}

// Users come first because the logons below refer to them by name. The sessions are then fitted
// onto those the fresh world already has, rather than replacing them all.
void BuildSessions(const WorldSpec& given) {
  sim::Sessions& sess = sim::W().Sess();
  for (const UserSpec& u : given.users) {
    sess.AddUser(u.name);
    sess.SetUserDomain(u.name, u.domain);
  }
  for (const SessionSpec& s : given.sessions) {
    auto existing = sess.Session(s.id);
    // Worked out before any logoff, so a user already in the right session is left logged on and
    // not logged on a second time.
    bool same = existing && existing->user == s.user;
    // Frees the session of its former user, both when another user is to take it and when the
    // scenario wants it empty.
    if (existing && !existing->user.empty() && !same) sess.LogOff(s.id);
    if (s.user.empty()) {
      sess.AddSession(s.id, s.station, static_cast<plat::WTS_CONNECTSTATE_CLASS>(s.state));
    } else if (!same) {
      sess.LogOn(s.user, s.id);
    }
    if (s.console) sess.AttachConsole(s.id);
    // Set after the logon and the console attach, so the state the scenario names is the one
    // written last.
    sess.SetSessionState(s.id, static_cast<plat::WTS_CONNECTSTATE_CLASS>(s.state));
    // A session without a shell is made by removing its Explorer.exe. The image name is compared
    // exactly, and processes of other sessions are left alone.
    if (!s.shell) {
      for (const sim::SimProcess& p : sess.Processes()) {
        if (p.session == s.id && p.image == "Explorer.exe") sess.RemoveProcess(p.pid);
      }
    }
  }
  // Users logged on in sessions of the fresh world that the scenario does not name are
  // logged off; with no console session named, nobody is at the console.
  for (const sim::SimSession& s : sess.SessionList()) {
    bool named =
        std::any_of(given.sessions.begin(), given.sessions.end(), [&](const SessionSpec& x) { return x.id == s.id; });
    // Session 0 is spared even when the scenario does not name it.
    if (!named && s.id != 0 && !s.user.empty()) sess.LogOff(s.id);
  }
  bool consoleNamed =
      std::any_of(given.sessions.begin(), given.sessions.end(), [](const SessionSpec& s) { return s.console; });
  if (!consoleNamed) sess.DetachConsole();
}

// The key text decides two things: "none" clears keyProvider, and the other values choose the kind
// of key. Text not listed, "none" included, ends as Legacy.
sim::SimCertificate ToCertificate(const CertificateSpec& c) {
  sim::SimCertificate cert;
  cert.id = c.id;
  cert.upn = c.upn;
  cert.displayName = c.displayName;
  cert.dnsName = c.dnsName;
  cert.issuerName = c.issuerName;
  cert.issuerDomain = c.issuerDomain;
  cert.notBefore = c.notBefore;
  cert.notAfter = c.notAfter;
  cert.friendlyName = c.friendlyName;
  cert.hash = c.hash;
  cert.usages = c.usages;
  cert.keyProvider = c.key != "none";
  cert.key = c.key == "cng"         ? sim::CertKey::NCrypt
             : c.key == "needs-pin" ? sim::CertKey::NeedsUser
             : c.key == "missing"   ? sim::CertKey::Missing
                                    : sim::CertKey::Legacy;
  return cert;
}

// The certificate's hash at 384 and its length at 444 of the profile record.
void AddCertificateHash(const WorldSpec& given, const std::string& id, sim::WifiProfile& profile) {
  for (const CertificateSpec& c : given.certificates) {
    if (c.id != id) continue;
    // Computed from the scenario's description and not looked up in the store, so profiles can be
    // built before BuildCertificates has run. An id that matches no certificate adds nothing to
    // the profile.
    sim::wifirec::Bytes hash = sim::Certificates::HashOf(ToCertificate(c));
    auto length = static_cast<std::uint32_t>(hash.size());
    // The length is taken before the padding: a 20-byte hash is stored as 60 bytes with length 20.
    // The padded field fills 384 to 443, so it ends right where the length begins.
    hash.resize(60, 0);
    profile.raw.emplace_back(384, hash);
    profile.raw.emplace_back(444, sim::wifirec::Bytes{static_cast<std::uint8_t>(length), 0, 0, 0});
  }
}

void BuildCertificates(const WorldSpec& given) {
  sim::Certificates& certs = sim::W().Certs();
  for (const CertificateSpec& c : given.certificates) {
    certs.Add(c.user, c.store, ToCertificate(c));
    if (!c.revokedIn.empty()) certs.Revoke(c.user, c.revokedIn, c.id);
  }
  sim::Wireless& wifi = sim::W().Wifi();
  // An empty text is still set as a value; an entry without a text is erased.
  for (const auto& [id, text] : given.settingTexts) {
    if (text)
      wifi.SetSettingString(id, *text);
    else
      wifi.EraseSetting(sim::SettingKind::String, id);
  }
}

// Stores the suite's profiles before the adapters and the last profile, because both of those
// fetch a finished record from that store by name.
void BuildWireless(const WorldSpec& given) {
  sim::Wireless& wifi = sim::W().Wifi();
  for (const NetworkSpec& n : given.networks) wifi.AddNetwork(ToWifiNetwork(n));

  for (const ProfileSpec& p : given.profiles) {
    sim::WifiProfile profile =
        ToProfile(p.name, p.ssid, p.bssid, p.security, p.type, p.networkKind, p.hidden, p.autoConnect);
    if (!p.certificate.empty()) AddCertificateHash(given, p.certificate, profile);
    for (const RecordField& f : p.record) {
      sim::wifirec::Bytes word(4);
      // Lowest byte first, as the record holds its words: 0x01020304 becomes 04 03 02 01.
      for (std::size_t i = 0; i < 4; ++i) word[i] = static_cast<std::uint8_t>(f.value >> (8 * i));
      profile.raw.emplace_back(f.offset, word);
    }
    for (const RecordField& f : p.entry) profile.entryWords.emplace_back(f.offset, f.value);
    AddRecordBytes(profile, p.raw, p.protectedKey);
    wifi.PutProfile(sim::ProfileStoreId::Suite, profile);
  }
  // Done after the loop above, so the order can name any of the scenario's suite profiles.
  wifi.WithStore(sim::ProfileStoreId::Suite, [&](sim::WifiProfileStore& store) {
    for (const auto& [kind, names] : given.preferred) store.SetPreferredOrder(kind, names);
  });
  // Drops the adapters of the fresh world, so those added below are the scenario's own.
  wifi.ClearAdapters();
  for (const AdapterSpec& a : given.adapters) {
    sim::WifiAdapter adapter;
    adapter.id = a.id;
    adapter.stateWord = a.state;
    adapter.description = a.name;
    adapter.adapterState = a.adapterOn ? 1 : 0;
    adapter.radioState = a.radio;
    adapter.radioStateEx = a.radioEx;
    adapter.associationStatus = a.association;
    adapter.readyFilter = a.kindFilter;
    adapter.adapterMode = a.mode;
    adapter.assetTrackingSupported = a.assetTracking;
    adapter.connection.word116 = a.word116;
    adapter.connection.word120 = a.word120;
    if (!a.currentProfile.empty())
      adapter.currentProfile = wifi.ProfileRecord(sim::ProfileStoreId::Suite, a.currentProfile);
    wifi.AddAdapter(adapter);
  }
  // The null flag and the count come straight from the scenario; they are not derived from the
  // adapters added above.
  wifi.SetAdapterListNull(given.adapterList.null);
  wifi.SetAdapterListCount(given.adapterList.count);
  if (!given.lastProfile.empty()) {
    // A name with no record in the suite store leaves the last profile as it was, without an
    // error.
    if (auto record = wifi.ProfileRecord(sim::ProfileStoreId::Suite, given.lastProfile)) wifi.SetLastProfile(*record);
  }
  for (const NativeProfileSpec& p : given.nativeStore) {
    // Native profiles take fixed values for what their description lacks: no BSSID, network kind
    // 1, not hidden, connecting automatically.
    sim::WifiProfile profile = ToProfile(p.name, p.ssid, "", p.security, p.type, 1, false, true);
    AddRecordBytes(profile, p.raw, p.protectedKey);
    wifi.PutProfile(sim::ProfileStoreId::Native, profile);
    if (!p.customData.empty() || p.suiteMarker) {
      // The custom data is written on the stored entry, so the profile must be put first. The
      // entry is found by name and type together, and the suite marker wins when custom data is
      // given as well.
      wifi.WithStore(sim::ProfileStoreId::Native, [&](sim::WifiProfileStore& store) {
        if (auto* stored = store.Find(p.name, p.type))
          stored->customUserData = p.suiteMarker ? SuiteMarkerBytes() : p.customData;
      });
    }
  }

  // The defaults go in as 0 before the scenario's values, which can then replace them or, with an
  // empty entry, erase them. In the reverse order the zeros would wipe out what the scenario asked
  // for.
  for (std::uint32_t id : DefaultSettingIds()) wifi.SetSetting(id, 0);
  for (std::uint32_t id : DefaultPolicyIds()) wifi.SetPolicy(id, 0);
  PutSettings(given.settings, false);
  PutSettings(given.policies, true);

  for (const ApplyRule& rule : given.apply) ApplyAnswer(rule);
}

}  // namespace

sim::WifiNetwork ToWifiNetwork(const NetworkSpec& given) {
  sim::WifiNetwork n;
  n.ssid = given.ssid;
  n.bssid = ParseBssid(given.bssid);
  // Text other than the two listed bands, an empty one included, becomes 3.
  n.band = given.band == "2.4GHz" ? 1 : given.band == "5GHz" ? 2 : 3;
  n.channel = given.channel;
  n.networkType = given.networkType;
  n.networkKind = given.networkKind;
  n.hidden = given.hidden;
  ScanSecurity(given.security, n);
  return n;
}

// Each part is optional: without a firmware section, a time zone or a short date, the
// corresponding state stays as the reset left it.
void BuildMachine(const WorldSpec& given) {
  sim::Sessions& sessions = sim::W().Sess();
  if (const auto& f = given.firmware) {
    std::vector<sim::SmbiosBytes> structures = {sim::PlainStructure()};
    if (f->tarl) {
      sim::TarlFields tarl;
      tarl.capabilities = f->capabilities;
      tarl.firmwareMajor = static_cast<std::uint16_t>(f->firmwareMajor);
      tarl.formattedLength = static_cast<std::uint8_t>(f->formattedLength);
      structures.push_back(sim::TarlStructure(tarl));
    }
    // Type 127 is the SMBIOS end-of-table structure, so it has to follow the others.
    structures.push_back(sim::PlainStructure(127, 0xFEFF));
    sessions.SetFirmwareTable(plat::RSMB, sim::RawSmbiosTable(structures, std::nullopt, f->cut));
  }
  for (const ProgramSpec& p : given.programs) {
    sim::ProgramBehaviour behaviour;
    behaviour.runsForMs = p.runsFor;
    if (p.dword || !p.signals.empty()) {
      // The program's description is captured by value because the effect runs at a later launch,
      // when the loop variable is gone.
      behaviour.effect = [p](const sim::ProcessLaunch&) {
        // The registry value is written before the event is signalled, so whoever wakes on the
        // event finds the value in place.
        if (p.dword) sim::W().Reg().SetDword(p.key, p.value, *p.dword);
        if (!p.signals.empty()) sim::W().SetNamedEvent(p.signals);
      };
    }
    sessions.SetProgram(p.image, behaviour);
  }
  sim::Certificates& certs = sim::W().Certs();
  if (const auto& z = given.timeZone) {
    auto transition = [](const ZoneTransitionSpec& t) {
      return sim::ZoneTransition{t.month, t.week, t.dayOfWeek, t.minutes};
    };
    sim::TimeZone zone;
    zone.name = z->name;
    zone.bias = z->bias;
    zone.daylight = z->daylight;
    zone.daylightBias = z->daylightBias;
    zone.daylightStart = transition(z->daylightStart);
    zone.daylightEnd = transition(z->daylightEnd);
    certs.SetTimeZone(zone);
  }
  if (given.shortDate) certs.SetShortDateFormat(*given.shortDate);
}

// On a bad seed it returns early, leaving a reset world with the earlier seeds imported and
// nothing else built, so a caller must not go on to play the scenario.
bool BuildWorld(const WorldSpec& world, std::string* error) {
  sim::W().Reset();
  if (!ImportSeeds(world, error)) return false;
  BuildSessions(world);
  if (world.os) {
    sim::W().Sess().SetOsVersion(world.os->major, world.os->minor, world.os->build, world.os->platformId,
                                 world.os->servicePack);
  }
  BuildWireless(world);
  BuildCertificates(world);
  BuildMachine(world);
  for (const FaultPlan& f : world.faults) InjectFaultPlan(f);
  return true;
}

// A nonzero result outranks the outcome text: result 5 with "link-up" fails with error 5. Outcome
// text not listed falls to ByRange, and the delay applies in every case. A rule without a profile
// sets the default answer.
void ApplyAnswer(const ApplyRule& rule) {
  sim::ApplyBehaviour b;
  b.delayMs = rule.after;
  if (rule.result != 0) {
    b.outcome = sim::ApplyOutcome::Fail;
    b.error = rule.result;
  } else if (rule.outcome == "link-up") {
    b.outcome = sim::ApplyOutcome::LinkUp;
  } else if (rule.outcome == "link-down") {
    b.outcome = sim::ApplyOutcome::LinkDown;
  } else if (rule.outcome == "none") {
    b.outcome = sim::ApplyOutcome::Nothing;
  } else {
    b.outcome = sim::ApplyOutcome::ByRange;
  }
  if (rule.profile.empty())
    sim::W().Wifi().SetDefaultApplyBehaviour(b);
  else
    sim::W().Wifi().SetApplyBehaviour(rule.profile, b);
}

void ChangeAdapter(const AdapterChange& change) {
  // All fields of one change are set within a single update, in the order the change lists them.
  sim::W().Wifi().UpdateAdapter(change.id, [&](sim::WifiAdapter& a) {
    for (const auto& [field, value] : change.fields) sim::SetAdapterField(a, field, value);
  });
}

// Follows the same rules as the build, so an entry without a value erases the setting in the
// middle of a run.
void ChangeSettings(const SettingsChange& change) { PutSettings(change.values, change.policies); }

// Sets the connect state and makes no logon, logoff or console change of its own.
void ChangeSession(const SessionChange& change) {
  sim::W().Sess().SetSessionState(change.id, static_cast<plat::WTS_CONNECTSTATE_CLASS>(change.state));
}

// Text other than "always" and "nth" means once. The count n is copied whichever is chosen.
sim::FaultSpec ToFaultSpec(const FaultPlan& f) {
  sim::FaultSpec fs;
  fs.when = f.when == "always" ? sim::FaultSpec::When::Always
            : f.when == "nth"  ? sim::FaultSpec::When::Nth
                               : sim::FaultSpec::When::Once;
  fs.n = f.n;
  fs.fail = f.fail;
  fs.error = f.error;
  fs.delayMs = f.delay;
  return fs;
}

void InjectFaultPlan(const FaultPlan& f) {
  sim::W().InjectFault(f.call, ToFaultSpec(f), sim::FaultScope{f.thread, f.from, f.until});
}

// Tries the service, then the service accounts, then the world's users, so a user with an
// account's name is never reached. A user needs both a known SID and a session; with several
// sessions, the first in the list is taken.
std::optional<sim::Identity> OtherProcessIdentity(const std::string& as) {
  if (as.empty() || as == "service") return sim::ServiceIdentity();
  if (auto account = sim::ServiceAccountIdentity(as)) return account;
  std::string sid;
  for (const sim::SimUser& u : sim::W().Sess().Users())
    if (u.name == as) sid = u.sid;
  for (const sim::SimSession& s : sim::W().Sess().SessionList())
    if (!sid.empty() && s.user == as) return sim::InteractiveIdentity(as, sid, s.id);
  return std::nullopt;
}

void CheckFaultNames(const Scenario& scenario) {
  auto check = [](const FaultPlan& f) {
    // The message quotes the part before the colon: "Function:detail" is reported as "Function",
    // and a name without a colon is quoted whole.
    if (!sim::IsKnownFaultCall(f.call))
      throw ScenarioError(f.loc, "no outside call is named \"" + f.call.substr(0, f.call.find(':')) +
                                     "\" (a fault names a Win32 or suite function, or Function:detail)");
  };
  for (const FaultPlan& f : scenario.world.faults) check(f);
  // Actions that clear a fault are skipped, so their names are not checked here.
  for (const Action& a : scenario.timeline)
    if (const auto* f = std::get_if<FaultAction>(&a.body); f != nullptr && !f->clear) check(f->plan);
}

std::vector<std::uint8_t> SuiteMarkerBytes() {
  return std::vector<std::uint8_t>(zoro::kSuiteMarker.begin(), zoro::kSuiteMarker.end());
}

}  // namespace zsim
