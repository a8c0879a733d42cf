// The module's reaction to an update of the settings, and the policy check of the current
// connection.
#pragma once

#include "settings/ZoroITSettings.h"

namespace zoro {

// Handed to the settings store at start-up: runs on the update callback's thread once the
// settings were read again.
void OnSettingsUpdated(CITSettings& settings);
// Disconnects when IT setting 210 forbids the current connection.
void CheckCurrentConnectionPolicy(CITSettings* settings);

}  // namespace zoro
