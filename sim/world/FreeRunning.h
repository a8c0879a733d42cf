// Free-running mode: the known threads run side by side on the real clock, without taking
// turns, so that ThreadSanitizer sees the races of the code on the world. The world itself
// stays out of ThreadSanitizer's sight then (its calls are "quiet": their memory accesses
// are not checked and their locks order nothing), and the world marks only the orderings
// the system really gives: a signal before the wait it ends, a leave before the next
// enter, a post before its receipt, a thread's creation before its start and its end
// before a wait on it.
#pragma once

#include <atomic>
#include <mutex>

namespace sim {

bool FreeRunning();
void SetFreeRunningFlag(bool on);

// The same as a pair of calls: QuietLeave(QuietEnter()).
bool QuietEnter();
void QuietLeave(bool entered);

// A world call in progress on this thread: quiet while the world runs free.
class QuietScope {
 public:
  QuietScope();
  ~QuietScope();
  QuietScope(const QuietScope&) = delete;
  QuietScope& operator=(const QuietScope&) = delete;

 private:
  bool on_;
};

// The ordering a system object gives, for ThreadSanitizer: everything the releasing thread
// did before SyncRelease(object) happens before what an acquiring thread does after
// SyncAcquire(object). Nothing unless free-running under ThreadSanitizer.
void SyncRelease(const void* object);
void SyncAcquire(const void* object);

// The world's lock: quiet while the world runs free.
class WorldMutex {
 public:
  void lock();
  void unlock();
  bool try_lock();

 private:
  std::mutex m_;
  bool quiet_ = false;  // taken quietly; read by the holder only
};

}  // namespace sim
