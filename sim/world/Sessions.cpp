#include "sim/world/Sessions.h"

namespace sim {

Sessions::Sessions() = default;
Sessions::~Sessions() = default;
void Sessions::Reset() {}

}  // namespace sim
