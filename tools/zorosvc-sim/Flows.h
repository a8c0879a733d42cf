// Where a posted message or a set event goes: from the happening that posts or sets it to
// the first happening of the thread that handles it.
//
// A message names its thread ("post 0x403 (...) to 1004"). An event names none: its flow
// ends where another thread next does something with that event (a waiter resets it), or
// else at the next happening of a thread that reset it before (its waiters), or, when none
// has, of one that made it. Streaming: each happening is seen once, in order, and only the flows still open
// are kept (at most kMaxOpen, the oldest dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Expectations.h"

namespace zsim {

class FlowTracker {
 public:
  // The ordinals (0 for the first happening seen) of the happenings whose flows end at this
  // one, the next ordinal.
  std::vector<std::size_t> See(const Happening& happening);
  // Whether the happening seen last starts a flow (a message posted, an event set with a
  // thread that waits on it).
  bool StartedFlow() const { return m_started; }

  static constexpr std::size_t kMaxOpen = 256;

 private:
  struct Open {
    std::size_t from = 0;
    std::uint32_t tid = 0;          // a message's thread, else 0
    std::string event;              // an event's name
    std::string setter;             // and the thread that set it
    std::set<std::string> threads;  // its likely handlers
  };
  std::size_t m_next = 0;
  bool m_started = false;
  std::deque<Open> m_open;
  std::map<std::string, std::set<std::string>> m_resetters;  // event name -> threads that reset it
  std::map<std::string, std::set<std::string>> m_makers;     // event name -> threads that made it
};

}  // namespace zsim
