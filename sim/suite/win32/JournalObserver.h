// Who watches the Windows stand-ins as things happen (a latency benchmark): every journal line
// and every call, on the thread that notes or makes it, at that moment, before the line is
// kept. The observer must be quick and must not call into the stand-ins.
#pragma once

#include "sim/suite/common/SuiteHost.h"
#include "sim/suite/win32/SuiteWorldWin32.h"

namespace sim::win32host {

// line.kind is "trace", "trace-event", "note" or "call"; call is the call's record for
// "call", else null.
using JournalObserver = void (*)(const JournalLine& line, const suitehost::CallRecord* call);

// Null: nobody watches. Set it while no call is under way, and clear it before the observer's
// code goes away.
void SetJournalObserver(JournalObserver observer);

// For the stand-ins' host: tells the observer, if there is one.
void TellJournalObserver(const JournalLine& line, const suitehost::CallRecord* call);

}  // namespace sim::win32host
