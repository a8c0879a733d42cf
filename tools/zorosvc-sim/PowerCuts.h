// Crash points: a scenario run once to count the service's writes W, then once per write k
// with the power cut just before it and the service started again a second later, each
// run checked against the scenario's durable expectations.
#pragma once

#include <cstdio>

#include "Scenario.h"
#include "ScenarioRun.h"

namespace zsim {

// Prints one line per cut point that breaks a durable expectation and the summary
// "N of W cut points keep every durable expectation". 0 when all hold, 1 when one breaks,
// 2 when the scenario has no durable: section or cannot run.
int RunPowerCuts(const Scenario& scenario, RunOptions options, std::FILE* out);

}  // namespace zsim
