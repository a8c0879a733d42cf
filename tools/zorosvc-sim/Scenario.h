// A scenario as the host runs it: the world to build, what happens at which virtual time,
// and what must (or must not) be seen. Filled by the scenario parser; nothing here knows
// the file format or the simulated world.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zsim {

using Ms = std::uint64_t;

// Where something was written, for messages that point the user at it (1-based).
struct SourceLoc {
  std::string file;
  int line = 0;
  int column = 0;
  std::string Text() const;  // "file:line" (or "file" when the line is unknown)
};

// ---- the world --------------------------------------------------------------------------

struct AdapterSpec {
  std::uint32_t id = 1;
  std::string name = "Varnel Wireless 7265";
  std::uint32_t state = 1;        // the vendor's state word; 0 and 11 are not usable
  bool adapterOn = true;          // WifiGetAdapterState
  std::uint32_t radio = 1;        // WifiGetRadioState
  std::uint32_t radioEx = 1;      // WifiGetRadioStateEx
  std::uint32_t association = 2;  // WifiGetAssociationStatus: 2 lets a connection start
  std::uint32_t kindFilter = 1;   // WifiIsReadyForProfile: 1 both kinds, 3 kind 1 only, 4 kind 2 only
  std::uint32_t mode = 6;         // WifiGetAdapterMode
  bool assetTracking = false;     // WifiIsAssetTrackingSupported
  std::string currentProfile;     // what WifiGetCurrentProfile reports; empty: the call fails
  // The connection-status words the certificate check reads (offsets 116 and 120).
  std::uint32_t word116 = 0;
  std::uint32_t word120 = 0;
  SourceLoc loc;
};

// A field of a record written by name, where the module reads it: the byte offset it stands
// at and its 32-bit value.
struct RecordField {
  std::string name;  // "auto-connect-blocked"
  std::size_t offset = 0;
  std::uint32_t value = 0;
};

// Security of a network or a profile, in the vendor's terms.
struct SecuritySpec {
  std::string name;  // "open", "wep", "wpa-personal", ... (the readable form)
  std::uint32_t authentication = 1;
  std::uint32_t encryption = 1;
  bool ieee8021x = false;
  std::uint32_t eapType = 0;
};

struct NetworkSpec {
  std::string ssid;
  std::string bssid;  // "00:11:22:33:44:55"
  std::string band = "2.4GHz";
  std::uint32_t channel = 6;
  SecuritySpec security;
  bool hidden = false;            // found only by an active scan that names its SSID
  std::uint32_t networkType = 1;  // scan entry network type 1..3
  std::uint32_t networkKind = 1;  // 1 infrastructure, 2 ad hoc
  SourceLoc loc;
};

// Profile types, also the list kinds.
enum : std::uint32_t { kTypeUser = 1, kTypeSso = 4, kTypeGroupPolicy = 16, kTypeIt = 128 };

// Bytes of a profile record by offset, written over the fields the other keys give.
using RecordBytes = std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>;

struct ProfileSpec {
  std::string name;
  std::string ssid;
  std::string bssid;  // empty: any access point of the SSID
  std::uint32_t type = kTypeUser;
  SecuritySpec security;
  bool hidden = false;
  bool autoConnect = true;  // eligible for automatic connection
  std::uint32_t networkKind = 1;
  std::vector<RecordField> record;  // fields of its 3660-byte record, written last
  std::vector<RecordField> entry;   // fields of its preferred-list entry that differ from the record
  std::string certificate;          // id of the world certificate whose hash the record carries (384, 444)
  RecordBytes raw;
  std::string protectedKey;  // key material sealed by the world's data protection
  SourceLoc loc;
};

struct NativeProfileSpec {
  std::string name;
  std::string ssid;
  SecuritySpec security;
  std::vector<std::uint8_t> customData;  // its custom user data (the suite tags its own)
  bool suiteMarker = false;              // custom-data: marker, the suite's own tag
  std::uint32_t type = kTypeUser;        // user, group policy or IT
  RecordBytes raw;
  std::string protectedKey;
  SourceLoc loc;
};

