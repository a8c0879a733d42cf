// The trace writer's sink on the event-trace library.
#pragma once

#include "runtime/Trace.h"

namespace vendor {

// One sink for the module's whole life: it holds nothing, each call goes to the library.
zoro::ITraceSink& LumbrixTraceSink();

}  // namespace vendor
