#include "runtime/Trace.h"
