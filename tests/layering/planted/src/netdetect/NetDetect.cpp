#include "netdetect/NetDetect.h"
#include <vector>
// Planted: the module reaching into the simulated world.
#include "sim/world/World.h"
