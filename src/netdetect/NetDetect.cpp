#include "netdetect/NetDetect.h"

namespace zoro {

// Built at first use: the load hook resets it before the unit's static objects exist.
NetDetectState& ND() {
  static NetDetectState state;
  return state;
}
void ResetNetDetectState() { ND() = NetDetectState{}; }

}  // namespace zoro
