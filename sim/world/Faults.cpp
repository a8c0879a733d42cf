// Planned faults of outside calls: fail once, always or on the Nth call, and/or answer only
// after a delay of virtual time.
#include "sim/world/WorldImpl.h"

namespace sim {

namespace {
// Counts the call against the plan; true when this call is the one the plan is about.
// Calls outside the plan's thread or time window are not counted.
bool Fires(FaultPlan* plan, const std::string& threadName, Ms now) {
  if (plan == nullptr) return false;
  const FaultScope& s = plan->scope;
  if (!s.thread.empty() && s.thread != threadName) return false;
  if (now < s.fromMs || (s.untilMs && now > *s.untilMs)) return false;
  ++plan->calls;
  switch (plan->fault.when) {
    case FaultSpec::When::Once:
      if (plan->spent) return false;
      plan->spent = true;
      return true;
    case FaultSpec::When::Always:
      return true;
    case FaultSpec::When::Nth:
      return plan->calls == plan->fault.n;
  }
  return false;
}
}  // namespace

std::optional<std::uint32_t> World::Impl::CheckFaultLocked(Lock& lk, ThreadRec& me, const std::string& call,
                                                           const std::string& detail) {
  if (faults.empty()) return std::nullopt;
  std::string specificKey = detail.empty() ? std::string() : call + ":" + detail;
  auto find = [this](const std::string& key) -> FaultPlan* {
    if (key.empty()) return nullptr;
    auto it = faults.find(key);
    return it == faults.end() ? nullptr : &it->second;
  };
  FaultPlan* specific = find(specificKey);
  FaultPlan* general = find(call);
  const std::string threadName = names.count(me.tid) != 0 ? names[me.tid] : std::string();
  const Ms now = NowLocked();
  bool specificFires = Fires(specific, threadName, now);
  bool generalFires = Fires(general, threadName, now);
  if (!specificFires && !generalFires) return std::nullopt;
  // Copies: the plans may change while the call waits out its delay.
  const std::string key = specificFires ? specificKey : call;
  const FaultSpec fault = specificFires ? specific->fault : general->fault;

  std::string text = key;
  if (fault.delayMs > 0) text += " answers after " + std::to_string(fault.delayMs) + " ms";
  if (fault.fail) text += std::string(fault.delayMs > 0 ? " and" : "") + " fails with " + std::to_string(fault.error);
  NoteLocked("fault", text);

  if (fault.delayMs > 0) {
    Wait wait;
    wait.deadline = NowLocked() + fault.delayMs;
    wait.what = "delayed call " + key;
    Block(lk, me, wait);
  }
  if (fault.fail) return fault.error;
  return std::nullopt;
}

void World::InjectFault(const std::string& call, FaultSpec fault) { InjectFault(call, fault, FaultScope{}); }

void World::InjectFault(const std::string& call, FaultSpec fault, FaultScope scope) {
  Lock lk(impl_->mu);
  impl_->faults[call] = FaultPlan{fault, 0, false, std::move(scope)};
}

void World::ClearFaults() {
  Lock lk(impl_->mu);
  impl_->faults.clear();
}

std::optional<std::uint32_t> World::CheckFault(const std::string& call) { return CheckFault(call, std::string()); }

std::optional<std::uint32_t> World::CheckFault(const std::string& call, const std::string& detail) {
  std::optional<std::uint32_t> result;
  {
    Lock lk(impl_->mu);
    ThreadRec& me = impl_->Me(lk);
    impl_->Preempt(lk, me);  // the suite's calls are world calls too
    result = impl_->CheckFaultLocked(lk, me, call, detail);
  }
  impl_->FlushObserver();
  return result;
}

}  // namespace sim
