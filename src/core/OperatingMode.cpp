#include "core/OperatingMode.h"

namespace zoro {

plat::DWORD IsSolvane7Mode() {
  const std::atomic<plat::DWORD>* mode = ModuleSolvane7Mode();
  return mode != nullptr ? mode->load() : 0;
}

void SetSolvane7Mode(plat::DWORD mode) {
  if (std::atomic<plat::DWORD>* flag = ModuleSolvane7Mode(); flag != nullptr) flag->store(mode);
}

}  // namespace zoro
