// Access checks of named objects against SDDL access lists. Only what objects of this world
// carry is understood: allow and deny entries of the DACL (in their order), the well-known
// SID aliases, rights as hex numbers or two-letter codes, and the null and empty DACL.
#include "sim/world/Access.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace sim {

namespace {

constexpr std::uint32_t kGenericAll = 0x10000000, kGenericExecute = 0x20000000, kGenericWrite = 0x40000000,
                        kGenericRead = 0x80000000, kMaximumAllowed = 0x02000000;
// Events and waitable timers map the generic rights alike.
constexpr std::uint32_t kAllRights = 0x1F0003, kReadRights = 0x20001, kWriteRights = 0x20002, kExecuteRights = 0x120000;

constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kAuthenticated = "S-1-5-11";
constexpr const char* kInteractive = "S-1-5-4";
constexpr const char* kServiceLogon = "S-1-5-6";

// Turns a mask into concrete rights: the low 28 bits stay, each generic bit adds its set, and
// MAXIMUM_ALLOWED, which lies within those 28 bits, is taken out last. GR and GX together,
// 0xA0000000, become 0x20001 | 0x120000 = 0x120001. Entries and requests both pass through here,
// so the two can be compared bit by bit.
std::uint32_t Mapped(std::uint32_t rights) {
  std::uint32_t out = rights & 0x0FFFFFFF;
  if (rights & kGenericAll) out |= kAllRights;
  if (rights & kGenericRead) out |= kReadRights;
  if (rights & kGenericWrite) out |= kWriteRights;
  if (rights & kGenericExecute) out |= kExecuteRights;
  return out & ~kMaximumAllowed;
}

std::string SidOf(const std::string& text) {
  static const std::map<std::string, std::string> aliases{
      {"SY", kSystem},      {"BA", kAdministrators}, {"BU", kUsers},     {"WD", kEveryone}, {"AU", kAuthenticated},
      {"IU", kInteractive}, {"SU", kServiceLogon},   {"LS", "S-1-5-19"}, {"NS", "S-1-5-20"}};
  auto it = aliases.find(text);
  return it != aliases.end() ? it->second : text;
}

// Codes are read in pairs: "GRGX" gives 0x80000000 | 0x20000000. An unknown pair adds nothing, and
// a single letter left at the end is ignored. WD is a right here (0x40000), while SidOf takes it
// for Everyone.
std::uint32_t RightsOf(const std::string& text) {
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  static const std::map<std::string, std::uint32_t> codes{
      {"GA", kGenericAll}, {"GR", kGenericRead}, {"GW", kGenericWrite}, {"GX", kGenericExecute},
      {"SD", 0x10000},     {"RC", 0x20000},      {"WD", 0x40000},       {"WO", 0x80000},
      {"CC", 0x1},         {"DC", 0x2},          {"LC", 0x4},           {"SW", 0x8},
      {"RP", 0x10},        {"WP", 0x20},         {"DT", 0x40},          {"LO", 0x80},
      {"CR", 0x100}};
  std::uint32_t out = 0;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    auto it = codes.find(text.substr(i, 2));
    if (it != codes.end()) out |= it->second;
  }
  return out;
}

struct Ace {
  bool allow = true;
  std::uint32_t rights = 0;
  std::string sid;
};

