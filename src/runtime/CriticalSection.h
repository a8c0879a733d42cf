// A recursive critical section of the module, as a lock the thread-safety analysis knows.
// The storage is plain (a module-wide state object is reset by assignment); Initialize and
// Delete bracket its life.
#pragma once

#include "base/ThreadSafety.h"
#include "platform/Kernel.h"

namespace zoro {

class CAPABILITY("mutex") CCriticalSection {
 public:
  void Initialize() { plat::InitializeCriticalSection(&m_section); }
  void Delete() { plat::DeleteCriticalSection(&m_section); }
  void Enter() ACQUIRE() { plat::EnterCriticalSection(&m_section); }
  // Enters only when no other thread owns it.
  bool TryEnter() TRY_ACQUIRE(true) { return plat::TryEnterCriticalSection(&m_section) != 0; }
  void Leave() RELEASE() { plat::LeaveCriticalSection(&m_section); }

 private:
  plat::CRITICAL_SECTION m_section{};
};

}  // namespace zoro