struct UserSpec {
  std::string name;
  std::string domain;  // "": a local account of the machine
  SourceLoc loc;
};

struct SessionSpec {
  std::uint32_t id = 1;
  std::string user;  // empty: nobody logged on
  std::string station = "Console";
  std::uint32_t state = 0;  // WTS connect state: 0 active, 1 connected, 4 disconnected, ...
  bool console = true;      // attached to the physical console
  bool shell = true;        // Explorer.exe runs in it
  SourceLoc loc;
};

struct RegistrySeed {
  std::string text;    // .reg text
  std::string origin;  // the .reg file, or the scenario file for inline text
  int firstLine = 1;   // line of origin on which the text's first line stands
  SourceLoc loc;
};

// How the vendor service answers an apply of a profile.
struct ApplyRule {
  std::string profile;               // empty: any profile not named by another rule
  std::uint32_t result = 0;          // what WiFiCmdApplyProfile returns; non-zero: it fails
  std::string outcome = "by-range";  // "by-range" (link up when the SSID is in range, else
                                     // link down), "link-up", "link-down", "none"
  Ms after = 300;                    // virtual time from the apply to the outcome's event
  SourceLoc loc;
};

struct FaultPlan {
  std::string call;           // "WifiGetScanList", "RegOpenKeyExA:SOFTWARE\\..."
  std::string when = "once";  // "once", "always", "nth"
  std::uint32_t n = 1;
  bool fail = true;
  std::uint32_t error = 31;
  Ms delay = 0;
  std::string thread;  // only calls on this thread ("" any)
  Ms from = 0;         // only calls in this window of virtual time
  std::optional<Ms> until;
  SourceLoc loc;
};

// The operating system's version, as GetVersionExA gives it.
struct OsVersionSpec {
  std::uint32_t major = 6;
  std::uint32_t minor = 1;
  std::uint32_t build = 7601;
  std::uint32_t platformId = 2;
  std::string servicePack = "Service Pack 1";
};

// The shape of the adapter list WifiGetAdapterList hands out.
struct AdapterListSpec {
  bool null = false;                  // no list at all
  std::optional<std::int32_t> count;  // the count word, instead of the number of adapters
};

// A certificate in a user's store. Times are UTC file times.
struct CertificateSpec {
  std::string user;          // whose stores; empty: the service's own account
  std::string store = "MY";  // "MY" or "CA"
  std::string id;
  std::string upn, displayName, dnsName, issuerName, issuerDomain;
  std::uint64_t notBefore = 0, notAfter = 0;
  std::optional<std::string> friendlyName;
  std::vector<std::uint8_t> hash;   // empty: made from the id
  std::vector<std::string> usages;  // enhanced key usage identifiers
  std::string key = "legacy";       // legacy, cng, needs-pin, missing, none (no key-provider information)
  std::string revokedIn;            // "MY" or "CA": a CRL of that store lists it
  SourceLoc loc;
};

// The machine's raw SMBIOS data: a BIOS structure and, unless tarl is false, the "Tarl" OEM
// record with these fields; cut drops bytes from the end (a truncated table).
struct FirmwareSpec {
  bool tarl = true;
  std::uint32_t capabilities = 0x9;
  std::uint32_t firmwareMajor = 9;
  std::uint32_t formattedLength = 64;
  std::uint32_t cut = 0;
  SourceLoc loc;
};

// A program the module may start ("ostrel.exe", "Powercfg.exe"): after runsFor it sets a
// DWORD and signals a named event (each when given), then ends. runsFor unset: it never ends.
struct ProgramSpec {
  std::string image;
  std::optional<Ms> runsFor = 0;
  std::string key;  // HKLM key of the DWORD it writes
  std::string value;
  std::optional<std::uint32_t> dword;
  std::string signals;  // a named event it sets
  SourceLoc loc;
};

