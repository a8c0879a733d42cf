/*
 * Callers fill a queue sorted by due time, and one thread, started by the first Schedule, empties
 * it. Both sides share the queue under m_mutex: m_wake tells the thread that the queue changed,
 * m_idle tells Drain that nothing is due. The mutex is released while an item runs, so an item may
 * schedule more work.
 */
#include "sim/suite/win32/VendorThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "WinApi.h"

namespace sim::win32host {

namespace {

using Clock = std::chrono::steady_clock;

class VendorThread {
 public:
  void Schedule(std::uint64_t delayMs, std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayMs);
    // The sequence number keeps keys unique; without it, emplace would drop the second of two
    // items due at the same instant.
    m_queue.emplace(std::make_pair(due, m_nextSequence++), std::move(fn));
    // The thread may be waiting for a later item: if the front is due in 500 ms and this one in 10
    // ms, it must wait anew for the shorter time.
    m_wake.notify_all();
  }

  void Drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const Clock::time_point now = Clock::now();
    // Items due after entry do not hold the caller. Must not be called from a scheduled item,
    // because m_running stays true until that item returns.
    m_idle.wait(lock, [&] { return !m_running && (m_queue.empty() || m_queue.begin()->first.first > now); });
  }

  std::uint32_t ThreadId() const { return m_threadId.load(); }

 private:
  void Loop() {
    m_threadId = ::GetCurrentThreadId();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      if (m_queue.empty()) {
        m_idle.notify_all();
        m_wake.wait(lock);
        continue;
      }
      auto first = m_queue.begin();
      if (first->first.first > Clock::now()) {
        m_idle.notify_all();
        m_wake.wait_until(lock, first->first.first);
        continue;
      }
      // The item leaves the queue before the mutex is released, as others may change the queue
      // meanwhile. m_running stands in for it, so that Drain does not take an empty queue for
      // finished work.
      std::function<void()> fn = std::move(first->second);
      m_queue.erase(first);
      m_running = true;
      lock.unlock();
      fn();
      lock.lock();
      m_running = false;
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> m_queue;
  std::uint64_t m_nextSequence = 0;
  bool m_running = false;
  // Atomic because ThreadId reads it without m_mutex.
  std::atomic<std::uint32_t> m_threadId{0};
  std::thread m_thread;
};

// Never destroyed: the thread runs until the process ends, and a joinable std::thread must
// not be destroyed.
VendorThread& Vendor() {
  static VendorThread* vendor = new VendorThread;
  return *vendor;
}

const Clock::time_point& Start() {
  // Fixed by the first NowMs call, which therefore returns about 0.
  static const Clock::time_point start = Clock::now();
  return start;
}

}  // namespace

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start()).count());
}

void ScheduleOnVendorThread(std::uint64_t delayMs, std::function<void()> fn) {
  Vendor().Schedule(delayMs, std::move(fn));
}

void DrainVendorThread() { Vendor().Drain(); }

std::uint32_t VendorThreadId() { return Vendor().ThreadId(); }

}  // namespace sim::win32host
