// The one world of the process: its construction, its reset between tests, and its parts.
#include "sim/world/World.h"

#include <cstdio>

#include "sim/world/Certificates.h"
#include "sim/world/DataProtection.h"
#include "sim/world/NativeWlanService.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "sim/world/WorldImpl.h"

namespace sim {

World::Impl::Impl() : tlsSlots(kTlsSlotCount, false) {}
// Defined here, where WorldImpl.h makes Impl complete, as is World's destructor: the unique_ptr
// can only delete a complete type.
World::Impl::~Impl() = default;

World::World() : impl_(std::make_unique<Impl>()) {}
World::~World() = default;

World& World::Get() {
  // Never destroyed: detached threads (parked ones among them) may still be inside it
  // while the process exits.
  static World* world = new World();
  return *world;
}

// Works in two stages: the world's own state is emptied in one block under w.mu, then the parts
// are reset with that lock released. The old containers are locals, so what they still hold is
// destroyed only on return, after the parts' resets.
void World::Reset() {
  Impl& w = *impl_;
  // What the old world held is let go of outside the lock: objects of other parts may do
  // work when they are destroyed.
  std::map<std::uintptr_t, HandleEntry> oldHandles;
  std::map<std::string, std::shared_ptr<ScheduleWorker>> oldWorkers;
  std::map<std::uintptr_t, std::shared_ptr<WaitRegistration>> oldRegistrations;
  std::vector<std::shared_ptr<TimerObject>> oldTimers, oldUnnamed;
  std::map<std::uint32_t, std::shared_ptr<ThreadRec>> oldLive;
  World::JournalObserver oldObserver;
  if (sim::FreeRunning()) {
    SetFreeRunningFlag(false);
    SetRealTime(false);
  }
  {
    Lock lk(w.mu);
    // The world's own workers end; any other thread still blocked stays blocked for good.
    for (auto& [tid, rec] : w.live) {
      if (!rec->service) continue;
      // quit is set and the wait dropped under the lock before the notify, so a worker that wakes
      // and takes the lock finds both changes made.
      rec->quit = true;
      rec->wait = nullptr;
      rec->cv.notify_one();
    }
    w.blocked.clear();
    w.ready.clear();
    w.runner = nullptr;
    // The swap keeps the thread records, with the condition variables just notified, alive until
    // Reset returns.
    oldLive.swap(w.live);
    ++w.generation;
    w.virtualNow.store(0);
    w.realStart = std::chrono::steady_clock::now();
    w.epochFileTime = kDefaultEpochFileTime;
    w.tickBase = kDefaultTickBase;
    w.seq = 0;
    w.nextTid = 1000;
    // scheduleSeed itself survives the reset, so each test starts from the same state: a seed of 7
    // gives rngState 7 every time, no seed gives 0.
    w.rngState = w.scheduleSeed.value_or(0);
    w.poisonStacks = true;
    w.names.clear();
    oldWorkers.swap(w.workers);
    oldHandles.swap(w.handles);
    // Numbering starts over, so a handle value kept from before the reset may later name a
    // different object.
    w.nextHandle = 4;
    w.freeHandles.clear();
    w.closedHandles.clear();
    w.freeTids.clear();
    w.verifierReports.clear();
    w.heldSections.clear();
    w.openCount.clear();
    w.named.clear();
    oldTimers.swap(w.armedTimers);
    // The snapshot must come before the clear: it holds the timers so that they are not destroyed
    // under the lock.
    oldUnnamed = w.unnamedTimers.Snapshot();
    w.unnamedTimers.clear();
    oldRegistrations.swap(w.registrations);
    w.sharedWaitThread.reset();
    w.loaderOwner = 0;
    w.faults.clear();
    w.allocationFaults.store(false);
    w.powerCutObserver = nullptr;
    w.outsideService.clear();
    w.powerCutAim.reset();
    w.aimedWrites = 0;
    w.writes = 0;
    w.cutWrite.clear();
    w.tlsSlots.assign(kTlsSlotCount, false);
    w.journal.clear();
    w.calls.clear();
    w.eventHistory.clear();
    w.posted.clear();
    // Swapped out rather than cleared, because destroying the observer also destroys whatever it
    // captured.
    oldObserver.swap(w.observer);
    w.hasObserver.store(false);
    w.undelivered.clear();
  }
  sim::SetLogWindow(kDefaultLogWindow);
  // The accessors build a part that does not exist yet, so after a reset all six exist.
  Reg().Reset();
  Sess().Reset();
  Wifi().Reset();
  Dpapi().Reset();
  Certs().Reset();
  NativeWlan().Reset();
}

Registry& World::Reg() {
  // Concurrent first callers wait for one construction; if it throws, the next call tries again.
  // w.mu is not taken here.
  std::call_once(impl_->registryOnce, [this] { impl_->registry = std::make_unique<Registry>(); });
  return *impl_->registry;
}

Sessions& World::Sess() {
  std::call_once(impl_->sessionsOnce, [this] { impl_->sessions = std::make_unique<Sessions>(); });
  return *impl_->sessions;
}

Wireless& World::Wifi() {
  std::call_once(impl_->wirelessOnce, [this] { impl_->wireless = std::make_unique<Wireless>(); });
  return *impl_->wireless;
}

Certificates& World::Certs() {
  std::call_once(impl_->certificatesOnce, [this] { impl_->certificates = std::make_unique<Certificates>(); });
  return *impl_->certificates;
}

void World::SetIdentityHooks(IdentityHooks hooks) {
  Lock lk(impl_->mu);
  impl_->identityHooks = std::move(hooks);
}

// Reads the hooks without locking, so the caller must hold mu, under which SetIdentityHooks
// replaces them.
std::string World::Impl::Impersonating(std::uint32_t tid) const {
  return identityHooks.impersonating ? identityHooks.impersonating(tid) : std::string();
}

World::ImpersonationTransfer World::SetImpersonationTransfer(ImpersonationTransfer transfer) {
  Lock lk(impl_->mu);
  std::swap(impl_->impersonationTransfer, transfer);
  // After the swap this is the previous transfer, which a caller can put back later.
  return transfer;
}

// Finds the name for a handle: a named object's own, or for a thread the one recorded under its
// tid. Unknown handles, unnamed threads and other objects give an empty string.
std::string World::Impl::FaultNameOf(void* handle) {
  auto it = handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == handles.end()) return std::string();
  if (auto* object = dynamic_cast<NamedObject*>(it->second.object.get())) return object->name;
  if (auto* thread = dynamic_cast<ThreadObject*>(it->second.object.get())) {
    auto name = names.find(thread->tid);
    return name != names.end() ? name->second : std::string();
  }
  return std::string();
}

