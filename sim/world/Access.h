// Who a process (or an impersonating thread) is, and what an object's access list grants
// them: the access check Windows makes when a named object is opened or created again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Identity {
  std::string name;                 // "service", "alice", "local-service"
  std::string sid;                  // "S-1-5-18"
  std::uint32_t session = 0;        // the session its process runs in
  std::vector<std::string> groups;  // SIDs it is a member of (its own SID apart)
};

// The service's own account (SYSTEM, session 0).
Identity ServiceIdentity();
// An interactive user's process in their session.
Identity InteractiveIdentity(const std::string& user, const std::string& sid, std::uint32_t session);
// "local-service" or "network-service": a service account in session 0; nullopt otherwise.
std::optional<Identity> ServiceAccountIdentity(const std::string& name);

// The rights of who under sddl (an object's access list in SDDL; "" the default one of an
// object the service created), with the generic rights of events and timers mapped.
std::uint32_t GrantedRights(const std::string& sddl, const Identity& who);
// Whether every right of desired (generic rights mapped; MAXIMUM_ALLOWED: any right) is
// granted.
bool AccessAllowed(const std::string& sddl, const Identity& who, std::uint32_t desired);

// The access list an object gets that creator makes without one (its token's default).
std::string DefaultAccessList(const Identity& creator);

}  // namespace sim
