// How the host shows a run: one line per happening on the terminal, JSON Lines for the
// files, one line per expectation and a summary at the end.
#pragma once

#include <string>
#include <vector>

#include "Expectations.h"

namespace zsim {

// "  12.000s  main      [trace 53] Rcvd VARNEL_WIFI_LINK_UP_EVENT"
std::string FormatTimelineLine(Ms t, const std::string& thread, const std::string& tag, const std::string& text);
std::string FormatSeconds(Ms t);  // "12.000s"

// {"t_ms":…,"tid":…,"level":…,"text":…,"unit":…,"line":…}
std::string TraceJson(const Happening& trace);
// {"t_ms":…,"event_id":…,"type":…,"text":…}
std::string TraceEventJson(const Happening& event);
// {"t_ms":…,"tid":…,"thread":…,"library":…,"function":…,"args":{…},"result":…}
std::string CallJson(const Happening& call);

// "  ok    trace 53 "..." (scenarios/x.yaml:40)" or "  FAIL  ... : why"
std::string OutcomeLine(const Outcome& outcome);
// "all expectations hold (5 of 5)" or "2 of 5 expectations failed"
std::string SummaryLine(const std::vector<Outcome>& outcomes);
// An outcome or summary line in colour when colour is on: what holds green, what fails red.
std::string ColourOutcome(const std::string& line, bool colour);

}  // namespace zsim
