#include "core/WlanAdapter.h"

#include <new>

namespace zoro {

CWlanAdapter* CurrentAdapter() {
  std::unique_ptr<CWlanAdapter>* slot = ModuleAdapterSlot();
  return slot != nullptr ? slot->get() : nullptr;
}

CWlanAdapter* MakeCurrentAdapter() {
  std::unique_ptr<CWlanAdapter>* slot = ModuleAdapterSlot();
  if (slot == nullptr) return nullptr;
  if (!*slot) slot->reset(new (std::nothrow) CWlanAdapter());
  return slot->get();
}

void DeleteCurrentAdapter() {
  if (std::unique_ptr<CWlanAdapter>* slot = ModuleAdapterSlot(); slot != nullptr) slot->reset();
}

bool CurrentAdapterId(std::uint32_t* adapterId) {
  CWlanAdapter* adapter = CurrentAdapter();
  if (adapter == nullptr) return false;
  const auto record = adapter->Record();
  if (record == nullptr) return false;
  *adapterId = record->AdapterId();
  return true;
}

}  // namespace zoro
