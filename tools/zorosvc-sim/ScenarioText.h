// Scenarios in words, for a newcomer: the list of a folder's scenarios with their
// descriptions, and what one scenario sets up, does and expects.
#pragma once

#include <ostream>
#include <string>

#include "Scenario.h"

namespace zsim {

// What the scenario sets up, what happens along its timeline and what it expects.
std::string ExplainScenario(const Scenario& scenario);

// The exit status: 0, or 2 when the folder or a file in it cannot be read as a scenario
// (each such file is named with what is wrong).
int ListScenarios(const std::string& folder, std::ostream& out, std::ostream& err);
int ExplainScenarioFile(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace zsim
