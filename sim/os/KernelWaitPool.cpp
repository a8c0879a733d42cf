// Registered waits: each registration is served by its own "wait-pool" thread, which waits
// on the object and calls the callback, again and again unless WT_EXECUTEONLYONCE. Those
// registered with WT_EXECUTEINWAITTHREAD share one wait thread instead, which calls their
// callbacks itself, one after another: a long callback there delays the other waits.
#include <algorithm>

#include "sim/world/WorldImpl.h"

namespace plat {

using sim::Fail;
using sim::KernelCall;
using sim::Lock;
using sim::WaitRegistration;

namespace {

void Finish(sim::World::Impl& w, Lock& lk, WaitRegistration& reg) {
  sim::SyncRelease(&reg);  // the callbacks happen before what a blocking unregister does next
  reg.finished = true;
  if (auto* event = dynamic_cast<sim::EventObject*>(reg.completionEvent.get())) {
    w.SetEventLocked(lk, *event);
    return;
  }
  w.Settle(lk);
}

// After a callback: the verifier's check, and whether the registration is done.
bool AfterCallback(sim::World::Impl& w, Lock& lk, WaitRegistration& reg) {
  reg.inCallback = false;
  if (std::string user = w.Impersonating(reg.tid); !user.empty() && (reg.flags & WT_TRANSFER_IMPERSONATION) == 0)
    w.VerifierLocked("wait-pool thread " + std::to_string(reg.tid) + " returned from its callback impersonating " +
                     user);
  if ((reg.flags & WT_EXECUTEONLYONCE) != 0 || reg.ending) {
    Finish(w, lk, reg);
    return true;
  }
  return false;
}

void ServeShared(sim::World::Impl& w, const std::shared_ptr<sim::World::Impl::SharedWaitThread>& shared) {
  for (;;) {
    std::shared_ptr<WaitRegistration> chosen;
    bool timedOut = false;
    {
      Lock lk(w.mu);
      sim::ThreadRec& me = w.Me(lk);
      auto& served = shared->served;
      sim::Wait wait;
      wait.what = "registered waits of the shared wait thread";
      // In the order registered: an ending registration, or a signalled object.
      wait.ready = [&served, &chosen] {
        for (const auto& reg : served) {
          if (!reg->armed && !reg->ending) continue;
          if (reg->ending) {
            chosen = reg;
            return true;
          }
          if (reg->object->Signalled()) {
            reg->object->Acquire();
            chosen = reg;
            return true;
          }
        }
        return false;
      };
      for (const auto& reg : served)
        if (reg->armed && !reg->ending && reg->dueAt && (!wait.deadline || *reg->dueAt < *wait.deadline))
          wait.deadline = reg->dueAt;
      shared->idleWait = &wait;
      const sim::Wait::Outcome outcome = w.Block(lk, me, wait);
      shared->idleWait = nullptr;
      if (outcome == sim::Wait::Outcome::Quit) return;
      if (outcome == sim::Wait::Outcome::TimedOut) {
        for (const auto& reg : served)
          if (reg->armed && !reg->ending && reg->dueAt && *reg->dueAt <= w.NowLocked() && !chosen) chosen = reg;
        timedOut = chosen != nullptr;
      }
      if (!chosen) continue;
      if (chosen->ending) {
        served.erase(std::find(served.begin(), served.end(), chosen));
        Finish(w, lk, *chosen);
        continue;
      }
      chosen->inCallback = true;
      sim::SyncAcquire(chosen.get());
      if (!timedOut) sim::SyncAcquire(chosen->object.get());
    }
    chosen->callback(chosen->context, timedOut ? 1 : 0);
    {
      Lock lk(w.mu);
      if (AfterCallback(w, lk, *chosen)) {
        auto& served = shared->served;
        served.erase(std::remove(served.begin(), served.end(), chosen), served.end());
      } else {
        if (chosen->timeoutMs != INFINITE) chosen->dueAt = w.NowLocked() + chosen->timeoutMs;
        w.Settle(lk);
      }
    }
    w.FlushObserver();
  }
}

void Serve(sim::World::Impl& w, const std::shared_ptr<WaitRegistration>& reg) {
  for (;;) {
    bool timedOut = false;
    {
      Lock lk(w.mu);
      sim::ThreadRec& me = w.Me(lk);
      // Until the registering thread has finished setting the registration up.
      sim::Wait armed;
      armed.what = "registered wait being set up";
      armed.ready = [&reg] { return reg->armed || reg->ending; };
      if (w.Block(lk, me, armed) == sim::Wait::Outcome::Quit) return;

      sim::Wait wait;
      wait.what = "registered wait";
      wait.ready = [&reg] {
        if (reg->ending) return true;
        if (!reg->object->Signalled()) return false;
        reg->object->Acquire();
        return true;
      };
      if (reg->timeoutMs != INFINITE) wait.deadline = w.NowLocked() + reg->timeoutMs;
      sim::Wait::Outcome outcome = w.Block(lk, me, wait);
      if (outcome == sim::Wait::Outcome::Quit) return;
      if (reg->ending) {
        Finish(w, lk, *reg);
        return;
      }
      timedOut = outcome == sim::Wait::Outcome::TimedOut;
      reg->inCallback = true;
      sim::SyncAcquire(reg.get());  // the registrar's work happens before the callback's
      if (!timedOut) sim::SyncAcquire(reg->object.get());
    }
    reg->callback(reg->context, timedOut ? 1 : 0);
    {
      Lock lk(w.mu);
      if (AfterCallback(w, lk, *reg)) {
        lk.unlock();
        w.FlushObserver();
        return;
      }
      w.Settle(lk);
    }
    w.FlushObserver();
  }
}

}  // namespace

BOOL RegisterWaitForSingleObject(HANDLE* newWaitObject, HANDLE object, WAITORTIMERCALLBACK callback, void* context,
                                 ULONG milliseconds, ULONG flags) {
  sim::World::ImpersonationTransfer transfer;
  std::uint32_t fromTid = 0;
  std::shared_ptr<WaitRegistration> reg;
  {
    KernelCall k("RegisterWaitForSingleObject");
    if (k.fault) return Fail(*k.fault, FALSE);
    if (newWaitObject == nullptr || callback == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    std::optional<sim::HandleEntry> entry = k.w.Resolve(k.me, object);
    if (!entry || !entry->object->Waitable()) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if ((entry->access & SYNCHRONIZE) == 0) return Fail(ERROR_ACCESS_DENIED, FALSE);
    reg = std::make_shared<WaitRegistration>();
    reg->object = entry->object;
    reg->callback = callback;
    reg->context = context;
    reg->timeoutMs = milliseconds;
    reg->flags = flags;
    std::uintptr_t value = k.w.NewHandleValue();
    k.w.registrations[value] = reg;
    sim::World::Impl* w = &k.w;
    if ((flags & WT_EXECUTEINWAITTHREAD) != 0) {
      auto& shared = k.w.sharedWaitThread;
      if (!shared || k.w.Find(shared->tid) == nullptr) {
        shared = std::make_shared<sim::World::Impl::SharedWaitThread>();
        shared->tid = k.w.SpawnLocked(
            "wait-thread", [w, shared = shared] { ServeShared(*w, shared); }, true);
      }
      shared->served.push_back(reg);
      reg->tid = shared->tid;
    } else {
      reg->tid = k.w.SpawnLocked(
          "wait-pool", [w, reg] { Serve(*w, reg); }, true);
    }
    sim::ThreadRec* waiter = k.w.Find(reg->tid);
    waiter->lendsIdentity = waiter->lendsIdentity || (flags & WT_TRANSFER_IMPERSONATION) != 0;
    *newWaitObject = reinterpret_cast<HANDLE>(value);  // NOLINT(performance-no-int-to-ptr): handles are small numbers
    if ((flags & WT_TRANSFER_IMPERSONATION) != 0) {
      transfer = k.w.impersonationTransfer;
      fromTid = k.me.tid;
    }
  }
  // The sessions part copies the impersonation outside the world lock, before the wait
  // thread may call back.
  if (transfer) transfer(fromTid, reg->tid);
  {
    KernelCall k(nullptr);
    sim::SyncRelease(reg.get());
    reg->armed = true;
    if (reg->timeoutMs != INFINITE) reg->dueAt = k.w.NowLocked() + reg->timeoutMs;
    // The shared wait thread may wait already, for a later deadline or none. Only its own
    // wait: inside a callback it keeps the callback's wait as it is.
    const auto& shared = k.w.sharedWaitThread;
    if (sim::ThreadRec* waiter = k.w.Find(reg->tid); waiter != nullptr && (flags & WT_EXECUTEINWAITTHREAD) != 0 &&
                                                     shared && shared->tid == reg->tid && shared->idleWait != nullptr &&
                                                     waiter->wait == shared->idleWait && reg->dueAt &&
                                                     (!waiter->wait->deadline || *reg->dueAt < *waiter->wait->deadline))
      waiter->wait->deadline = reg->dueAt;
    k.w.Settle(k.lk);
  }
  return TRUE;
}

BOOL UnregisterWaitEx(HANDLE waitHandle, HANDLE completionEvent) {
  KernelCall k("UnregisterWaitEx");
  if (k.fault) return Fail(*k.fault, FALSE);
  auto it = k.w.registrations.find(reinterpret_cast<std::uintptr_t>(waitHandle));
  if (it == k.w.registrations.end()) {
    k.w.StaleHandle(waitHandle);
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  std::shared_ptr<WaitRegistration> reg = it->second;
  k.w.registrations.erase(it);
  k.w.FreeHandleValue(reinterpret_cast<std::uintptr_t>(waitHandle));
  reg->ending = true;
  bool blocking = completionEvent == INVALID_HANDLE_VALUE;
  if (!blocking && completionEvent != nullptr) {
    sim::HandleEntry* entry = k.w.Entry(completionEvent);
    if (entry != nullptr) {
      reg->completionEvent = entry->object;
      if (reg->finished)
        if (auto* event = dynamic_cast<sim::EventObject*>(entry->object.get())) k.w.SetEventLocked(k.lk, *event);
    }
  }
  k.w.Settle(k.lk);  // the wait thread sees the end of its registration
  // From its own wait thread (its callback, or another callback of the shared wait thread):
  // the registration ends once the callback returns. A blocking unregister there waits for
  // its own thread on Windows: a deadlock the verifier reports.
  if (k.me.tid == reg->tid) {
    if (blocking)
      k.w.VerifierLocked("UnregisterWaitEx(INVALID_HANDLE_VALUE) on wait thread " + std::to_string(reg->tid) +
                         " of that registration: it waits for its own wait thread");
    return Fail(ERROR_IO_PENDING, FALSE);
  }
  if (blocking) {
    sim::Wait wait;
    wait.what = "UnregisterWaitEx until the callback has returned";
    wait.ready = [&reg] { return reg->finished; };
    // Only the wait thread ends it: a callback that waits for this thread is a deadlock,
    // reported; the unregister then returns without waiting, so that the test goes on.
    wait.blocker = [tid = reg->tid] { return tid; };
    wait.mayGiveUp = true;
    k.w.Block(k.lk, k.me, wait);
    if (wait.brokenRing) return Fail(ERROR_IO_PENDING, FALSE);
    sim::SyncAcquire(reg.get());
    return TRUE;
  }
  if (completionEvent == nullptr && reg->inCallback) return Fail(ERROR_IO_PENDING, FALSE);
  return TRUE;
}

}  // namespace plat
