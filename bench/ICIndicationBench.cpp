// How long after the vendor's network-found callback the immediate connection asks the vendor
// service to apply the indicated profile (WifiCmdApplyProfileIC), against a bare hand-off
// through the same hops measured in the same run: a vendor thread posts to a thread's message
// queue, that thread starts a new thread, the new thread makes the call.
//
// Both run on the world's real-time mode, with the world's threads, queues and events. Every
// module turn is a whole cycle: suspend, the vendor's resume event, then the indication.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LatencySupport.h"
#include "Sv7ZOroS.h"
#include "platform/Kernel.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "sim/world/World.h"

namespace {

using bench::Clock;
using bench::EndsWith;
using bench::Micros;
using bench::Resolve;

constexpr plat::UINT kVendorEventMessage = 0x403;
constexpr std::int32_t kNetworkFound = 0x117, kResume = 0x452;
constexpr std::uint32_t kPowerEvent = 13, kSuspend = 4, kSessionChange = 14, kLogon = 5;
constexpr sim::Ms kIterationLimitMs = 10000;

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// ---- the bare hand-off ------------------------------------------------------------------

struct Baseline {
  plat::HANDLE dispatcher = nullptr;
  std::atomic<plat::DWORD> dispatcherTid{0};
  Clock::time_point start;
  std::vector<std::int64_t> samples;
  std::atomic<std::size_t> done{0};
};
Baseline* g_baseline = nullptr;

// The started thread makes "the call".
plat::DWORD Worker(void*) {
  Baseline& b = *g_baseline;
  b.samples.push_back(Micros(b.start, Clock::now()));
  b.done.fetch_add(1);
  return 0;
}

// The thread with the message queue: a vendor event message starts a worker.
plat::DWORD Dispatcher(void*) {
  Baseline& b = *g_baseline;
  plat::MSG msg{};
  plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);
  b.dispatcherTid = plat::GetCurrentThreadId();
  while (plat::GetMessageA(&msg, nullptr, 0, 0x407) > 0) {
    if (msg.message == kVendorEventMessage) {
      plat::HANDLE worker = plat::CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
      if (worker != nullptr) {
        plat::SetThreadPriority(worker, plat::THREAD_PRIORITY_HIGHEST);
        plat::CloseHandle(worker);
      }
    }
  }
  return 0;
}

void StartBaseline(Baseline& b) {
  g_baseline = &b;
  b.dispatcher = plat::CreateThread(nullptr, 0, Dispatcher, nullptr, 0, nullptr);
  sim::W().RunUntil([&] { return b.dispatcherTid.load() != 0; }, kIterationLimitMs);
}

void BaselineOnce(Baseline& b) {
  const std::size_t before = b.done.load();
  sim::W().Schedule(1, [&b] {
    b.start = Clock::now();
    plat::PostThreadMessageA(b.dispatcherTid.load(), kVendorEventMessage, kNetworkFound, 0);
  });
  Require(sim::W().RunUntil([&] { return b.done.load() > before; }, kIterationLimitMs), "baseline: no call");
}

void FinishBaseline(Baseline& b) {
  plat::PostThreadMessageA(b.dispatcherTid.load(), plat::WM_QUIT, 0, 0);
  plat::WaitForSingleObject(b.dispatcher, 5000);
  plat::CloseHandle(b.dispatcher);
  g_baseline = nullptr;
}

// ---- the module -------------------------------------------------------------------------

struct ModuleRun {
  Clock::time_point callback;
  bool seenCallback = false;
  std::vector<std::int64_t> samples;
  std::atomic<std::size_t> applies{0}, resumed{0}, handled{0};
};
ModuleRun* g_run = nullptr;

void Observe(const sim::JournalEntry& entry) {
  ModuleRun* run = g_run;
  if (run == nullptr) return;
  if (entry.kind == "trace") {
    if (EndsWith(entry.text, "DORVEXEventCallback - Evt ID: 0x117")) {
      run->callback = Clock::now();
      run->seenCallback = true;
    } else if (EndsWith(entry.text, "IC: BIND/VARNEL_WIFI_RESUME_EVENT - processed")) {
      run->resumed.fetch_add(1);
    } else if (EndsWith(entry.text, "<<-- CServiceModule::HandleEvent()")) {
      run->handled.fetch_add(1);
    }
  } else if (entry.kind == "call" && entry.text.rfind("KestoApi!WifiCmdApplyProfileIC(", 0) == 0) {
    if (run->seenCallback) run->samples.push_back(Micros(run->callback, Clock::now()));
    run->seenCallback = false;
    run->applies.fetch_add(1);
  }
}

