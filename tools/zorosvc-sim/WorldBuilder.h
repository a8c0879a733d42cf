// Builds the simulated world a scenario describes, on top of the world's fresh state.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Scenario.h"

#include "sim/world/World.h"

namespace sim {
struct WifiNetwork;
}

namespace zsim {

// Resets the world and builds spec into it. False with a message naming the file and the
// line when a registry seed is not valid .reg text.
bool BuildWorld(const WorldSpec& spec, std::string* error);

// The world's forms of a network and of a planned fault.
sim::WifiNetwork ToWifiNetwork(const NetworkSpec& spec);
sim::FaultSpec ToFaultSpec(const FaultPlan& plan);
// Plans the fault in the world, with its thread and time window.
void InjectFaultPlan(const FaultPlan& plan);
// Who another suite process of the timeline runs as: service (SYSTEM), local-service,
// network-service, or a user in the session they are logged on to (nullopt: nowhere).
std::optional<sim::Identity> OtherProcessIdentity(const std::string& as);
// Throws ScenarioError at the first fault (of the world or the timeline) that names no
// outside call.
void CheckFaultNames(const Scenario& scenario);
// The suite's 16-byte custom-data tag of the profiles it writes into the native store.
std::vector<std::uint8_t> SuiteMarkerBytes();
// From now on the vendor service answers applies (of rule.profile, or of any other) so.
void ApplyAnswer(const ApplyRule& rule);
// Changes of the world along the timeline.
void ChangeAdapter(const AdapterChange& change);
void ChangeSettings(const SettingsChange& change);
void ChangeSession(const SessionChange& change);

}  // namespace zsim
