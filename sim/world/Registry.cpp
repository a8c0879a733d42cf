#include "sim/world/Registry.h"

namespace sim {

Registry::Registry() = default;
Registry::~Registry() = default;
void Registry::Reset() {}

}  // namespace sim
