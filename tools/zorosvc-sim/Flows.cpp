/*
 * Matches each post or event set with the later happening that takes it, one happening per call. A
 * call first ends the open flows that this happening answers and only then opens its own, so a
 * thread's post to itself cannot end at the post.
 */
#include "Flows.h"

#include <cstdlib>

namespace zsim {

namespace {

// "post 0x403 (0x100, 0x0) to 1004": the thread's id; 0 for a post that failed.
std::uint32_t MessageTarget(const Happening& h) {
  if (h.kind != Happening::Kind::Other || h.tag != "message" || h.text.rfind("post ", 0) != 0) return 0;
  if (h.text.find(" failed with ") != std::string::npos) return 0;
  const std::size_t to = h.text.rfind(" to ");
  if (to == std::string::npos) return 0;
  return static_cast<std::uint32_t>(std::strtoul(h.text.c_str() + to + 4, nullptr, 10));
}

}  // namespace

std::vector<std::size_t> FlowTracker::See(const Happening& h) {
  const std::size_t me = m_next++;
  std::vector<std::size_t> ended;
  for (auto it = m_open.begin(); it != m_open.end();) {
    // The loop goes on after a match, so one happening can end several flows.
    const bool here = it->tid != 0
                          ? h.tid == it->tid
                          : it->threads.count(h.thread) > 0 ||
                                (h.kind == Happening::Kind::Event && h.function == it->event && h.thread != it->setter);
    if (here) {
      ended.push_back(it->from);
      it = m_open.erase(it);
    } else {
      ++it;
    }
  }
  Open flow{me, MessageTarget(h), {}, {}, {}};
  if (h.kind == Happening::Kind::Event) {
    if (h.text == "reset") m_resetters[h.function].insert(h.thread);
    if (h.text == "set" || h.text == "pulse") {
      flow.event = h.function;
      flow.setter = h.thread;
      // Threads that reset the event go before those that made it, and the setter is left out. If
      // A sets an event that A alone has reset, the search moves on to its makers; with nobody
      // left there either, no flow starts.
      for (const auto* known : {&m_resetters, &m_makers}) {
        auto it = known->find(h.function);
        if (it == known->end()) continue;
        flow.threads = it->second;
        flow.threads.erase(h.thread);
        if (!flow.threads.empty()) break;
      }
    }
  } else if (h.kind == Happening::Kind::Object && h.text == "event") {
    m_makers[h.function].insert(h.thread);
  }
  m_started = flow.tid != 0 || !flow.threads.empty();
  if (m_started) {
    if (m_open.size() == kMaxOpen) m_open.pop_front();
    m_open.push_back(std::move(flow));
  }
  return ended;
}

}  // namespace zsim
