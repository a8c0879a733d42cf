#include "service/VendorEvents.h"

namespace zoro {

// Vendor events reach the main thread with the event dispatch work; until then they are
// dropped here.
void DorvexEventCallback(const vendor::VendorEvent*, std::uint64_t) {}

void FreeVendorEventCopy(vendor::VendorEvent* copy) {
  if (copy == nullptr) return;
  delete[] copy->data;
  delete copy;
}

}  // namespace zoro
