// Known threads, blocking, and the clock: virtual time jumps to the earliest deadline once
// every known thread is blocked and a driver lets it move; in real-time mode a timekeeper
// thread keeps the same deadlines on the steady clock.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SV7_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SV7_ASAN 1
#endif
#ifdef SV7_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "sim/world/Wireless.h"
#include "sim/world/WorldImpl.h"

namespace sim {

namespace {

constexpr std::uint64_t kMaxIdleMoves = 10000000;

#ifdef SV7_ASAN
// The stack ranges of terminated threads, poisoned while they sleep parked.
struct PoisonedStacks {
  std::mutex mu;
  std::vector<std::pair<std::uintptr_t, std::size_t>> ranges;
};
PoisonedStacks& Poisoned() {
  static auto* stacks = new PoisonedStacks();  // never destroyed: used at exit
  return *stacks;
}
void UnpoisonStacks() {
  PoisonedStacks& poisoned = Poisoned();
  std::lock_guard<std::mutex> lock(poisoned.mu);
  for (const auto& [from, size] : poisoned.ranges) ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(from), size);
}
#endif

// The highest address of the calling thread's stack (0 if unknown).
std::uintptr_t StackTop() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* base = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &base, &size) == 0;
  pthread_attr_destroy(&attr);
  return known ? reinterpret_cast<std::uintptr_t>(base) + size : 0;
}

// The calling thread's record. A world thread gets it when it starts; any other thread
// gets one as a driver at its first world call, and gives it back when it ends.
struct Slot {
  std::shared_ptr<ThreadRec> rec;
  std::uint64_t generation = 0;
  void Leave();  // a driver leaves the world; the slot is empty afterwards
  ~Slot();
};
thread_local Slot t_slot;
// Set once t_slot is destroyed at thread exit. A world call after that (a thread-local's
// destructor, the module's unload hook at process exit) gets a slot of its own for the one
// call instead of reading the freed one. Trivially destructible, so readable to the end.
thread_local bool t_slotGone = false;
thread_local Slot* t_exitSlot = nullptr;

Slot& CurrentSlot() {
  if (!t_slotGone) return t_slot;
  if (t_exitSlot == nullptr) t_exitSlot = new Slot();
  return *t_exitSlot;
}

void Slot::Leave() {
  if (rec && rec->driver) {
    World::Impl& w = World::Get().impl();
    Lock lk(w.mu);
    if (generation == w.generation && rec->state != ThreadRec::State::Parked && rec->state != ThreadRec::State::Ended) {
      rec->object->ended = true;
      rec->object->exitCode = 0;
      w.Forget(*rec);
      rec->state = ThreadRec::State::Ended;
      w.Settle(lk);
    }
  }
  rec.reset();
  generation = 0;
}

Slot::~Slot() {
  t_slotGone = true;
  Leave();
}

// OS threads kept for reuse. Starting an OS thread costs far more than waking one (under
// load a new thread waits milliseconds for its first run), and a world that starts and
// stops a service again and again starts a handful of threads each time. A world thread
// that ends gives its OS thread back here, and the next one started runs on it.
// Reuse is invisible to the world: its turn order, ids and handles do not depend on which
// OS thread runs a world thread, and every thread-local is set back between two of them.
class ThreadPool {
 public:
  // Runs job on an idle OS thread, or on a new one (which may throw std::system_error).
  void Run(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        Worker* worker = idle_.back();
        idle_.pop_back();
        worker->job = std::move(job);
        worker->cv.notify_one();
        return;
      }
    }
    std::thread([this, first = std::move(job)]() mutable { Loop(std::move(first)); }).detach();
  }

 private:
  struct Worker {
    std::condition_variable cv;
    std::function<void()> job;
  };
  static constexpr std::size_t kMaxIdle = 64;  // more idle at once end instead of waiting

  void Loop(std::function<void()> first) {
    Worker self;  // lives on this thread's stack: the idle list points at it while it waits
    self.job = std::move(first);
    for (;;) {
      self.job();
      self.job = nullptr;  // what the job held is let go of on this thread, as at thread exit
      ResetThreadLocals();
      std::unique_lock<std::mutex> lock(mu_);
      if (idle_.size() >= kMaxIdle) return;
      idle_.push_back(&self);
      self.cv.wait(lock, [&self] { return self.job != nullptr; });
    }
  }

  std::mutex mu_;
  std::vector<Worker*> idle_;
};

