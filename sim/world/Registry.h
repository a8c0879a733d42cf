// Placeholder: filled in by the work on this part of the world.
#pragma once

namespace sim {

class Registry {
 public:
  Registry();
  ~Registry();
  // Back to the state of a fresh world.
  void Reset();
};

}  // namespace sim
