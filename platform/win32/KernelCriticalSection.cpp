// Recursive critical sections on Win32.
#include "platform/Kernel.h"

#include "WinApi.h"

#include <new>

namespace plat {

namespace {
// Builds the native critical section inside the caller's opaque bytes, so the storage must fit it
// and must not be moved or copied. Initialization comes first and deletion last, when no thread
// owns the section.
static_assert(sizeof(::CRITICAL_SECTION) <= sizeof(plat::CRITICAL_SECTION::opaque));
static_assert(alignof(::CRITICAL_SECTION) <= alignof(plat::CRITICAL_SECTION));

::CRITICAL_SECTION* Native(plat::CRITICAL_SECTION* section) {
  return std::launder(reinterpret_cast<::CRITICAL_SECTION*>(section->opaque));
}
}  // namespace

// Win32 critical sections are recursive by nature.
void InitializeCriticalSection(CRITICAL_SECTION* section) {
  ::InitializeCriticalSection(new (section->opaque)::CRITICAL_SECTION);
}
void DeleteCriticalSection(CRITICAL_SECTION* section) { ::DeleteCriticalSection(Native(section)); }
void EnterCriticalSection(CRITICAL_SECTION* section) { ::EnterCriticalSection(Native(section)); }
// Returns FALSE at once if another thread owns the section; a successful try needs its own leave.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return ::TryEnterCriticalSection(Native(section)); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { ::LeaveCriticalSection(Native(section)); }

}  // namespace plat
