// Reads what the trace library stand-in received, as the fixtures present it.
#pragma once

#include <vector>

#include "support/ModuleFixture.h"

namespace testsupport {

std::vector<TraceRecord> ReadTraceLines();
std::vector<TraceEventRecord> ReadTraceEvents();

}  // namespace testsupport