// ---------------------------------------------------------------------------------------

KernelCall::KernelCall(const char* function, const std::string& detail)
    : w(World::Get().impl()), lk(w.mu), me(w.Me(lk)) {
  // Recorded before Preempt, so the thread already shows its call there. A null function leaves
  // the name empty and skips the fault check.
  me.call = function != nullptr ? function : "";
  w.Preempt(lk, me);
  if (function != nullptr) fault = w.CheckFaultLocked(lk, me, function, detail);
}

KernelCall::KernelCall(const char* function, const std::vector<std::string>& details)
    : w(World::Get().impl()), lk(w.mu), me(w.Me(lk)) {
  me.call = function != nullptr ? function : "";
  w.Preempt(lk, me);
  if (function != nullptr) fault = w.CheckFaultLocked(lk, me, function, details);
}

KernelCall::~KernelCall() {
  me.call = "";
  if (World::Impl::EndingThread()) {
    // The call's body may have released the lock, and EndExitCall needs it held.
    if (!lk.owns_lock()) lk.lock();
    w.EndExitCall(lk, me);
  }
  // lk is a member and would unlock only after this body, so it is released by hand: the observer
  // then runs without the world's lock.
  if (lk.owns_lock()) lk.unlock();
  w.FlushObserver();
}

std::string HandleText(const void* handle) {
  char text[32];
  // Lower-case hex without padding: handle 4 gives "0x4", null gives "0x0". Even 16 digits fit in
  // the 32 bytes.
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

}  // namespace sim
