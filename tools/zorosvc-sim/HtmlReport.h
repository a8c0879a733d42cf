// A picture of a run: one self-contained HTML page (no network, no external scripts) with a
// lane per thread, every happening a mark of its own coloured by its kind, in the order they
// happened (most share a virtual instant: the axis gives each its place and labels the
// instants, with a short gap where time moves on), arrows for posted messages and set events
// from thread to thread, the expectations (failing ones first, marked on the lanes) with a
// link to the happening that decided each, and a summary at the top.
//
// Happenings are written to the file as they come, so a long run costs no memory here;
// the page lays them out when it is opened.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Expectations.h"
#include "Flows.h"
#include "Scenario.h"

namespace zsim {

class HtmlReport {
 public:
  HtmlReport() = default;
  ~HtmlReport();
  HtmlReport(const HtmlReport&) = delete;
  HtmlReport& operator=(const HtmlReport&) = delete;

  // Starts the page; false when the file cannot be written.
  bool Open(const std::string& path);
  void Add(const Happening& happening);
  // Ends the page with the summary and the expectations; false when a write failed.
  bool Finish(const Scenario& scenario, Ms duration, const std::vector<Outcome>& outcomes);

  // The mark's kind as the page colours it ("call", "trace55", "registry", ...).
  static std::string KindOf(const Happening& happening);
  // What the page shows of a happening when it is pointed at.
  static std::string TextOf(const Happening& happening);

 private:
  std::FILE* m_file = nullptr;
  bool m_ok = true;
  std::map<std::string, std::size_t> m_lanes;  // thread -> lane, in order of first appearance
  std::vector<std::string> m_laneNames;
  std::map<std::string, std::size_t> m_kindCounts;
  std::size_t m_marks = 0;
  FlowTracker m_flows;
};

}  // namespace zsim
