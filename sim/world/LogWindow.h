// How much of its logs the world keeps. Whoever must see every entry (the host's timeline,
// expectations and output files) is handed each one as it is made; the logs themselves keep
// only the most recent entries, up to one window per log, for the readers that look back
// afterwards (the tests). So a long run costs bounded memory.
//
// The window is one process-wide number of entries per log. Plain standard C++ so that the
// wireless model builds without the world too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace sim {

// Entries per log unless told otherwise: far more than any test or scenario makes, and a
// few tens of MiB at most when every log is full.
inline constexpr std::size_t kDefaultLogWindow = 1u << 16;

std::size_t LogWindow();
// At least 1: a log always keeps its latest entry. Logs shrink to a smaller window at their
// next entry.
void SetLogWindow(std::size_t entries);

// A log that keeps its most recent LogWindow() entries. The sequence numbers count every
// entry since the last clear(), kept or not: entry n is the n-th ever added.
// Entries at most of a log whose entries carry whole records (an applied profile, 3660
// bytes): its own bound below the window, so that a long run of many applies stays small.
inline constexpr std::size_t kRecordLogWindow = 256;

template <typename T>
class BoundedLog {
 public:
  BoundedLog() = default;
  // A log that keeps at most cap entries, however wide the window.
  explicit BoundedLog(std::size_t cap) : m_cap(cap < 1 ? 1 : cap) {}

  void push_back(T entry) {
    m_entries.push_back(std::move(entry));
    ++m_total;
    const std::size_t window = LogWindow() < m_cap ? LogWindow() : m_cap;
    while (m_entries.size() > window) m_entries.pop_front();
  }
  void clear() {
    m_entries.clear();
    m_total = 0;
  }

  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  auto begin() const { return m_entries.begin(); }
  auto end() const { return m_entries.end(); }
  const T& back() const { return m_entries.back(); }

  std::uint64_t Total() const { return m_total; }                         // added since clear()
  std::uint64_t FirstKept() const { return m_total - m_entries.size(); }  // sequence of the oldest kept
  std::vector<T> Snapshot() const { return {m_entries.begin(), m_entries.end()}; }

  // The kept entries from sequence number *cursor on; moves *cursor past the last one. A
  // cursor behind the window starts at the oldest entry still kept.
  template <typename Fn>
  void ForEachSince(std::uint64_t* cursor, Fn&& fn) const {
    std::uint64_t from = *cursor < FirstKept() ? FirstKept() : *cursor;
    for (std::uint64_t n = from; n < m_total; ++n) fn(m_entries[static_cast<std::size_t>(n - FirstKept())]);
    if (*cursor < m_total) *cursor = m_total;
  }

 private:
  std::deque<T> m_entries;
  std::uint64_t m_total = 0;
  std::size_t m_cap = static_cast<std::size_t>(-1);
};

}  // namespace sim