struct ModuleExports {
  void* library = nullptr;
  PFN_VE7Run run = nullptr;
  PFN_VE7Stop stop = nullptr;
  PFN_VE7SCMHandler control = nullptr;
  sim::wifirec::Bytes indication;
};

// Home in the suite database and in range, the adapter connected with it; alice's log-on
// puts Home into the adapter's list, and the indication names it as that list holds it.
void StartModule(ModuleExports& m) {
  sim::World& w = sim::W();
  auto result = w.Reg().Import(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration]\n"
      "\"FeatureSet1\"=dword:02000000\n");
  Require(result.ok, "registry import failed");
  sim::WifiProfile home;
  home.name = "Home";
  home.ssid = "HomeNet";
  home.authentication = 6;
  home.encryption = 7;
  w.Wifi().PutProfile(sim::ProfileStoreId::Suite, home);
  sim::WifiNetwork net;
  net.ssid = "HomeNet";
  net.bssid = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0x01};
  w.Wifi().AddNetwork(net);
  sim::ApplyBehaviour answer;
  answer.outcome = sim::ApplyOutcome::Nothing;
  w.Wifi().SetDefaultApplyBehaviour(answer);
  Require(w.Wifi().SetConnected(1, home.Record()), "no adapter to connect");

  m.library = ::dlopen(SV7_LIB_DIR "/libSv7ZOroS.so", RTLD_NOW | RTLD_LOCAL);
  Require(m.library != nullptr, "cannot load the module");
  m.run = Resolve<PFN_VE7Run>(m.library, "VE7Run");
  m.stop = Resolve<PFN_VE7Stop>(m.library, "VE7Stop");
  m.control = Resolve<PFN_VE7SCMHandler>(m.library, "VE7SCMHandler");
  Require(m.run() == 1, "VE7Run failed");
  m.control(kSessionChange, kLogon);
  w.RunUntil([] { return false; }, 200);  // the log-on's own pass settles

  const std::string ndp0 = "HKLM\\SOFTWARE\\Varnel\\Wireless\\NetDetectDriverContent\\NDP0";
  const auto auth = w.Reg().GetDword(ndp0, "authAlgorithm");
  const auto cipher = w.Reg().GetDword(ndp0, "cipherAlgorithm");
  Require(auth.has_value() && cipher.has_value(), "Home is not in the adapter's list");
  m.indication.assign(48, 0);
  const std::uint32_t length = static_cast<std::uint32_t>(net.ssid.size());
  std::memcpy(m.indication.data(), &length, 4);
  std::memcpy(m.indication.data() + 4, net.ssid.data(), net.ssid.size());
  std::memcpy(m.indication.data() + 36, &*cipher, 4);
  std::memcpy(m.indication.data() + 40, &*auth, 4);
}

void ModuleOnce(ModuleExports& m, ModuleRun& run) {
  sim::World& w = sim::W();
  m.control(kPowerEvent, kSuspend);
  const std::size_t resumed = run.resumed.load();
  w.Wifi().RaiseEvent(kResume);
  Require(w.RunUntil([&] { return run.resumed.load() > resumed; }, kIterationLimitMs), "module: no resume");
  const std::size_t applies = run.applies.load();
  const std::size_t handled = run.handled.load();
  w.Wifi().RaiseEvent(kNetworkFound, m.indication);
  Require(w.RunUntil([&] { return run.applies.load() > applies && run.handled.load() > handled; }, kIterationLimitMs),
          "module: no immediate connection");
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunInterleaved<Baseline, ModuleExports, ModuleRun>(
      argc, argv,
      {.title = "network-found callback to WifiCmdApplyProfileIC",
       .goal = 3.0,
       .observe = Observe,
       .run = &g_run,
       .startBaseline = StartBaseline,
       .baselineOnce = BaselineOnce,
       .finishBaseline = FinishBaseline,
       .startModule = StartModule,
       .moduleOnce = ModuleOnce});
}
