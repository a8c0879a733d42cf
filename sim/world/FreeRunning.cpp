/*
 * Keeps the world's own work out of ThreadSanitizer's view while free-running, and marks chosen
 * orderings by hand. QuietScope and WorldMutex raise a per-thread depth, and only the outermost
 * level switches the ignoring on and off. SyncRelease and SyncAcquire lift part of it for a single
 * mark. Without ThreadSanitizer the depth is still kept, but the marks do nothing.
 */
#include "sim/world/FreeRunning.h"

#if defined(__SANITIZE_THREAD__)
#define SV7_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SV7_TSAN 1
#endif
#endif

#ifdef SV7_TSAN
extern "C" {
void AnnotateIgnoreSyncBegin(const char* file, int line);
void AnnotateIgnoreSyncEnd(const char* file, int line);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
}
#endif

namespace sim {

namespace {
std::atomic<bool> g_freeRunning{false};
thread_local int t_quiet = 0;

void QuietBegin() {
#ifdef SV7_TSAN
  if (t_quiet == 0) {
    __tsan_ignore_thread_begin();
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
  }
#endif
  ++t_quiet;
}

void QuietEnd() {
  --t_quiet;
#ifdef SV7_TSAN
  if (t_quiet == 0) {
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    __tsan_ignore_thread_end();
  }
#endif
}
}  // namespace

bool FreeRunning() { return g_freeRunning.load(std::memory_order_relaxed); }
void SetFreeRunningFlag(bool on) { g_freeRunning.store(on); }

// The result must go to QuietLeave on the same thread. It remembers whether the depth was raised,
// so a mode change in between cannot unbalance it.
bool QuietEnter() {
  if (!FreeRunning()) return false;
  QuietBegin();
  return true;
}

void QuietLeave(bool entered) {
  if (entered) QuietEnd();
}

QuietScope::QuietScope() : on_(QuietEnter()) {}

QuietScope::~QuietScope() { QuietLeave(on_); }

namespace {
#ifdef SV7_TSAN
// Inside a quiet call the ignoring of synchronisation is lifted for this one mark.
void Mark(void (*mark)(void*), const void* object) {
  if (!FreeRunning()) return;
  if (t_quiet > 0) AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
  mark(const_cast<void*>(object));
  if (t_quiet > 0) AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
}
#endif
}  // namespace

void SyncRelease(const void* object) {
#ifdef SV7_TSAN
  Mark(&__tsan_release, object);
#else
  (void)object;
#endif
}

void SyncAcquire(const void* object) {
#ifdef SV7_TSAN
  Mark(&__tsan_acquire, object);
#else
  (void)object;
#endif
}

// Quiet from before the lock is taken to after it is let go, so that the lock itself orders
// nothing either.
void WorldMutex::lock() {
  const bool quiet = FreeRunning();
  if (quiet) QuietBegin();
  m_.lock();
  // Written after the lock is held, since the mutex guards this field.
  quiet_ = quiet;
}

bool WorldMutex::try_lock() {
  const bool quiet = FreeRunning();
  if (quiet) QuietBegin();
  if (!m_.try_lock()) {
    if (quiet) QuietEnd();
    return false;
  }
  quiet_ = quiet;
  return true;
}

void WorldMutex::unlock() {
  // Copied before unlocking, because the next holder may overwrite it. The stored value is used
  // instead of FreeRunning(), so that unlock matches its lock even if the mode has changed.
  const bool quiet = quiet_;
  m_.unlock();
  if (quiet) QuietEnd();
}

}  // namespace sim
