// The wireless model's host in the Windows stand-ins: real time and the stand-ins' vendor
// thread; journal lines go to the stand-ins' journal.
#include "sim/suite/common/SuiteHost.h"
#include "sim/suite/win32/VendorThread.h"
#include "sim/world/Wireless.h"

namespace sim {

namespace {
class Win32WirelessHost final : public WirelessHost {
 public:
  std::uint64_t NowMs() override { return win32host::NowMs(); }
  void Schedule(std::uint64_t delayMs, std::function<void()> fn) override {
    win32host::ScheduleOnVendorThread(delayMs, std::move(fn));
  }
  void Note(const std::string& kind, const std::string& text) override { suitehost::Note(kind, text); }
};
}  // namespace

WirelessHost& DefaultWirelessHost() {
  static Win32WirelessHost host;
  return host;
}

}  // namespace sim
