// The wireless model's host on the simulated world: virtual clock, the world's vendor
// thread and its journal.
#include "sim/world/Wireless.h"
#include "sim/world/World.h"

namespace sim {

namespace {
class WorldWirelessHost final : public WirelessHost {
 public:
  std::uint64_t NowMs() override { return W().Now(); }
  void Schedule(std::uint64_t delayMs, std::function<void()> fn) override {
    W().Schedule(delayMs, std::move(fn), "vendor");
  }
  void Note(const std::string& kind, const std::string& text) override { W().Note(kind, text); }
  void WaitUntil(const std::function<bool()>& done, const std::string& what) override { W().WaitUntil(done, what); }
  void Changed() override {
    W().ChangeObjects([] {});
  }
  bool BeforeStoreWrite(const std::string& store, const std::string& profile) override {
    return W().BeforeWrite(store, profile);
  }
};
}  // namespace

WirelessHost& DefaultWirelessHost() {
  static WorldWirelessHost host;
  return host;
}

}  // namespace sim
