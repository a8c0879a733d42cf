// The module's allocations that may fail (new (std::nothrow)) in the Linux build: the world
// can refuse one ("operator new" faults), so the module's "allocation failed" paths run.
// Linked into the module only, with its symbols kept local (see cmake/Simulated.cmake), so
// the world, the suite and the tests allocate as ever.
#include <new>

#include "sim/world/World.h"

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (sim::W().AllocationFails(size)) return nullptr;
  try {
    return ::operator new(size);  // freed by the ordinary operator delete
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (sim::W().AllocationFails(size)) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