ThreadPool& Pool() {
  static auto* pool = new ThreadPool();  // never destroyed: its idle threads wait on it to the end
  return *pool;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Threads and the turn

std::shared_ptr<ThreadRec> World::Impl::NewThreadRec(const std::string& name, bool driver) {
  auto rec = std::make_shared<ThreadRec>();
  if (freeTids.empty()) {
    rec->tid = nextTid;
    nextTid += 4;
  } else {
    rec->tid = freeTids.back();
    freeTids.pop_back();
    if (identityHooks.forget) identityHooks.forget(rec->tid);  // the new thread acts as the service
  }
  rec->name = name;
  rec->driver = driver;
  rec->generation = generation;
  rec->object = std::make_shared<ThreadObject>(rec->tid);
  rec->state = ThreadRec::State::Ready;
  live[rec->tid] = rec;
  ready.push_back(rec.get());
  names[rec->tid] = name;
  return rec;
}

std::uint64_t World::Impl::NextRandom() {
  // splitmix64: small, and the same sequence on every platform and standard library.
  std::uint64_t z = (rngState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool World::Impl::HasTurn(const ThreadRec& rec) const {
  return sim::FreeRunning() ? rec.state == ThreadRec::State::Running : runner == &rec;
}

void World::Impl::Dispatch() {
  if (sim::FreeRunning()) {
    // No turn to wait for: every woken thread runs at once.
    for (ThreadRec* rec : ready) {
      rec->state = ThreadRec::State::Running;
      rec->cv.notify_one();
    }
    ready.clear();
    return;
  }
  if (runner != nullptr || ready.empty()) return;
  auto next = ready.begin();
  if (scheduleSeed && ready.size() > 1) next += static_cast<std::ptrdiff_t>(NextRandom() % ready.size());
  runner = *next;
  ready.erase(next);
  runner->state = ThreadRec::State::Running;
  runner->cv.notify_one();
}

bool World::Impl::WaitForTurn(Lock& lk, ThreadRec& rec) {
  Dispatch();
  while (!HasTurn(rec) && !rec.quit) rec.cv.wait(lk);
  return !rec.quit;
}

void World::Impl::Preempt(Lock& lk, ThreadRec& me) {
  if (!scheduleSeed || realTime.load() || runner != &me || ready.empty() || loaderDepth.load() > 0) return;
  // Half of the world calls give the turn away: often enough to try every interleaving
  // of a few calls, seldom enough that long runs still make progress.
  if ((NextRandom() & 1) == 0) return;
  me.state = ThreadRec::State::Ready;
  ready.push_back(&me);
  runner = nullptr;
  Dispatch();
  while (runner != &me && !me.quit) me.cv.wait(lk);
  if (me.terminated) Park(lk, me);
}

void World::Impl::Forget(ThreadRec& rec) {
  if (runner == &rec) runner = nullptr;
  blocked.erase(std::remove(blocked.begin(), blocked.end(), &rec), blocked.end());
  ready.erase(std::remove(ready.begin(), ready.end(), &rec), ready.end());
  rec.wait = nullptr;
  live.erase(rec.tid);
}

bool World::Impl::EndingThread() { return t_slotGone; }

void World::Impl::EndExitCall(Lock& lk, ThreadRec& me) {
  if (t_exitSlot == nullptr || t_exitSlot->rec.get() != &me) return;
  if (me.state != ThreadRec::State::Parked && me.state != ThreadRec::State::Ended) {
    me.object->ended = true;
    me.object->exitCode = 0;
    Forget(me);
    me.state = ThreadRec::State::Ended;
    MaybeFreeTid(*me.object);
    Settle(lk);
  }
  Slot* slot = t_exitSlot;
  t_exitSlot = nullptr;
  slot->rec.reset();  // the driver has left: the slot's destructor has nothing to do
  delete slot;
}

ThreadRec& World::Impl::Me(Lock& lk) {
  Slot& s = CurrentSlot();
  if (s.rec && s.generation == generation) {
    if (s.rec->terminated || s.rec->state == ThreadRec::State::Parked) Park(lk, *s.rec);
    return *s.rec;
  }
  if (s.rec && !s.rec->driver) Park(lk, *s.rec);  // a world thread left over from before Reset
  // A thread new to the world: it joins as a driver and waits for its turn.
  s.rec = NewThreadRec("driver", true);
  s.generation = generation;
  WaitForTurn(lk, *s.rec);
  return *s.rec;
}

ThreadRec* World::Impl::Known() {
  Slot& s = CurrentSlot();
  return s.rec && s.generation == generation ? s.rec.get() : nullptr;
}

ThreadRec* World::Impl::Find(std::uint32_t tid) {
  auto it = live.find(tid);
  return it == live.end() ? nullptr : it->second.get();
}

void ResetThreadLocals() {
  // A world call made after the job let go of its record (a destructor of what the job
  // held) joined as a driver: it leaves now, as it would have at thread exit.
  t_slot.Leave();
  ResetJournalThreadLocals();
  ResetWifiThreadLocals();
  plat::SetLastError(plat::ERROR_SUCCESS);
  errno = 0;
}

void World::Impl::StartThread(const std::shared_ptr<ThreadRec>& rec, std::function<plat::DWORD()> body) {
  Pool().Run([this, rec, body = std::move(body)]() {
    t_slot.rec = rec;
    t_slot.generation = rec->generation;
    rec->stackTop = StackTop();
    {
      Lock lk(mu);
      if (rec->generation != generation) Park(lk, *rec);
      if (!WaitForTurn(lk, *rec)) return;  // a worker of the world told to quit by Reset
      if (rec->terminated) Park(lk, *rec);
    }
    plat::DWORD code = body();
    bool current = false;
    {
      Lock lk(mu);
      current = rec->generation == generation;
      if (current && rec->state != ThreadRec::State::Parked) {
        if (rec->terminated) Park(lk, *rec);
        ThreadEnded(lk, *rec, code);
      }
    }
    if (current) FlushObserver();
    t_slot.rec.reset();
  });
}

void World::Impl::ThreadEnded(Lock& lk, ThreadRec& rec, plat::DWORD exitCode) {
  SyncRelease(rec.object.get());  // its work happens before what a waiter for its end does
  rec.queue.clear();
  if (std::string held = HeldBy(rec.tid); !held.empty())
    VerifierLocked("thread " + std::to_string(rec.tid) + " ended holding critical section " + held);
  if (std::string user = Impersonating(rec.tid); !user.empty() && !rec.lendsIdentity && !rec.driver)
    VerifierLocked("thread " + std::to_string(rec.tid) + " ended impersonating " + user);
  if (!rec.object->ended) {
    rec.object->ended = true;
    rec.object->exitCode = exitCode;
  }
  Forget(rec);
  rec.state = ThreadRec::State::Ended;
  MaybeFreeTid(*rec.object);
  Settle(lk);
}

void World::Impl::PoisonStack(const ThreadRec& rec, const void* frame) {
#ifdef SV7_ASAN
  // Everything above this frame (the callers' frames, the module's objects on them) is
  // gone with the thread, as on Windows: a later read of it is reported.
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(frame) + 2 * sizeof(void*) + 31) & ~std::uintptr_t{31};
  if (rec.stackTop <= from) return;
  PoisonedStacks& poisoned = Poisoned();
  std::lock_guard<std::mutex> lock(poisoned.mu);
  // The leak check at exit does not look into poisoned memory, so what the gone frames
  // pointed to would count as leaked: the stacks are unpoisoned just before it (atexit
  // handlers run in reverse order, and the sanitizer's own was registered first).
  if (poisoned.ranges.empty()) std::atexit(UnpoisonStacks);
  poisoned.ranges.emplace_back(from, rec.stackTop - from);
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(from), rec.stackTop - from);
#else
  (void)rec;
  (void)frame;
#endif
}

void World::Impl::Park(Lock& lk, ThreadRec& rec) {
  // The lock moves into this frame: what lies above it on the stack is gone from now on.
  Lock own(std::move(lk));
  if (rec.generation == generation && rec.state != ThreadRec::State::Parked) {
    auto keep = live[rec.tid];  // the record outlives its entry: this thread sleeps on it
    Forget(rec);
    rec.state = ThreadRec::State::Parked;
    if (rec.terminated && !rec.object->ended) {
      // A terminated thread ends here, at its next world call, not when TerminateThread returned.
      rec.object->ended = true;
      rec.object->exitCode = rec.terminateCode;
      // Its sections stay held, by nobody alive: a later thread given its id does not hold
      // them (TerminateThread reported them already).
      std::erase_if(heldSections, [&rec](const auto& entry) { return entry.second == rec.tid; });
    }
    MaybeFreeTid(*rec.object);
    Settle(own);
  }
  rec.state = ThreadRec::State::Parked;
  if (rec.terminated && poisonStacks && rec.generation == generation) PoisonStack(rec, __builtin_frame_address(0));
  for (;;) rec.cv.wait(own);
}

void World::Impl::Terminate(Lock& lk, ThreadRec& target, plat::DWORD exitCode) {
  if (target.object->ended || target.terminated) return;
  if (std::string held = HeldBy(target.tid); !held.empty())
    VerifierLocked("TerminateThread of thread " + std::to_string(target.tid) + ", which holds critical section " +
                   held);
  // Asynchronous, as on Windows: the target stops at its next world call (at once if it
  // waits now, when its turn comes), and only then does its handle become signalled.
  target.terminated = true;
  target.terminateCode = exitCode;
  target.queue.clear();
  if (target.state == ThreadRec::State::Blocked) Complete(target, Wait::Outcome::Quit);
  Settle(lk);
}

std::uint32_t World::Impl::SpawnLocked(const std::string& name, std::function<void()> body, bool service) {
  auto rec = NewThreadRec(name, false);
  rec->service = service;
  SyncRelease(rec.get());
  StartThread(rec, [started = rec.get(), body = std::move(body)]() -> plat::DWORD {
    SyncAcquire(started);
    body();
    return 0;
  });
  return rec->tid;
}

// ---------------------------------------------------------------------------------------
// Blocking and the clock

Ms World::Impl::NowLocked() const {
  if (realTime.load()) {
    auto d = std::chrono::steady_clock::now() - realStart;
    return static_cast<Ms>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  }
  return virtualNow.load();
}

Wait::Outcome World::Impl::Block(Lock& lk, ThreadRec& me, Wait& w) {
  if (me.terminated) Park(lk, me);
  if (w.ready && w.ready()) return w.outcome = Wait::Outcome::Ready;
  if (w.deadline && *w.deadline <= NowLocked()) return w.outcome = Wait::Outcome::TimedOut;
  w.outcome = Wait::Outcome::Pending;
  w.deadlineSeq = ++seq;
  me.wait = &w;
  me.state = ThreadRec::State::Blocked;
  blocked.push_back(&me);
  if (runner == &me) runner = nullptr;
  CheckRing(me);
  Settle(lk);
  while (!me.quit && (w.outcome == Wait::Outcome::Pending || !HasTurn(me))) me.cv.wait(lk);
  if (me.terminated && !me.quit) Park(lk, me);
  return me.quit ? Wait::Outcome::Quit : w.outcome;
}

void World::Impl::CheckRing(ThreadRec& me) {
  // Follow "can only go on once that thread does" from me: back at me is a deadlock, as
  // Windows would have it for good. A wait with a deadline ends by itself: no ring.
  auto next = [this](const ThreadRec& rec) -> ThreadRec* {
    if (rec.state != ThreadRec::State::Blocked || rec.wait == nullptr || rec.wait->deadline || !rec.wait->blocker)
      return nullptr;
    const std::uint32_t tid = rec.wait->blocker();
    return tid != 0 ? Find(tid) : nullptr;
  };
  std::vector<ThreadRec*> ring{&me};
  for (ThreadRec* at = next(me); at != nullptr; at = next(*at)) {
    if (at == &me) {
      std::string text = "deadlock:";
      for (std::size_t i = 0; i < ring.size(); ++i)
        text += (i ? "; thread " : " thread ") + std::to_string(ring[i]->tid) + " waits in " + ring[i]->wait->what;
      VerifierLocked(text);
      // Let the test go on: a wait that may give up does (the first one of the ring).
      for (ThreadRec* rec : ring) {
        if (!rec->wait->mayGiveUp) continue;
        rec->wait->brokenRing = true;
        Complete(*rec, Wait::Outcome::TimedOut);
        break;
      }
      return;
    }
    if (std::find(ring.begin(), ring.end(), at) != ring.end() || ring.size() > live.size())
      return;  // a ring without me
    ring.push_back(at);
  }
}

void World::Impl::Complete(ThreadRec& rec, Wait::Outcome outcome) {
  rec.wait->outcome = outcome;
  rec.wait = nullptr;
  rec.state = ThreadRec::State::Ready;
  blocked.erase(std::find(blocked.begin(), blocked.end(), &rec));
  ready.push_back(&rec);
}

bool World::Impl::AllBlocked() const { return blocked.size() == live.size(); }

bool World::Impl::OthersBlocked(const ThreadRec& me) const {
  for (const auto& [tid, rec] : live)
    if (rec.get() != &me && rec->state != ThreadRec::State::Blocked) return false;
  return true;
}

void World::Impl::Evaluate(bool idleWaitsToo) {
  // Ordinary waits in the order they began; then the drivers waiting for idleness, which
  // only see the world once every other waiter has had its chance.
  for (std::size_t i = 0; i < blocked.size();) {
    Wait& w = *blocked[i]->wait;
    if (!w.idle && w.ready && w.ready()) {
      Complete(*blocked[i], Wait::Outcome::Ready);
      continue;
    }
    ++i;
  }
  if (!idleWaitsToo) return;
  for (std::size_t i = 0; i < blocked.size();) {
    Wait& w = *blocked[i]->wait;
    if (w.idle && w.ready && w.ready()) {
      Complete(*blocked[i], Wait::Outcome::Ready);
      continue;
    }
    ++i;
  }
}

void World::Impl::FireDue() {
  for (;;) {
    Ms now = NowLocked();
    std::shared_ptr<TimerObject> timer;
    ThreadRec* waiter = nullptr;
    Ms bestT = 0;
    std::uint64_t bestSeq = 0;
    auto better = [&](Ms t, std::uint64_t s) {
      return (timer == nullptr && waiter == nullptr) || t < bestT || (t == bestT && s < bestSeq);
    };
    for (auto& t : armedTimers) {
      if (t->armed && t->dueAt <= now && better(t->dueAt, t->seq)) {
        timer = t;
        waiter = nullptr;
        bestT = t->dueAt;
        bestSeq = t->seq;
      }
    }
    for (ThreadRec* r : blocked) {
      const Wait& w = *r->wait;
      if (w.deadline && *w.deadline <= now && better(*w.deadline, w.deadlineSeq)) {
        waiter = r;
        timer = nullptr;
        bestT = *w.deadline;
        bestSeq = w.deadlineSeq;
      }
    }
    if (timer != nullptr) {
      timer->signalled = true;
      ++timer->expiries;
      if (timer->periodMs > 0) {
        while (timer->dueAt <= now) timer->dueAt += timer->periodMs;
        timer->seq = ++seq;
      } else {
        timer->armed = false;
        DisarmTimer(*timer);
      }
      // Release the timer's waiters before anything else due at this moment.
      Evaluate(false);
    } else if (waiter != nullptr) {
      Wait& w = *waiter->wait;
      Complete(*waiter, w.ready && w.ready() ? Wait::Outcome::Ready : Wait::Outcome::TimedOut);
    } else {
      return;
    }
  }
}

std::optional<Ms> World::Impl::NextDeadline() const {
  std::optional<Ms> next;
  for (const auto& t : armedTimers)
    if (t->armed && (!next || t->dueAt < *next)) next = t->dueAt;
  for (const ThreadRec* r : blocked)
    if (r->wait->deadline && (!next || *r->wait->deadline < *next)) next = r->wait->deadline;
  return next;
}

void World::Impl::Settle(Lock& lk) {
  // Moving the clock again and again without waking anyone means that only timers nobody
  // waits for are left: the waiting driver can never return.
  std::uint64_t idleMoves = 0;
  for (;;) {
    FireDue();
    Evaluate();
    Dispatch();
    if (realTime.load()) {
      timekeeperCv.notify_one();
      return;
    }
    if (!AllBlocked()) return;
    bool driverLetsTimeMove = false;
    for (const ThreadRec* r : blocked)
      if (r->driver && !r->wait->idle) driverLetsTimeMove = true;
    if (!driverLetsTimeMove) return;
    std::optional<Ms> next = NextDeadline();
    if (!next || ++idleMoves > kMaxIdleMoves) Deadlock();
    virtualNow.store(*next);
  }
}

void World::Impl::Deadlock() {
  std::fprintf(stderr, "\nsim: deadlock at %llu ms: every known thread is blocked and nothing is due\n",
               static_cast<unsigned long long>(NowLocked()));
  for (const auto& [tid, rec] : live) {
    std::fprintf(stderr, "  thread %u \"%s\"%s: %s\n", tid, rec->name.c_str(), rec->driver ? " (driver)" : "",
                 rec->wait ? rec->wait->what.c_str() : "running");
  }
  std::fflush(stderr);
  std::abort();
}

void World::Impl::StartTimekeeper() {
  if (timekeeperRunning) return;
  timekeeperRunning = true;
  SyncRelease(&timekeeperCv);  // made under a quiet lock: the world's state comes first
  std::thread([this] { Timekeeper(); }).detach();
}

void World::Impl::Timekeeper() {
  SyncAcquire(&timekeeperCv);
  Lock lk(mu);
  while (realTime.load()) {
    FireDue();
    Evaluate();
    Dispatch();
    std::optional<Ms> next = NextDeadline();
    if (next)
      timekeeperCv.wait_until(lk, realStart + std::chrono::milliseconds(*next));
    else
      timekeeperCv.wait(lk);
  }
  timekeeperRunning = false;
}

// ---------------------------------------------------------------------------------------
// The clock and the drivers, as the world offers them

void World::SetScheduleSeed(std::optional<std::uint64_t> seed) {
  Lock lk(impl_->mu);
  impl_->scheduleSeed = seed;
  impl_->rngState = seed.value_or(0);
}

void World::Impl::EnterLoaderLocked(Lock& lk, ThreadRec& me) {
  if (loaderOwner != 0 && loaderOwner != me.tid && Find(loaderOwner) == nullptr) loaderOwner = 0;  // its holder is gone
  if (loaderOwner != 0 && loaderOwner != me.tid) {
    Wait wait;
    wait.what = "the loader lock, held by thread " + std::to_string(loaderOwner);
    wait.blocker = [this] { return loaderOwner; };
    wait.mayGiveUp = true;  // after the report, the thread goes past the lock
    wait.ready = [this, &me] { return loaderOwner == 0 || loaderOwner == me.tid; };
    Block(lk, me, wait);
  }
  if (loaderOwner == 0) loaderOwner = me.tid;
  ++me.loaderDepth;
  ++loaderDepth;
}

void World::Impl::LeaveLoaderLocked(Lock& lk, ThreadRec& me) {
  if (me.loaderDepth == 0) return;
  --loaderDepth;
  if (--me.loaderDepth == 0 && loaderOwner == me.tid) {
    loaderOwner = 0;
    Settle(lk);
  }
}

void World::Impl::PassLoaderLocked(Lock& lk, ThreadRec& me) {
  if (loaderOwner == 0 || loaderOwner == me.tid) return;
  EnterLoaderLocked(lk, me);
  LeaveLoaderLocked(lk, me);
}

// Past the end of its thread-locals (an unload at process exit) a thread only keeps the
// turn to itself: no other thread is left to wait for the lock.
void World::EnterLoader() {
  if (Impl::EndingThread()) {
    ++impl_->loaderDepth;
    return;
  }
  Lock lk(impl_->mu);
  impl_->EnterLoaderLocked(lk, impl_->Me(lk));
}

void World::LeaveLoader() {
  if (Impl::EndingThread()) {
    --impl_->loaderDepth;
    return;
  }
  Lock lk(impl_->mu);
  impl_->LeaveLoaderLocked(lk, impl_->Me(lk));
}

void World::SetPoisonTerminatedStacks(bool poison) {
  Lock lk(impl_->mu);
  impl_->poisonStacks = poison;
}

std::optional<std::uint64_t> World::ScheduleSeed() const {
  Lock lk(impl_->mu);
  return impl_->scheduleSeed;
}

Ms World::Now() const { return impl_->NowLocked(); }

std::uint64_t World::FileTimeNow() const {
  Lock lk(impl_->mu);
  return impl_->epochFileTime + impl_->NowLocked() * 10000;
}

void World::SetEpochFileTime(std::uint64_t fileTime) {
  Lock lk(impl_->mu);
  // Keep FileTimeNow() == fileTime at this moment.
  impl_->epochFileTime = fileTime - impl_->NowLocked() * 10000;
}

void World::SetTickBase(std::uint64_t ms) {
  Lock lk(impl_->mu);
  impl_->tickBase = ms - impl_->NowLocked();
}

std::uint64_t World::TickCount() const {
  Lock lk(impl_->mu);
  return impl_->tickBase + impl_->NowLocked();
}

void World::SetRealTime(bool realTime) {
  Impl& w = *impl_;
  Lock lk(w.mu);
  if (realTime == w.realTime.load()) return;
  if (realTime) {
    w.realStart = std::chrono::steady_clock::now() - std::chrono::milliseconds(w.virtualNow.load());
    w.realTime.store(true);
    w.StartTimekeeper();
  } else {
    w.virtualNow.store(w.NowLocked());
    w.realTime.store(false);
    w.timekeeperCv.notify_one();
  }
}

bool World::RealTime() const { return impl_->realTime.load(); }

void World::SetFreeRunning() {
  Impl& w = *impl_;
  if (sim::FreeRunning()) return;
  // First: the timekeeper that real time starts takes the world's lock quietly from the start.
  SetFreeRunningFlag(true);
  SetRealTime(true);
  Lock lk(w.mu);
  // The thread that had the turn keeps running; the others that wait for it run now.
  w.runner = nullptr;
  w.Dispatch();
}

bool World::FreeRunning() const { return sim::FreeRunning(); }

void World::RunFor(Ms duration) {
  {
    Impl& w = *impl_;
    Lock lk(w.mu);
    ThreadRec& me = w.Me(lk);
    Wait wait;
    wait.deadline = w.NowLocked() + duration;
    wait.what = "RunFor until " + std::to_string(*wait.deadline) + " ms";
    w.Block(lk, me, wait);
  }
  RunUntilIdle();
}

void World::RunUntilIdle() {
  Impl& w = *impl_;
  {
    Lock lk(w.mu);
    ThreadRec& me = w.Me(lk);
    Wait wait;
    wait.idle = true;
    wait.what = "RunUntilIdle";
    wait.ready = [&w, &me] { return w.OthersBlocked(me); };
    w.Block(lk, me, wait);
  }
  w.FlushObserver();
}

bool World::RunUntil(const std::function<bool()>& pred, Ms limit) {
  Impl& w = *impl_;
  Ms end = 0;
  {
    Lock lk(w.mu);
    w.Me(lk);
    end = w.NowLocked() + limit;
  }
  for (;;) {
    RunUntilIdle();
    if (pred()) return true;
    Lock lk(w.mu);
    ThreadRec& me = w.Me(lk);
    Ms t0 = w.NowLocked();
    if (t0 >= end) return false;
    // Until the world does something: the clock moves or another thread wakes up.
    Wait wait;
    wait.deadline = end;
    wait.what = "RunUntil until " + std::to_string(end) + " ms";
    wait.ready = [&w, &me, t0] { return w.NowLocked() != t0 || !w.OthersBlocked(me); };
    w.Block(lk, me, wait);
  }
}

std::uint32_t World::SpawnThread(const std::string& name, std::function<void()> body) {
  Lock lk(impl_->mu);
  std::uint32_t tid = impl_->SpawnLocked(name, std::move(body), false);
  return tid;
}

void World::AttachDriver(const std::string& name) {
  Lock lk(impl_->mu);
  ThreadRec& me = impl_->Me(lk);
  me.name = name;
  impl_->names[me.tid] = name;
}

void World::DetachDriver() {
  Impl& w = *impl_;
  Lock lk(w.mu);
  ThreadRec* me = w.Known();
  if (me == nullptr || !me->driver) return;
  me->object->ended = true;
  me->object->exitCode = 0;
  w.Forget(*me);
  me->state = ThreadRec::State::Ended;
  t_slot.rec.reset();
  w.Settle(lk);
}

std::string World::ThreadName(std::uint32_t tid) const {
  Lock lk(impl_->mu);
  auto it = impl_->names.find(tid);
  return it == impl_->names.end() ? std::string() : it->second;
}

std::vector<ThreadInfo> World::Threads() const {
  Lock lk(impl_->mu);
  std::vector<ThreadInfo> out;
  for (const auto& [tid, rec] : impl_->live) {
    ThreadInfo info;
    info.tid = tid;
    info.name = rec->name;
    info.driver = rec->driver;
    info.state = rec->state == ThreadRec::State::Blocked ? "blocked"
                 : rec->state == ThreadRec::State::Ready ? "ready"
                                                         : "running";
    info.waitingOn = rec->wait ? rec->wait->what : std::string();
    info.priority = rec->object->priority;
    out.push_back(std::move(info));
  }
  return out;
}

std::uint32_t World::CurrentThreadId() {
  Lock lk(impl_->mu);
  return impl_->Me(lk).tid;
}

void World::Sleep(Ms ms) {
  Impl& w = *impl_;
  {
    Lock lk(w.mu);
    ThreadRec& me = w.Me(lk);
    Wait wait;
    wait.deadline = w.NowLocked() + ms;
    wait.what = "Sleep(" + std::to_string(ms) + ")";
    w.Block(lk, me, wait);
  }
  w.FlushObserver();
}

void World::WaitUntil(const std::function<bool()>& done, const std::string& what) {
  Impl& w = *impl_;
  {
    Lock lk(w.mu);
    ThreadRec& me = w.Me(lk);
    Wait wait;
    wait.what = what;
    wait.ready = done;
    w.Block(lk, me, wait);
  }
  w.FlushObserver();
}

// ---------------------------------------------------------------------------------------
// Scheduled actions, each run on its named worker thread

void World::Impl::StartWorkerLocked(const std::string& threadName, const std::shared_ptr<ScheduleWorker>& worker) {
  Impl* impl = this;
  // Known as the worker's thread from the start, so that a power cut before its first turn
  // tells it from the service's threads.
  const std::uint32_t tid = SpawnLocked(
      threadName,
      [impl, worker] {
        for (;;) {
          std::function<void()> action;
          {
            Lock workerLock(impl->mu);
            ThreadRec& me = impl->Me(workerLock);
            worker->rec = impl->live[me.tid];
            worker->busy = false;
            Wait wait;
            wait.what = "scheduled actions";
            wait.ready = [impl, worker] {
              return !worker->items.empty() && worker->items.front().t <= impl->NowLocked();
            };
            if (!worker->items.empty()) wait.deadline = worker->items.front().t;
            worker->idleWait = &wait;
            Wait::Outcome outcome = impl->Block(workerLock, me, wait);
            worker->idleWait = nullptr;
            if (outcome == Wait::Outcome::Quit) return;
            if (outcome != Wait::Outcome::Ready) continue;
            action = std::move(worker->items.front().fn);
            worker->items.pop_front();
            worker->busy = true;
            SyncAcquire(worker.get());
          }
          action();
          impl->FlushObserver();
        }
      },
      true);
  worker->rec = live[tid];
}

void World::Schedule(Ms delay, std::function<void()> fn, const std::string& threadName) {
  Impl& w = *impl_;
  Lock lk(w.mu);
  std::shared_ptr<ScheduleWorker>& slot = w.workers[threadName];
  if (!slot) {
    slot = std::make_shared<ScheduleWorker>();
    w.StartWorkerLocked(threadName, slot);
  }
  ScheduleWorker& worker = *slot;
  ScheduledItem item{w.NowLocked() + delay, ++w.seq, std::move(fn)};
  auto pos = std::upper_bound(
      worker.items.begin(), worker.items.end(), item,
      [](const ScheduledItem& a, const ScheduledItem& b) { return a.t < b.t || (a.t == b.t && a.seq < b.seq); });
  SyncRelease(&worker);  // the scheduler's work happens before the action's
  worker.items.insert(pos, std::move(item));
  // A worker already waiting for a later action must now wake up for this one. Only its
  // own wait between actions: a worker blocked inside an action (an export waiting for a
  // lock, an event, a sleep) keeps that wait as it is, and takes the new action once the
  // one in progress has returned.
  if (worker.idleWait != nullptr && worker.rec && worker.rec->wait == worker.idleWait &&
      worker.rec->state == ThreadRec::State::Blocked) {
    Wait& wait = *worker.idleWait;
    if (!wait.deadline || worker.items.front().t < *wait.deadline) {
      wait.deadline = worker.items.front().t;
      wait.deadlineSeq = worker.items.front().seq;
    }
  }
  w.Settle(lk);
}

}  // namespace sim