// The DACL of sddl; nullopt for a null DACL (everyone has every right).
std::optional<std::vector<Ace>> Dacl(const std::string& sddl) {
  std::size_t at = sddl.find("D:");
  if (at == std::string::npos) return std::nullopt;
  std::size_t end = sddl.find_first_of(":", at + 2);  // the next component ("S:"), if any
  // The colon found belongs to the next component, whose letter stands just before it, hence the -
  // 1. In "D:(A;;GA;;;SY)S:" that colon is at 15, so 15 - 1 - 2 = 12 characters remain, exactly
  // the one entry.
  std::string dacl = sddl.substr(at + 2, end == std::string::npos ? std::string::npos : end - 1 - (at + 2));
  if (dacl.rfind("NO_ACCESS_CONTROL", 0) == 0) return std::nullopt;
  std::vector<Ace> aces;
  // Searching for the parentheses skips flags between "D:" and the first entry. With no entry the
  // result is an empty list, which grants nothing, unlike nullopt, which grants everything.
  for (std::size_t open = dacl.find('('); open != std::string::npos; open = dacl.find('(', open + 1)) {
    std::size_t close = dacl.find(')', open);
    if (close == std::string::npos) break;
    std::vector<std::string> fields;
    std::string body = dacl.substr(open + 1, close - open - 1);
    // Empty fields are kept, because fields are picked by position: "A;;GA;;;SY" splits into six,
    // with the rights at 2 and the SID at 5.
    for (std::size_t from = 0;;) {
      std::size_t semi = body.find(';', from);
      fields.push_back(body.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
    if (fields.size() < 6 || (fields[0] != "A" && fields[0] != "D")) continue;
    aces.push_back(Ace{fields[0] == "A", Mapped(RightsOf(fields[2])), SidOf(fields[5])});
  }
  return aces;
}

bool IsMember(const Identity& who, const std::string& sid) {
  return who.sid == sid || std::find(who.groups.begin(), who.groups.end(), sid) != who.groups.end();
}

// The default DACL of an object the service creates without an access list.
constexpr const char* kServiceDefault = "D:(A;;GA;;;SY)(A;;GRGX;;;BA)";

}  // namespace

Identity ServiceIdentity() { return Identity{"service", kSystem, 0, {kAdministrators, kEveryone, kAuthenticated}}; }

Identity InteractiveIdentity(const std::string& user, const std::string& sid, std::uint32_t session) {
  return Identity{user, sid, session, {kUsers, kEveryone, kAuthenticated, kInteractive}};
}

std::optional<Identity> ServiceAccountIdentity(const std::string& name) {
  if (name == "local-service") return Identity{name, "S-1-5-19", 0, {kEveryone, kAuthenticated, kServiceLogon, kUsers}};
  if (name == "network-service")
    return Identity{name, "S-1-5-20", 0, {kEveryone, kAuthenticated, kServiceLogon, kUsers}};
  return std::nullopt;
}

// The first entry that speaks of a right decides it, so order matters. With
// "D:(D;;GW;;;BU)(A;;GA;;;WD)" a member of both loses 0x20002 first and then gets 0x1F0003 without
// it, 0x1D0001. Entries for other SIDs are passed over.
std::uint32_t GrantedRights(const std::string& sddl, const Identity& who) {
  auto aces = Dacl(sddl.empty() ? kServiceDefault : sddl);
  if (!aces) return kAllRights;
  std::uint32_t granted = 0, denied = 0;
  for (const Ace& ace : *aces) {
    if (!IsMember(who, ace.sid)) continue;
    if (ace.allow)
      granted |= ace.rights & ~denied;
    else
      denied |= ace.rights & ~granted;
  }
  return granted;
}

bool AccessAllowed(const std::string& sddl, const Identity& who, std::uint32_t desired) {
  const std::uint32_t granted = GrantedRights(sddl, who);
  const std::uint32_t wanted = Mapped(desired);
  // Mapped drops MAXIMUM_ALLOWED, so a request for it alone has wanted == 0 and would pass the
  // last test for anyone; this line refuses it when nothing is granted.
  if ((desired & kMaximumAllowed) && granted == 0) return false;
  return (granted & wanted) == wanted;
}

// SYSTEM's objects leave administrators read and execute only, while any other creator shares full
// access with SYSTEM alone; a second ordinary user gets nothing.
std::string DefaultAccessList(const Identity& creator) {
  if (creator.sid == kSystem) return kServiceDefault;
  return "D:(A;;GA;;;" + creator.sid + ")(A;;GA;;;SY)";
}

}  // namespace sim
