// The parts of the scenario parser, one per section of the file.
#pragma once

#include "Scenario.h"
#include "YamlReader.h"

namespace zsim {

void ParseWorld(const YamlReader& r, const YAML::Node& node, WorldSpec& world);
NetworkSpec ParseNetwork(const YamlReader& r, const YAML::Node& node, std::size_t index);
SecuritySpec ParseSecurity(const YamlReader& r, const YAML::Node& node);
FaultPlan ParseFaultPlan(const YamlReader& r, const YAML::Node& node);
ApplyRule ParseApplyRule(const YamlReader& r, const YAML::Node& node, const WorldSpec& world);
Action ParseAction(const YamlReader& r, const YAML::Node& node, const WorldSpec& world);
void ParseCertificates(const YamlReader& r, const YAML::Node& node, WorldSpec& world);
void ParseSettingTexts(const YamlReader& r, const YAML::Node& node, WorldSpec& world);
// A record's bytes by offset: {offset: "hex bytes" | {text: "..."} | {u32: n}}, each inside
// the 3660-byte record.
RecordBytes ParseRecordBytes(const YamlReader& r, const YAML::Node& node);
// custom-data: "hex bytes", or the word marker (the suite's own tag). True for the marker.
bool ParseCustomData(const YamlReader& r, const YAML::Node& node, std::vector<std::uint8_t>& bytes);
FirmwareSpec ParseFirmware(const YamlReader& r, const YAML::Node& node);
void ParsePrograms(const YamlReader& r, const YAML::Node& node, WorldSpec& world);
// time-zone: a zone's name from the table, or {utc-offset, daylight: {shift, starts, ends}}.
TimeZoneSpec ParseTimeZone(const YamlReader& r, const YAML::Node& node);
// short-date: a Windows short date pattern of d, dd, M, MM, y, yy, yyyy and separators.
std::string ParseShortDate(const YamlReader& r, const YAML::Node& node);
// The zones time-zone: may name, as Windows names them.
const std::vector<TimeZoneSpec>& NamedTimeZones();
// backends: [world, win32], each named once.
std::vector<std::string> ParseBackends(const YamlReader& r, const YAML::Node& node);
Expectation ParseExpectation(const YamlReader& r, const YAML::Node& node, bool inOrderStep);

// World fields by name (WorldFields.cpp).
std::vector<std::pair<std::string, std::uint32_t>> ParseAdapterFields(const YamlReader& r, const YAML::Node& node);
void ApplyAdapterField(AdapterSpec& adapter, const std::string& name, std::uint32_t value);
std::vector<RecordField> ParseRecordFields(const YamlReader& r, const YAML::Node& node, bool entry);
OsVersionSpec ParseOsVersion(const YamlReader& r, const YAML::Node& node);
AdapterListSpec ParseAdapterList(const YamlReader& r, const YAML::Node& node);
// Numbered settings or policies ("missing" for a value that is not there).
void ParseNumbered(const YamlReader& r, const YAML::Node& node, const std::string& what,
                   std::map<std::uint32_t, std::optional<std::uint32_t>>& out);
const std::vector<std::pair<std::string, std::uint32_t>>& SessionStates();

// The world a scenario gets for every section it leaves out: one usable adapter, one user
// logged on at the console, the registry of the built-in default-world.reg.
AdapterSpec DefaultAdapter();
std::vector<UserSpec> DefaultUsers();
std::vector<SessionSpec> DefaultSessions();
RegistrySeed DefaultRegistrySeed();
// The administrator's settings and policies and the user's automatic-connection setting
// that the default world has, present and 0, so that their reads succeed.
const std::vector<std::uint32_t>& DefaultSettingIds();
const std::vector<std::uint32_t>& DefaultPolicyIds();
// What a scan shows of a security: its privacy word and the capability bits the module tests.
void ScanSecurityBits(const SecuritySpec& security, std::uint32_t* privacy, std::uint32_t* authCaps,
                      std::uint32_t* cipherCaps);

// Readable names of numbers used in files and messages.
const std::vector<std::pair<std::string, std::uint32_t>>& ProfileTypeNames();
const std::vector<std::pair<std::string, std::uint32_t>>& VendorEventNames();
std::string VendorEventName(std::int32_t id);  // "VARNEL_WIFI_LINK_UP_EVENT" or "0x1234"

}  // namespace zsim
