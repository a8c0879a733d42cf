// Registered waits: each registration is served by its own "wait-pool" thread, which waits
// on the object and calls the callback, again and again unless WT_EXECUTEONLYONCE.
#include "sim/world/WorldImpl.h"

namespace plat {

using sim::Fail;
using sim::KernelCall;
using sim::Lock;
using sim::WaitRegistration;

namespace {

void Finish(sim::World::Impl& w, Lock& lk, WaitRegistration& reg) {
  reg.finished = true;
  if (auto* event = dynamic_cast<sim::EventObject*>(reg.completionEvent.get())) {
    w.SetEventLocked(lk, *event);
    return;
  }
  w.Settle(lk);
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
    }
    reg->callback(reg->context, timedOut ? 1 : 0);
    {
      Lock lk(w.mu);
      reg->inCallback = false;
      if (std::string user = w.Impersonating(reg->tid); !user.empty() && (reg->flags & WT_TRANSFER_IMPERSONATION) == 0)
        w.VerifierLocked("wait-pool thread " + std::to_string(reg->tid) + " returned from its callback impersonating " +
                         user);
      if ((reg->flags & WT_EXECUTEONLYONCE) != 0 || reg->ending) {
        Finish(w, lk, *reg);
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

BOOL RegisterWaitForSingleObject(HANDLE* newWaitObject, HANDLE object, WAITORTIMERCALLBACK callback,
                                 void* context, ULONG milliseconds, ULONG flags) {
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
    reg->tid = k.w.SpawnLocked("wait-pool", [w, reg] { Serve(*w, reg); }, true);
    k.w.Find(reg->tid)->lendsIdentity = (flags & WT_TRANSFER_IMPERSONATION) != 0;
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
    reg->armed = true;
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
  // From inside its own callback: the registration ends when the callback returns. A
  // blocking unregister there waits for itself on Windows: a deadlock the verifier reports.
  if (k.me.tid == reg->tid) {
    if (blocking)
      k.w.VerifierLocked("UnregisterWaitEx(INVALID_HANDLE_VALUE) on wait thread " + std::to_string(reg->tid) +
                         " of that registration: it waits for its own callback");
    return Fail(ERROR_IO_PENDING, FALSE);
  }
  if (blocking) {
    sim::Wait wait;
    wait.what = "UnregisterWaitEx until the callback has returned";
    wait.ready = [&reg] { return reg->finished; };
    k.w.Block(k.lk, k.me, wait);
    return TRUE;
  }
  if (completionEvent == nullptr && reg->inCallback) return Fail(ERROR_IO_PENDING, FALSE);
  return TRUE;
}

}  // namespace plat
