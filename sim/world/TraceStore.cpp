/*
 * Keeps trace providers, lines and events in memory and hands out copies of them. Register ties a
 * new handle to a provider name, and ProviderName turns the handle back into that name, or "" once
 * it is forgotten. Every method takes the one lock for its whole run, so a returned list is a
 * consistent picture that later arrivals do not change.
 */
#include "sim/world/TraceStore.h"

#include <algorithm>

namespace sim {

std::uint32_t TraceStore::Register(const std::string& providerName) {
  std::lock_guard lock(mu_);
  std::uint32_t h = nextHandle_++;
  providers_.emplace(h, providerName);
  std::deque<std::uint32_t>& handles = handlesOf_[providerName];
  handles.push_back(h);
  // The two maps must shrink together, or ProviderName would still answer for a dropped handle.
  // When one name is registered five times in a row, handles 1 to 5 are given and 1 is erased
  // here, leaving 2 to 5.
  while (handles.size() > kHandlesPerName) {
    providers_.erase(handles.front());
    handles.pop_front();
  }
  return h;
}

std::string TraceStore::ProviderName(std::uint32_t provider) const {
  std::lock_guard lock(mu_);
  auto it = providers_.find(provider);
  return it != providers_.end() ? it->second : std::string();
}

std::vector<std::pair<std::uint32_t, std::string>> TraceStore::Providers() const {
  std::lock_guard lock(mu_);
  return {providers_.begin(), providers_.end()};
}

void TraceStore::AddLine(TraceLine line) {
  std::lock_guard lock(mu_);
  lines_.push_back(std::move(line));
}

void TraceStore::AddEvent(TraceEvent event) {
  std::lock_guard lock(mu_);
  events_.push_back(std::move(event));
}

std::vector<TraceLine> TraceStore::Lines() const {
  std::lock_guard lock(mu_);
  return lines_.Snapshot();
}

std::vector<TraceEvent> TraceStore::Events() const {
  std::lock_guard lock(mu_);
  return events_.Snapshot();
}

std::vector<std::string> TraceStore::Texts() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& l : lines_) out.push_back(l.text);
  return out;
}

bool TraceStore::HasLine(const std::string& text) const {
  std::lock_guard lock(mu_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const TraceLine& l) { return l.text == text; });
}

void TraceStore::ClearLines() {
  std::lock_guard lock(mu_);
  lines_.clear();
  events_.clear();
}

void TraceStore::Reset() {
  std::lock_guard lock(mu_);
  nextHandle_ = 1;
  providers_.clear();
  handlesOf_.clear();
  lines_.clear();
  events_.clear();
}

}  // namespace sim
