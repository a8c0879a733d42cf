#include "sim/world/Wireless.h"

namespace sim {

Wireless::Wireless() = default;
Wireless::~Wireless() = default;
void Wireless::Reset() {}

}  // namespace sim
