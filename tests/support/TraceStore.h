// Reads what the trace library stand-in received, as the fixtures present it.
#pragma once

#include <vector>

#include "support/ModuleFixture.h"

namespace testsupport {

std::vector<TraceRecord> ReadTraceLines();
std::vector<TraceEventRecord> ReadTraceEvents();
// The call log with trace lines and events as "trace: text" / "event: text".
std::vector<std::string> ReadTimeline();

}  // namespace testsupport