// The machine's time zone, in Win32's terms: UTC = local time + bias (minutes). A transition
// is the week-th (5: the last) dayOfWeek (0 Sunday) of month at minutes past local midnight.
struct ZoneTransitionSpec {
  std::uint32_t month = 1, week = 1, dayOfWeek = 0, minutes = 0;
};
struct TimeZoneSpec {
  std::string name;
  std::int32_t bias = 0;
  bool daylight = false;
  std::int32_t daylightBias = -60;
  ZoneTransitionSpec daylightStart, daylightEnd;
};

struct WorldSpec {
  std::vector<AdapterSpec> adapters;
  AdapterListSpec adapterList;
  std::optional<OsVersionSpec> os;
  std::vector<NetworkSpec> networks;
  std::vector<ProfileSpec> profiles;                            // the suite database
  std::map<std::uint32_t, std::vector<std::string>> preferred;  // list kind -> profile names in order
  std::string lastProfile;                                      // the last applied profile, if any
  std::vector<NativeProfileSpec> nativeStore;
  std::vector<UserSpec> users;
  std::vector<SessionSpec> sessions;
  // Numbered vendor settings and policies; nullopt: the value is missing (its read fails).
  std::map<std::uint32_t, std::optional<std::uint32_t>> settings;
  std::map<std::uint32_t, std::optional<std::uint32_t>> policies;
  std::vector<RegistrySeed> registry;
  std::vector<ApplyRule> apply;
  std::vector<FaultPlan> faults;
  std::vector<CertificateSpec> certificates;
  // Text settings of the vendor service; nullopt: the value is missing.
  std::map<std::uint32_t, std::optional<std::string>> settingTexts;
  std::optional<FirmwareSpec> firmware;  // none: the machine has no SMBIOS table
  std::vector<ProgramSpec> programs;
  std::optional<TimeZoneSpec> timeZone;  // none: UTC
  std::optional<std::string> shortDate;  // the user locale's short date; none: M/d/yyyy
  SourceLoc loc;
};

// ---- the timeline ---------------------------------------------------------------------

// A value passed to an export: a number or a text.
struct Value {
  bool isText = false;
  std::int64_t number = 0;
  std::string text;
  std::string Readable() const;
};

struct ExportCall {
  std::string name;  // "VE7SetAutoApplyTimer"
  std::vector<Value> args;
  std::string thread;  // a host thread of its own; empty: the host's call thread
};
struct ControlRequest {
  std::uint32_t control = 0;
  std::uint32_t eventType = 0;
  std::string readable;  // "SERVICE_CONTROL_SESSIONCHANGE (WTS_SESSION_LOGON)"
};
struct VendorEvent {
  std::int32_t id = 0;
  std::vector<std::uint8_t> data;
};
// A user logs on or off; the host then forwards the session change to the module, as the
// service process does, unless notify is false.
struct LogOn {
  std::string user;
  std::uint32_t session = 1;
  bool notify = true;
};
struct LogOff {
  std::string user;
  std::uint32_t session = 1;
  bool notify = true;
};
struct NetworkAppears {
  NetworkSpec network;
};
struct NetworkLeaves {
  std::string ssid;
  std::string bssid;  // empty: every access point of the SSID
};
// Another suite process removes a profile from the suite database; nothing is announced
// (the profile-delete event is an entry of its own).
struct DatabaseDelete {
  std::string name;
};
struct NamedEvent {
  std::string name;
  bool pulse = false;
  std::string as = "service";  // the other process's identity: service, local-service, network-service, a user
};
struct Suspend {};
struct Resume {};
struct FaultAction {
  FaultPlan plan;
  bool clear = false;  // clear every planned fault instead
};
// The vendor service answers applies differently from now on.
struct ApplyChange {
  ApplyRule rule;
};
struct Note {
  std::string text;
};
// An adapter changes during the run: each field named is set (the others keep their value).
struct AdapterChange {
  std::uint32_t id = 1;
  std::vector<std::pair<std::string, std::uint32_t>> fields;  // "state", "radio", ... in file order
};
// Numbered settings or policies take new values (nullopt: the value goes missing). Nothing
// is announced: the suite's settings-update signal is an entry of its own.
struct SettingsChange {
  bool policies = false;
  std::map<std::uint32_t, std::optional<std::uint32_t>> values;
};
// A thread message posted to one of the module's threads, as another thread would.
struct PostMessage {
  std::string to = "main";
  std::uint32_t message = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};
