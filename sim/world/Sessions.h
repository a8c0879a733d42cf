// Placeholder: filled in by the work on this part of the world.
#pragma once

namespace sim {

class Sessions {
 public:
  Sessions();
  ~Sessions();
  // Back to the state of a fresh world.
  void Reset();
};

}  // namespace sim
