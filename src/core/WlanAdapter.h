// The current-adapter object: a private copy of the adapter record in use (none until an
// adapter was chosen) and the scan cache of the automatic-connection pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/ThreadSafety.h"
#include "core/AdapterLock.h"
#include "vendorapi/Records.h"

namespace zoro {

// The record is swapped whole through a shared pointer, so that any thread reads it without
// the adapter lock: a bind or unbind on the main thread must never wait for a pass that
// holds the lock through its apply waits (the link-up it waits for is queued behind). A
// reader keeps the record it took for as long as it uses it. The scan cache belongs to the
// pass, under the adapter lock.
struct CWlanAdapter {
  std::vector<vendor::ScanEntry> m_scanCache GUARDED_BY(AdapterLock());

  std::shared_ptr<const vendor::AdapterEntry> Record() const {
    Hold();
    std::shared_ptr<const vendor::AdapterEntry> record = m_pAdapterRecord;
    m_busy.clear(std::memory_order_release);
    return record;
  }
  void SetRecord(std::shared_ptr<const vendor::AdapterEntry> record) {
    Hold();
    m_pAdapterRecord.swap(record);
    m_busy.clear(std::memory_order_release);
  }  // the old record goes here, outside the hold
  bool HasRecord() const { return Record() != nullptr; }
  std::uint32_t AdapterId() const {
    const auto record = Record();
    return record ? record->AdapterId() : 0;
  }

 private:
  // Held only to copy or swap the pointer: no call and no wait inside, so a short spin.
  // (std::atomic<std::shared_ptr> of this library lets a reader go without a release, and a
  // race checker rightly sees the next swap race with that read.)
  void Hold() const {
    while (m_busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  mutable std::atomic_flag m_busy;
  std::shared_ptr<const vendor::AdapterEntry> m_pAdapterRecord;
};

// The module object's slot for the adapter object; null while there is no module object.
// Defined by the module object.
std::unique_ptr<CWlanAdapter>* ModuleAdapterSlot();

// The one adapter object, null until start-up made it. It is made once per load and kept
// until unload (a later run in the same load empties it instead), so that a worker of an
// earlier run still ending never sees it go.
CWlanAdapter* CurrentAdapter();
// Start-up: the object, once; null when it could not be made.
CWlanAdapter* MakeCurrentAdapter();
// Unload hook.
void DeleteCurrentAdapter();

// The adapterId of the current adapter record (read without the adapter lock: the record is
// swapped whole); false when there is no adapter object or no record.
bool CurrentAdapterId(std::uint32_t* adapterId);

}  // namespace zoro