// The adapter's connection moves to another access point of its network; the native service
// reports the roam.
struct Roam {
  std::string bssid;
};
// A notification of the operating system's WLAN service, delivered on its own thread to the
// registered callback. ACM and MSM ones carry the standard record with the profile name; the
// 802.1X result update carries its authentication status, or no data without one.
struct NativeNotificationAction {
  std::uint32_t source = 0;
  std::uint32_t code = 0;
  std::string profile;
  std::optional<std::uint32_t> status;
  // The data's size as the callback is given it: the record cut to (or padded with zeros
  // to) that many bytes; noData: no data at all (a null pointer). Neither: the whole record.
  std::optional<std::uint32_t> dataSize;
  bool noData = false;
};
// A session changes its connect state without anyone logging on or off.
struct SessionChange {
  std::uint32_t id = 1;
  std::uint32_t state = 0;
  std::string readable;  // "active", "disconnected", or the number
};

// The service process ends at once (a power cut), at its time or, aimed, just before the
// nth write (from its time on) to the registry or a profile store.
struct PowerCut {
  std::optional<std::uint64_t> write;  // aimed: the 1-based write to cut before
  std::string key;                     // count only registry writes under this key
  std::string store;                   // count only writes to "registry", "suite" or "native"
  std::optional<Ms> restartAfter;      // the service starts again this long after the cut
};
// A new service process loads the module afresh and calls VE7Run.
struct Restart {};

using ActionBody =
    std::variant<ExportCall, ControlRequest, VendorEvent, LogOn, LogOff, NetworkAppears, NetworkLeaves, NamedEvent,
                 Suspend, Resume, FaultAction, ApplyChange, Note, AdapterChange, SettingsChange, PostMessage,
                 SessionChange, DatabaseDelete, NativeNotificationAction, Roam, PowerCut, Restart>;

struct Action {
  Ms at = 0;
  std::int64_t order = 0;  // among entries of the same time: lower first, then file order
  // A repeating entry happens again every this often: `times` times in all, or else until
  // the end of the run.
  std::optional<Ms> every;
  std::optional<std::uint32_t> times;
  ActionBody body;
  SourceLoc loc;
  std::string Describe() const;  // "export VE7SetAutoApplyTimer(0, 60000)"
  Ms LastAt() const;             // the last time it happens (at, for one that repeats until the end)
};

// ---- expectations ------------------------------------------------------------------------

