#include "core/OperatingMode.h"

#include <atomic>

namespace zoro {

namespace {

constinit std::atomic<plat::DWORD> s_dwSolvane7Mode{0};

}  // namespace

plat::DWORD IsSolvane7Mode() { return s_dwSolvane7Mode.load(); }
void SetSolvane7Mode(plat::DWORD mode) { s_dwSolvane7Mode.store(mode); }

}  // namespace zoro
