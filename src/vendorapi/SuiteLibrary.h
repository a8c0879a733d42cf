// Loads one of the suite's libraries by base name at first use, by full path from this
// module's own directory, and resolves its entry points by name into a function table. Lock-free: two threads racing on
// the first use both load, one table wins and the other thread releases its own load.
#pragma once

#include <atomic>
#include <new>
#include <string>
#include <utility>

#include "platform/Kernel.h"
#include "runtime/Owners.h"
#include "vendorapi/EntryPoints.h"

namespace vendor {

// The full path of a suite library beside this module's own file ("" when that directory
// cannot be told). Never a bare name: the service runs as SYSTEM, and a bare name would be
// looked for along the search path, where anyone may have planted a library of that name.
std::string SuiteLibraryPath(const char* baseName);

struct KestoTable;
struct QuormaTable;
struct LumbrixTable;

// The suite libraries' entry-point tables, a part of the module object: each is published by
// the use that first loaded its library and forgotten when the part goes (UnloadSuiteLibraries).
struct CSuiteTables {
  CSuiteTables() = default;
  ~CSuiteTables();
  CSuiteTables(const CSuiteTables&) = delete;
  CSuiteTables& operator=(const CSuiteTables&) = delete;

  std::atomic<KestoTable*> kesto{nullptr};
  std::atomic<QuormaTable*> quorma{nullptr};
  std::atomic<LumbrixTable*> lumbrix{nullptr};
};

// The module object's tables; null while there is no module object, and then no library is
// loaded. Defined by the module object.
CSuiteTables* ModuleSuiteTables();

// Table must provide `plat::HMODULE hModule` and `static void Resolve(Table&)`, which fills
// every entry point from hModule (null where the library lacks one). The table itself is kept
// in the module object's CSuiteTables, at the member this library names.
template <typename Table>
class CSuiteLibrary {
 public:
  using Slot = std::atomic<Table*> CSuiteTables::*;
  constexpr CSuiteLibrary(const char* baseName, Slot slot) : m_baseName(baseName), m_slot(slot) {}
  CSuiteLibrary(const CSuiteLibrary&) = delete;
  CSuiteLibrary& operator=(const CSuiteLibrary&) = delete;

  // The table, loading the library first if needed; null while the library cannot be loaded
  // (the next use tries again).
  const Table* Get() const {
    CSuiteTables* tables = ModuleSuiteTables();
    if (tables == nullptr) return nullptr;
    std::atomic<Table*>& m_table = tables->*m_slot;
    Table* table = m_table.load(std::memory_order_acquire);
    if (table != nullptr) return table;
    const std::string fileName = SuiteLibraryPath(m_baseName);
    if (fileName.empty()) return nullptr;
    zoro::CScopedLibrary module(plat::LoadLibraryA(fileName.c_str()));
    if (!module) return nullptr;
    auto* fresh = new (std::nothrow) Table{};
    if (fresh == nullptr) return nullptr;
    fresh->hModule = module.Get();
    Table::Resolve(*fresh);
    Table* expected = nullptr;
    if (m_table.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
      // The published table keeps the library for good (see Unload).
      (void)module.Release();
      return fresh;
    }
    delete fresh;  // another thread published first; this library goes back
    return expected;
  }

  // Forgets the table at unload. The library itself stays loaded: freeing a library is not
  // safe under the loader lock, and a later load of this module finds it loaded.
  // Only when no thread of the module can call into it any more.
  void Unload(CSuiteTables& tables) const {
    Table* table = (tables.*m_slot).exchange(nullptr, std::memory_order_acq_rel);
    delete table;
  }

 private:
  const char* m_baseName;
  Slot m_slot;
};

// Calls one entry point of a table: kEntryPointMissing when the library or the entry point
// is absent, and then nothing is touched.
template <typename Table, typename Fn, typename... Args>
u32 Invoke(const Table* table, Fn Table::*entry, Args&&... args) {
  if (table == nullptr || table->*entry == nullptr) return kEntryPointMissing;
  return (table->*entry)(std::forward<Args>(args)...);
}

// The bytes of a record, or null for no record.
template <typename Record>
auto* Bytes(Record* record) {
  return record != nullptr ? record->data() : nullptr;
}

// Per-library release, used by UnloadSuiteLibraries.
void UnloadKestoApi(CSuiteTables& tables);
void UnloadQuormalib(CSuiteTables& tables);
void UnloadLumbrix(CSuiteTables& tables);

template <typename Fn>
Fn Resolve(plat::HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(plat::GetProcAddress(module, name));
}

}  // namespace vendor
