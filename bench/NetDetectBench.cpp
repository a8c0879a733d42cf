// How the adapter's list update, the capability set build and the history capture grow with
// the number of profiles and history records: 10, 100, 1000 and 10000 of each, on the world
// (virtual clock, the suite's stand-ins), the module's units linked in. Each figure is the
// median time per call; the baseline of the same run is as many bare registry value writes
// on the same world as a history capture makes, so that the capture's ratio shows what the
// module adds to the registry's own cost.
//   build/release/bin/bench_netdetect [largest n]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/AdapterLock.h"
#include "core/WlanAdapter.h"
#include "netdetect/NetDetect.h"
#include "platform/Registry.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"
#include "service/Module.h"
#include "sim/world/NativeWlanService.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "sim/world/World.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

template <typename Fn>
double TimePerCall(int repeats, Fn fn) {
  std::vector<double> samples;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    fn();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return Median(samples);
}

std::string Name(std::size_t i) { return "net" + std::to_string(i); }

// n profiles in the suite database (user list), all of them in the history, the adapter
// connected to the first one.
void BuildWorld(std::size_t n) {
  // The module's locks and impersonation records are objects of the world: made again on
  // the fresh world.
  zoro::ReleaseImpersonationState();
  zoro::DeleteNetDetectLock();
  zoro::DeleteAdapterLock();
  sim::W().Reset();
  sim::W().AttachDriver("bench");
  zoro::CreateAdapterLock();
  zoro::CreateNetDetectLock();
  zoro::InitImpersonationState();
  zoro::ResetNetDetectState();
  {
    auto record = std::make_shared<vendor::AdapterEntry>();
    record->SetU32(vendor::AdapterEntry::kAdapterId, 1);
    zoro::MakeCurrentAdapter()->SetRecord(record);
  }
  sim::Wireless& wifi = sim::W().Wifi();
  for (std::size_t i = 0; i < n; ++i) {
    sim::WifiProfile p;
    p.name = Name(i);
    p.ssid = Name(i);
    p.authentication = 6;
    p.encryption = 7;
    wifi.PutProfile(sim::ProfileStoreId::Suite, p);
    const std::string ssid = Name(i);
    zoro::ChannelHintList hints{{0, static_cast<plat::DWORD>(1 + i % 11)}};
    zoro::ND().s_connectionHistory.insert(zoro::CNetDetectProfile(zoro::MakeSsid(ssid.data(), ssid.size()), 7, 4,
                                                                  plat::FILETIME{static_cast<plat::DWORD>(i), 0}, hints,
                                                                  1, nullptr, 1, 0));
  }
  sim::WifiNetwork network;
  network.ssid = Name(0);
  network.channel = 6;
  wifi.AddNetwork(network);
  sim::WifiProfile connected;
  connected.name = Name(0);
  connected.ssid = Name(0);
  connected.authentication = 6;
  connected.encryption = 7;
  wifi.SetConnected(1, connected.Record());
}

// As many DWORD writes into fresh subkeys as a capture makes for n records.
void BaselineWrites(std::size_t n) {
  plat::HKEY root = nullptr;
  plat::RegOpenCurrentUser(plat::KEY_ALL_ACCESS, &root);
  for (std::size_t i = 0; i < n; ++i) {
    plat::HKEY key = nullptr;
    const std::string path = "SOFTWARE\\Bench\\K" + std::to_string(i);
    plat::RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr, &key, nullptr);
    for (int v = 0; v < 8; ++v) {
      const plat::DWORD value = static_cast<plat::DWORD>(v);
      const std::string name = "v" + std::to_string(v);
      plat::RegSetValueExA(key, name.c_str(), 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value),
                           sizeof value);
    }
    plat::RegCloseKey(key);
  }
  plat::RegCloseKey(root);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  std::printf("%8s %14s %14s %14s %14s\n", "n", "update us", "capset us", "capture us", "baseline us");
  struct Row {
    std::size_t n;
    double update, capset, capture, baseline;
  };
  std::vector<Row> rows;
  // The module's code runs here without its service object: its parts are composed as the
  // load hook does, and its traces go where the module's do.
  zoro::LoadModuleParts();
  for (std::size_t n = 10; n <= largest; n *= 10) {
    const int repeats = n >= 10000 ? 3 : n >= 1000 ? 5 : 20;
    Row row{n, 0, 0, 0, 0};
    BuildWorld(n);
    row.update = TimePerCall(repeats, [] { zoro::UpdateProfilesInDriver(1); });
    row.capset = TimePerCall(repeats, [] {
      zoro::CNetDetectProfileSet autoSet, totalSet;
      zoro::CWPAL::BuildAutoConnectCapabilitySet(autoSet, totalSet);
    });
    row.capture = TimePerCall(repeats, [] { zoro::CaptureConnectionRecord(); });
    row.baseline = TimePerCall(repeats, [n] { BaselineWrites(n); });
    rows.push_back(row);
    std::printf("%8zu %14.1f %14.1f %14.1f %14.1f\n", row.n, row.update, row.capset, row.capture, row.baseline);
  }
  std::printf("\ngrowth t(10n)/t(n); n log n allows 10 * log(10n)/log(n)\n");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::printf("%8zu -> %-8zu update %.2f  capset %.2f  capture %.2f  baseline %.2f\n", rows[i - 1].n, rows[i].n,
                rows[i].update / rows[i - 1].update, rows[i].capset / rows[i - 1].capset,
                rows[i].capture / rows[i - 1].capture, rows[i].baseline / rows[i - 1].baseline);
  }
  zoro::DeleteCurrentAdapter();
  zoro::ResetNetDetectState();
  zoro::ReleaseImpersonationState();
  zoro::DeleteNetDetectLock();
  zoro::DeleteAdapterLock();
  sim::W().Reset();
  return 0;
}