struct TraceMatch {
  std::string text;      // exact text
  std::string contains;  // or a part of it
  std::optional<std::uint32_t> level;
  std::string thread;  // empty: any thread
};
struct TraceEventMatch {
  std::string text;
  std::optional<std::uint32_t> eventId;
  std::optional<std::uint32_t> type;
};
struct CallMatch {
  std::string function;                                   // "WiFiCmdApplyProfile"
  std::string library;                                    // empty: any
  std::string thread;                                     // empty: any
  std::vector<std::pair<std::string, std::string>> args;  // each must be among the call's
  // Arguments logged as hexadecimal bytes that must hold these bytes at these offsets
  // ({record: {bytes-at: {0: "01 00 00 00"}}}).
  struct ArgBytes {
    std::string name;
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<ArgBytes> argBytes;
  std::optional<std::string> result;
  std::string identity;  // who made it: "service" or a user; empty: anyone
};
struct RegistryMatch {
  std::string key;    // "HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration"
  std::string value;  // value name; "" the default value
  std::optional<std::uint32_t> dword;
  std::optional<std::string> text;
  std::optional<std::string> bytes;  // a binary value holding exactly these bytes
  bool missing = false;              // the value (or the key, without a value name) must not exist
};
struct ExportMatch {
  std::string name;
  std::optional<std::int64_t> result;
  std::optional<std::uint32_t> status;  // the out status of the connect and disconnect exports
};
struct EventMatch {
  std::string name;
  std::string op;  // "set", "pulse", "reset"; empty: any
};

// A line the module writes to standard output, or a text it writes as debug output.
struct OutputMatch {
  bool debug = false;
  std::string text;
  std::string thread;  // empty: any thread
};
// A registry value written along the way (not the state at the end).
struct RegistryWriteMatch {
  std::string key;
  std::string value;  // "" the default value
  std::optional<std::uint32_t> dword;
  std::optional<std::string> text;
};
// A named kernel object created by the module, with its type and access list.
struct ObjectMatch {
  std::string name;                   // "Global\\VARNEL_SETTINGS_UPDATE_EVENT"
  std::string type;                   // "event" or "timer"; empty: any
  std::optional<std::string> access;  // the access list as SDDL; "" the default security
};

// What a profile store holds at the end of the run.
struct StoreMatch {
  std::string store;                                 // "suite" or "native"
  std::optional<std::vector<std::string>> profiles;  // exactly these names, in the store's order
  std::string profile;                               // or one profile:
  std::optional<std::uint32_t> type;
  bool missing = false;  // it must not be there
  RecordBytes raw;       // bytes its record holds
  std::optional<std::vector<std::uint8_t>> customData;
  bool suiteMarker = false;  // custom-data: marker
};

// One subkey of key holds every value of where and of values together (a record per
// subkey, such as a connection history). Values compare as a DWORD's number, a string's
// text or a binary value's bytes as text.
struct RegistryRecordMatch {
  std::string key;
  std::vector<std::pair<std::string, std::string>> where;
  std::vector<std::pair<std::string, std::string>> values;
};

struct Expectation;
struct InOrder {
  std::vector<Expectation> steps;
};

using ExpectBody = std::variant<TraceMatch, TraceEventMatch, CallMatch, RegistryMatch, ExportMatch, EventMatch,
                                OutputMatch, RegistryWriteMatch, ObjectMatch, InOrder, StoreMatch, RegistryRecordMatch>;

struct Expectation {
  ExpectBody body;
  bool absent = false;                  // must not happen at all (in the time window)
  std::optional<std::uint32_t> count;   // happens exactly this often (times:)
  std::optional<std::uint32_t> atMost;  // happens at most this often
  std::optional<Ms> after;              // window of virtual time, inclusive
  std::optional<Ms> before;
  // Only on these backends ("world", "win32"); empty: on every backend the scenario runs on.
  // For what one backend cannot see (a named event the module sets, a thread's role).
  std::vector<std::string> backends;
  SourceLoc loc;
  std::string Describe() const;
};

// ---- the whole ---------------------------------------------------------------------------

struct Scenario {
  std::string name;
  std::string description;
  std::string file;      // where it was read from
  Ms duration = 120000;  // virtual time from VE7Run to VE7Stop
  // Where it runs: "world" (the simulated world, the default) and "win32" (the real module
  // under Windows or Wine, in real time).
  std::vector<std::string> backends = {"world"};
  SourceLoc backendsLoc;
  WorldSpec world;
  std::vector<Action> timeline;  // sorted by time, then order, then file order
  // The timeline calls VE7Run itself: the host does not call it at 0, so entries before it
  // meet a module that is loaded but not started.
  bool runInTimeline = false;
  std::vector<Expectation> expectations;
  // What must be in the registry and the stores at the end however the run was cut (by
  // power cuts of the timeline or of --power-cuts).
  std::vector<Expectation> durable;
  // Application verifier reports the run is meant to cause, each by a part of its text;
  // a report none of them names fails the run, and so does one that never comes.
  struct ExpectedReport {
    std::string text;
    SourceLoc loc;
  };
  std::vector<ExpectedReport> verifierReports;
};

}  // namespace zsim
