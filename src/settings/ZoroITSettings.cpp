#include "settings/ZoroITSettings.h"

namespace zoro {

// The settings object arrives with the settings work; until then there is none and every
// user skips it.
CITSettings::CITSettings() = default;
CITSettings::~CITSettings() = default;
CITSettings* GetITSettings() { return nullptr; }
void ReadITSettings(CITSettings*) {}
void ReadUserSettings(CITSettings*) {}
void OnSettingsUpdate(void*, plat::BOOLEAN) {}
void CheckCurrentConnectionPolicy(CITSettings*) {}
void DestroyITSettings() {}

}  // namespace zoro
