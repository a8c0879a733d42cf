// Planted: the base layer reaching into the platform seam.
#include "platform/Kernel.h"
