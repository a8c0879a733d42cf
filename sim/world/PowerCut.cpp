// The end of the service process: a power cut, or TerminateProcess of the service. The
// world's state of the process goes with it; what it wrote to the registry and the stores
// stays as it was at the moment of the cut.
#include <algorithm>
#include <atomic>
#include <cctype>

#include "sim/world/NativeWlanService.h"
#include "sim/world/RegHandles.h"
#include "sim/world/Registry.h"
#include "sim/world/Wireless.h"
#include "sim/world/WorldImpl.h"

namespace sim {

namespace {

std::atomic<std::uint64_t> g_endedProcesses{0};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "HKEY_LOCAL_MACHINE\x" and "HKLM\x" alike; a trailing backslash is dropped.
std::string ShortHive(std::string key) {
  key = Lower(std::move(key));
  while (!key.empty() && key.back() == '\\') key.pop_back();
  for (auto [longName, shortName] : {std::pair{"hkey_local_machine", "hklm"}, std::pair{"hkey_users", "hku"},
                                     std::pair{"hkey_current_user", "hkcu"}}) {
    const std::string l = longName;
    if (key.compare(0, l.size(), l) == 0 && (key.size() == l.size() || key[l.size()] == '\\'))
      return shortName + key.substr(l.size());
  }
  return key;
}

bool Under(const std::string& key, const std::string& prefix) {
  return key.compare(0, prefix.size(), prefix) == 0 && (key.size() == prefix.size() || key[prefix.size()] == '\\');
}

// Whether key lies under prefix; "HKCU\..." stands for the same path in any user's hive.
bool KeyUnder(const std::string& key, const std::string& prefix) {
  const std::string k = ShortHive(key);
  const std::string p = ShortHive(prefix);
  if (p.compare(0, 4, "hkcu") == 0 && (p.size() == 4 || p[4] == '\\')) {
    if (k.compare(0, 4, "hku\\") != 0) return false;
    const std::size_t sidEnd = k.find('\\', 4);
    const std::string rest = sidEnd == std::string::npos ? std::string() : k.substr(sidEnd + 1);
    const std::string want = p.size() > 5 ? p.substr(5) : std::string();
    return want.empty() || Under(rest, want);
  }
  return Under(k, p);
}

}  // namespace

std::vector<std::shared_ptr<void>> World::Impl::EndProcessLocked(Lock& lk, ThreadRec* caller, bool callerEnds) {
  std::vector<std::shared_ptr<void>> released;
  g_endedProcesses.fetch_add(1);
  // A worker running an action may be inside the module (an export, a callback): it stops
  // with the process, and a fresh worker of the same name takes the actions still planned.
  // A worker waiting for its next action is the world's, not the service's: it goes on.
  std::vector<std::string> replaced;
  std::set<const ThreadRec*> keep;
  for (auto& [name, worker] : workers) {
    if (!worker->rec) continue;
    const bool inCall = worker->busy && outsideService.count(name) == 0 && (worker->rec.get() != caller || callerEnds);
    if (inCall)
      replaced.push_back(name);
    else
      keep.insert(worker->rec.get());
  }
  for (auto& [tid, rec] : live) {
    // The caller stops only once the world is done with it (its caller parks it).
    if (rec->driver || keep.count(rec.get()) != 0 || rec.get() == caller) continue;
    // As TerminateProcess: no report of what it held, it simply never runs again.
    rec->terminated = true;
    rec->terminateCode = 0;
    rec->queue.clear();
    if (identityHooks.forget) identityHooks.forget(tid);
    if (rec->state == ThreadRec::State::Blocked) Complete(*rec, Wait::Outcome::Quit);
  }
  // The process's kernel objects and handles.
  for (auto& [value, entry] : handles) released.push_back(entry.object);
  handles.clear();
  openCount.clear();
  freeHandles.clear();
  closedHandles.clear();
  nextHandle = 4;
  named.clear();
  for (auto& timer : armedTimers) {
    timer->armed = false;
    released.push_back(timer);
  }
  armedTimers.clear();
  for (auto& [value, registration] : registrations) released.push_back(registration);
  registrations.clear();
  sharedWaitThread.reset();
  heldSections.clear();
  tlsSlots.assign(kTlsSlotCount, false);
  if (caller == nullptr || loaderOwner != caller->tid) loaderOwner = 0;
  NoteLocked("world", "the power fails: the service process ends");
  for (const std::string& name : replaced) {
    std::shared_ptr<ScheduleWorker>& slot = workers[name];
    released.push_back(slot);
    auto fresh = std::make_shared<ScheduleWorker>();
    fresh->items = std::move(slot->items);
    slot->items.clear();
    slot = fresh;
    StartWorkerLocked(name, fresh);
  }
  Settle(lk);
  return released;
}

namespace {

// Ends the process on behalf of caller, then lets the other parts of the world drop what
// they kept for it. The caller keeps the turn, so nothing else runs meanwhile.
void EndProcess(World::Impl& w, ThreadRec* caller, bool callerEnds) {
  std::vector<std::shared_ptr<void>> released;
  std::function<void()> observer;
  {
    Lock lk(w.mu);
    released = w.EndProcessLocked(lk, caller, callerEnds);
    observer = w.powerCutObserver;
  }
  World& world = World::Get();
  world.Reg().Handles().Reset();
  world.Wifi().EndProcess();
  NativeWlan().EndProcess();
  released.clear();
  w.FlushObserver();
  if (observer) observer();
}

}  // namespace

void World::PowerCut() {
  ThreadRec* me = nullptr;
  {
    Lock lk(impl_->mu);
    me = &impl_->Me(lk);
  }
  EndProcess(*impl_, me, false);
}

std::uint64_t World::EndedProcesses() { return g_endedProcesses.load(); }

void World::SetOutsideService(const std::string& threadName) {
  Lock lk(impl_->mu);
  impl_->outsideService.insert(threadName);
}

void World::SetPowerCutObserver(std::function<void()> observer) {
  Lock lk(impl_->mu);
  impl_->powerCutObserver = std::move(observer);
}

void World::AimPowerCut(std::optional<PowerCutAim> aim) {
  Lock lk(impl_->mu);
  impl_->powerCutAim = std::move(aim);
  impl_->aimedWrites = 0;
}

std::string World::CutWrite() const {
  Lock lk(impl_->mu);
  return impl_->cutWrite;
}

std::uint64_t World::Writes() const {
  Lock lk(impl_->mu);
  return impl_->writes;
}

bool World::AimMatches(const PowerCutAim& aim, const std::string& target, const std::string& key) {
  if (!aim.store.empty() && Lower(aim.store) != Lower(target)) return false;
  if (!aim.keyPrefix.empty()) return target == "registry" && KeyUnder(key, aim.keyPrefix);
  return true;
}

bool World::BeforeWrite(const std::string& target, const std::string& key) {
  Impl& w = *impl_;
  ThreadRec* me = nullptr;
  {
    Lock lk(w.mu);
    me = &w.Me(lk);
    ++w.writes;
    if (!w.powerCutAim || !AimMatches(*w.powerCutAim, target, key)) return true;
    if (++w.aimedWrites < w.powerCutAim->write) return true;
    w.powerCutAim.reset();
    w.cutWrite = target + " " + key;
  }
  const bool ends = !me->driver;
  EndProcess(w, me, ends);
  if (!ends) return false;
  Lock lk(w.mu);
  me->terminated = true;
  if (w.identityHooks.forget) w.identityHooks.forget(me->tid);
  w.Park(lk, *me);
}

}  // namespace sim
