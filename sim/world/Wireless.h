// Placeholder: filled in by the work on this part of the world.
#pragma once

namespace sim {

class Wireless {
 public:
  Wireless();
  ~Wireless();
  // Back to the state of a fresh world.
  void Reset();
};

}  // namespace sim
