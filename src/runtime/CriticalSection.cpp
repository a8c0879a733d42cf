#include "runtime/CriticalSection.h"

#include <new>

namespace zoro {

namespace {

// A waiter looks again this often even without a wake-up: a wake-up that could not be sent
// only delays it.
constexpr plat::DWORD kWaiterLookAgainMs = 1000;

}  // namespace

bool CCriticalSection::Initialize() {
  Delete();
  auto* section = new (std::nothrow) plat::CRITICAL_SECTION{};
  if (section == nullptr) return false;
  plat::InitializeCriticalSection(section);
  m_dwOwner.store(0);
  m_dwLeaving.store(0);
  m_dwDepth = 0;
  m_bLost.store(false);
  m_nWaiters.store(0);
  m_hWake.store(plat::CreateEventA(nullptr, plat::FALSE, plat::FALSE, nullptr));
  m_pSection.store(section);
  return true;
}

void CCriticalSection::Delete() {
  plat::CRITICAL_SECTION* section = m_pSection.exchange(nullptr);
  if (section == nullptr) return;
  // Deleting it would pull it from under its holder, freeing it would leave the system a
  // live section in freed memory: it stays, once, for the rest of the process, and so does
  // the event its waiters may still be given.
  if (Held() || m_bLost.load() || m_nWaiters.load() != 0) return;
  plat::DeleteCriticalSection(section);
  delete section;
  if (plat::HANDLE wake = m_hWake.exchange(nullptr); wake != nullptr) plat::CloseHandle(wake);
}

// The holder's id is read before it takes the section, so that between taking it and this
// note there is no call at which it could be terminated unseen.
void CCriticalSection::NoteEntered(plat::DWORD threadId) {
  if (m_dwDepth++ == 0) m_dwOwner.store(threadId);
}

void CCriticalSection::Enter() {
  const plat::DWORD me = plat::GetCurrentThreadId();
  plat::EnterCriticalSection(m_pSection.load());
  NoteEntered(me);
}

bool CCriticalSection::EnterUnlessLost() {
  if (m_bLost.load() || !Exists()) return false;
  const plat::HANDLE wake = m_hWake.load();
  if (wake == nullptr) {
    // Nothing to hear of a loss by.
    Enter();
    return true;
  }
  // Counted in before the first try: a holder that lets go after it sees the count and
  // wakes this thread.
  m_nWaiters.fetch_add(1);
  bool entered = false;
  for (;;) {
    if (m_bLost.load()) break;
    if (TryEnter()) {
      entered = true;
      break;
    }
    const plat::DWORD woken = plat::WaitForSingleObject(wake, kWaiterLookAgainMs);
    if (woken != plat::WAIT_OBJECT_0 && woken != plat::WAIT_TIMEOUT) {
      // A wait that fails would only spin: the lock itself is waited for.
      if (m_bLost.load()) break;
      Enter();
      entered = true;
      break;
    }
  }
  m_nWaiters.fetch_sub(1);
  // The next waiter hears of the loss too.
  if (!entered) plat::SetEvent(wake);
  return entered;
}

bool CCriticalSection::TryEnter() {
  plat::CRITICAL_SECTION* section = m_pSection.load();
  if (section == nullptr) return false;
  const plat::DWORD me = plat::GetCurrentThreadId();
  if (plat::TryEnterCriticalSection(section) == 0) return false;
  NoteEntered(me);
  return true;
}

void CCriticalSection::Leave() {
  const bool last = --m_dwDepth == 0;
  plat::DWORD leaving = 0;
  if (last) {
    leaving = m_dwOwner.load();
    m_dwLeaving.store(leaving);
    m_dwOwner.store(0);
  }
  plat::LeaveCriticalSection(m_pSection.load());
  if (!last) return;
  (void)m_dwLeaving.compare_exchange_strong(leaving, 0);
  if (m_nWaiters.load() == 0) return;
  if (plat::HANDLE wake = m_hWake.load(); wake != nullptr) plat::SetEvent(wake);
}

bool CCriticalSection::NoteTerminatedThread(plat::DWORD threadId) {
  if (threadId == 0 || m_pSection.load() == nullptr) return false;
  if (!HeldBy(threadId)) return false;
  m_bLost.store(true);
  if (plat::HANDLE wake = m_hWake.load(); wake != nullptr) plat::SetEvent(wake);
  return true;
}

}  // namespace zoro
