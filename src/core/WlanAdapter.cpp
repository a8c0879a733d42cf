#include "core/WlanAdapter.h"

#include <new>

namespace zoro {

namespace {

// Written by the main thread before its workers start and by the unload hook, after every
// thread of the module ended; read by all of them.
constinit std::unique_ptr<CWlanAdapter> s_pWlanAdapter;

}  // namespace

CWlanAdapter* CurrentAdapter() { return s_pWlanAdapter.get(); }

CWlanAdapter* MakeCurrentAdapter() {
  if (!s_pWlanAdapter) s_pWlanAdapter.reset(new (std::nothrow) CWlanAdapter());
  return s_pWlanAdapter.get();
}

void DeleteCurrentAdapter() { s_pWlanAdapter.reset(); }

bool CurrentAdapterId(std::uint32_t* adapterId) {
  CWlanAdapter* adapter = CurrentAdapter();
  if (adapter == nullptr) return false;
  const auto record = adapter->Record();
  if (record == nullptr) return false;
  *adapterId = record->AdapterId();
  return true;
}

}  // namespace zoro
