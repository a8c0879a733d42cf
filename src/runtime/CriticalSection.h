// A recursive critical section of the module, as a lock the thread-safety analysis knows.
// Initialize and Delete bracket its life. It knows its holder, so that a stop which had to
// terminate a thread can tell which locks went with it: such a lock is lost, is never waited
// for again, and is never deleted under its holder.
#pragma once

#include <atomic>

#include "base/ThreadSafety.h"
#include "platform/Kernel.h"

namespace zoro {

class CAPABILITY("mutex") CCriticalSection {
 public:
  // Whatever is still there when it goes stays with the process: a section that was not
  // deleted may be held.
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  // False when there was no room for it: the lock then does not exist.
  bool Initialize();
  // A section that is held (its holder was terminated, or is still inside) or was lost is
  // left as it is, and its storage with it, rather than deleted or freed under its holder.
  void Delete();
  bool Exists() const { return m_pSection.load() != nullptr; }

  void Enter() ACQUIRE();
  // Enters unless the lock is lost, also while waiting for it: a thread waiting for a holder
  // that is terminated meanwhile gives up instead of waiting for good. False when it did
  // not enter (the caller then touches nothing the lock guards, or goes on without it).
  bool EnterUnlessLost() TRY_ACQUIRE(true);
  // Enters only when no other thread owns it.
  bool TryEnter() TRY_ACQUIRE(true);
  void Leave() RELEASE();

  // Whether that thread (any thread) holds it now, also while it lets go.
  bool HeldBy(plat::DWORD threadId) const {
    return threadId != 0 && (m_dwOwner.load() == threadId || m_dwLeaving.load() == threadId);
  }
  bool Held() const { return m_dwOwner.load() != 0 || m_dwLeaving.load() != 0; }
  bool Lost() const { return m_bLost.load(); }
  // After a thread was terminated: if it held this lock, the lock is lost for good. True
  // when it was.
  bool NoteTerminatedThread(plat::DWORD threadId);

 private:
  void NoteEntered(plat::DWORD threadId);

  std::atomic<plat::CRITICAL_SECTION*> m_pSection{nullptr};
  // Set when the lock is let go while someone waits for it, and when it is lost; null when it
  // could not be made (waiters then wait for the lock itself).
  std::atomic<plat::HANDLE> m_hWake{nullptr};
  std::atomic<int> m_nWaiters{0};
  // Read by other threads (one that terminates a thread reads the owner); the depth only by
  // the holder.
  std::atomic<plat::DWORD> m_dwOwner{0};
  // The holder between its note that it lets go and the system's: it still holds it there.
  std::atomic<plat::DWORD> m_dwLeaving{0};
  plat::DWORD m_dwDepth = 0;
  std::atomic<bool> m_bLost{false};
};

}  // namespace zoro
