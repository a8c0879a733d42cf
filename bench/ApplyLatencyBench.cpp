// How long the end of an apply wait lags behind the vendor's link-up callback, against a bare
// hand-off through the same hops measured in the same run: a vendor thread posts to a thread's
// message queue, that thread sets an event, a third thread wakes from its wait.
//
// Both run on the world's real-time mode, with the world's threads, queues and events, so the
// ratio shows what the module adds on top of the hops themselves.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchWorld.h"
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
constexpr std::int32_t kLinkUp = 0x100;
constexpr sim::Ms kAnswerDelayMs = 2;
constexpr sim::Ms kIterationLimitMs = 10000;

// ---- the bare hand-off ------------------------------------------------------------------

struct Baseline {
  plat::HANDLE linkUp = nullptr, fail = nullptr, abort = nullptr;
  plat::HANDLE dispatcher = nullptr, waiter = nullptr;
  std::atomic<plat::DWORD> dispatcherTid{0};
  std::atomic<bool> quit{false};
  Clock::time_point start;
  std::vector<std::int64_t> samples;
  std::atomic<std::size_t> done{0};
};
Baseline* g_baseline = nullptr;

// The thread with the message queue: a vendor event message sets the link-up event.
plat::DWORD Dispatcher(void*) {
  Baseline& b = *g_baseline;
  plat::MSG msg{};
  plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);
  b.dispatcherTid = plat::GetCurrentThreadId();
  while (plat::GetMessageA(&msg, nullptr, 0, 0x407) > 0) {
    if (msg.message == kVendorEventMessage && static_cast<std::int32_t>(msg.wParam) == kLinkUp) {
      plat::SetEvent(b.linkUp);
    }
  }
  return 0;
}

// The waiting thread: the same three events and time-out as an apply wait.
plat::DWORD Waiter(void*) {
  Baseline& b = *g_baseline;
  const plat::HANDLE waits[3] = {b.linkUp, b.fail, b.abort};
  while (!b.quit.load()) {
    const plat::DWORD r = plat::WaitForMultipleObjects(3, waits, 0, 5000);
    if (r == plat::WAIT_OBJECT_0) {
      b.samples.push_back(Micros(b.start, Clock::now()));
      plat::ResetEvent(b.linkUp);
      b.done.fetch_add(1);
    } else if (r != plat::WAIT_TIMEOUT) {
      break;
    }
  }
  return 0;
}

void StartBaseline(Baseline& b) {
  g_baseline = &b;
  b.linkUp = plat::CreateEventA(nullptr, 1, 0, nullptr);
  b.fail = plat::CreateEventA(nullptr, 1, 0, nullptr);
  b.abort = plat::CreateEventA(nullptr, 1, 0, nullptr);
  b.dispatcher = plat::CreateThread(nullptr, 0, Dispatcher, nullptr, 0, nullptr);
  b.waiter = plat::CreateThread(nullptr, 0, Waiter, nullptr, 0, nullptr);
  sim::W().RunUntil([&] { return b.dispatcherTid.load() != 0; }, kIterationLimitMs);
}

// One hand-off: the vendor thread posts, the dispatcher sets the event, the waiter wakes.
void BaselineOnce(Baseline& b) {
  const std::size_t before = b.done.load();
  sim::W().Schedule(kAnswerDelayMs, [&b] {
    b.start = Clock::now();
    plat::PostThreadMessageA(b.dispatcherTid.load(), kVendorEventMessage, kLinkUp, 0);
  });
  if (!sim::W().RunUntil([&] { return b.done.load() > before; }, kIterationLimitMs)) {
    std::fprintf(stderr, "baseline: a hand-off did not finish\n");
    std::exit(1);
  }
}

void FinishBaseline(Baseline& b) {
  b.quit = true;
  plat::PostThreadMessageA(b.dispatcherTid.load(), plat::WM_QUIT, 0, 0);
  plat::SetEvent(b.abort);
  plat::WaitForSingleObject(b.dispatcher, 5000);
  plat::WaitForSingleObject(b.waiter, 5000);
  for (plat::HANDLE h : {b.dispatcher, b.waiter, b.linkUp, b.fail, b.abort}) plat::CloseHandle(h);
  g_baseline = nullptr;
}

// ---- the module -------------------------------------------------------------------------

struct ModuleRun {
  Clock::time_point callback;
  bool seenCallback = false;
  std::vector<std::int64_t> samples;
  std::atomic<std::size_t> passes{0};
};
ModuleRun* g_run = nullptr;

void Observe(const sim::JournalEntry& entry) {
  ModuleRun* run = g_run;
  if (run == nullptr) return;
  if (entry.kind == "trace") {
    if (EndsWith(entry.text, "DORVEXEventCallback - Evt ID: 0x100")) {
      run->callback = Clock::now();
      run->seenCallback = true;
    } else if (EndsWith(entry.text, "AutoApply -- Profile Home - Rcvd LINK_UP.") && run->seenCallback) {
      run->samples.push_back(Micros(run->callback, Clock::now()));
      run->seenCallback = false;
    }
  } else if (entry.kind == "call" && entry.text.rfind("KestoApi!WifiNotifyAutoApply(", 0) == 0 &&
             entry.text.find("code=1031") != std::string::npos) {
    run->passes.fetch_add(1);
  }
}

struct ModuleExports {
  void* library = nullptr;
  PFN_VE7Run run = nullptr;
  PFN_VE7Stop stop = nullptr;
  PFN_VE7SetAutoApplyTimer setTimer = nullptr;
};

// One profile in the suite database and its network in range; the vendor service answers
// every apply with link up and accepts a new apply while connected.
void StartModule(ModuleExports& m) {
  bench::SeedHomeWorld(sim::ApplyOutcome::LinkUp, kAnswerDelayMs);
  sim::World& w = sim::W();
  // Every pass applies again, even over the link the previous pass brought up.
  w.Wifi().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.connectedAssociationStatus = 2; });

  m.library = ::dlopen(SV7_LIB_DIR "/libSv7ZOroS.so", RTLD_NOW | RTLD_LOCAL);
  if (m.library == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    std::exit(1);
  }
  m.run = Resolve<PFN_VE7Run>(m.library, "VE7Run");
  m.stop = Resolve<PFN_VE7Stop>(m.library, "VE7Stop");
  m.setTimer = Resolve<PFN_VE7SetAutoApplyTimer>(m.library, "VE7SetAutoApplyTimer");
  if (m.run() != 1) {
    std::fprintf(stderr, "VE7Run failed\n");
    std::exit(1);
  }
}

// One automatic-connection pass, started now: it applies Home and waits for its link.
void ModuleOnce(ModuleExports& m, ModuleRun& measured) {
  const std::size_t before = measured.passes.load();
  m.setTimer(0, 0);
  if (!sim::W().RunUntil([&] { return measured.passes.load() > before; }, kIterationLimitMs)) {
    std::fprintf(stderr, "module: a pass did not finish\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunInterleaved<Baseline, ModuleExports, ModuleRun>(
      argc, argv,
      {.title = "link-up callback to end of the apply wait",
       .goal = 2.0,
       .observe = Observe,
       .run = &g_run,
       .startBaseline = StartBaseline,
       .baselineOnce = BaselineOnce,
       .finishBaseline = FinishBaseline,
       .startModule = StartModule,
       .moduleOnce = ModuleOnce});
}
