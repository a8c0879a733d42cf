// Writes the simulator's HTML report of a made-up long run (an hour, tens of thousands of
// happenings on several threads), printing each happening as the simulator's timeline
// does, so that the report's test can check the page of a run far longer than the
// scenario suite's.
//   report_fixture --report FILE.html [--count N]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HtmlReport.h"
#include "ScenarioParser.h"
#include "TimelineFormat.h"

int main(int argc, char** argv) {
  std::string path;
  std::size_t count = 40000;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--report")
      path = argv[++i];
    else if (arg == "--count")
      count = std::strtoul(argv[++i], nullptr, 10);
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: report_fixture --report FILE.html [--count N]\n");
    return 2;
  }
  zsim::Scenario scenario = zsim::ParseScenario(
      "name: an hour of made-up happenings\nduration: 1h\nexpect:\n  - {trace: tick, level: 53}\n"
      "  - {call: WiFiCmdApplyProfile, times: 1}\n",
      "fixture.yaml");
  zsim::HtmlReport report;
  if (!report.Open(path)) return 2;
  const std::vector<std::string> threads = {"host", "main", "autoapply", "profmon", "regmon", "vendor", "scm", "world"};
  const zsim::Ms duration = 3600000;
  std::vector<zsim::Happening> seen;
  for (std::size_t i = 0; i < count; ++i) {
    zsim::Happening h;
    h.t = i * duration / count;
    h.thread = threads[i % threads.size()];
    switch (i % 5) {
      case 0:
        h.kind = zsim::Happening::Kind::Trace;
        h.level = 53 + static_cast<std::uint32_t>(i % 3);
        h.text = "tick <" + std::to_string(i) + "> </script>";
        break;
      case 1:
        h.kind = zsim::Happening::Kind::Call;
        h.library = "KestoApi";
        h.function = "WifiGetRadioState";
        h.args = {{"adapterId", "1"}};
        h.result = "0";
        break;
      case 2:
        h.kind = zsim::Happening::Kind::Event;
        h.function = "Local\\ZCFGSVC7_LINKUP_APPLY_EVENT";
        h.text = "set";
        break;
      case 3:
        h.kind = zsim::Happening::Kind::RegistryWrite;
        h.text = "HKLM\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration FeatureSet1 = dword:02000000";
        break;
      default:
        h.kind = zsim::Happening::Kind::Other;
        h.tag = "message";
        h.text = "post 0x403 (0x100, 0x0) to 1004";
        break;
    }
    std::printf("%s\n", zsim::FormatTimelineLine(h.t, h.thread, zsim::HtmlReport::KindOf(h), "made up").c_str());
    report.Add(h);
    seen.push_back(std::move(h));
  }
  struct NoRegistry : zsim::RegistryView {
    bool KeyExists(const std::string&) const override { return false; }
    std::optional<Data> Value(const std::string&, const std::string&) const override { return std::nullopt; }
  } registry;
  const std::vector<zsim::Outcome> outcomes = zsim::CheckExpectations(scenario.expectations, seen, registry);
  return report.Finish(scenario, duration, outcomes) ? 0 : 2;
}
