// Recursive critical sections. Their state lives in the caller's storage (so it survives
// a reset of the world) and is read and written only under the world lock.
#include <cstring>

#include "sim/world/WorldImpl.h"

namespace plat {

using sim::KernelCall;

namespace {

constexpr std::uint32_t kLive = 0x53435631;     // "1VCS"
constexpr std::uint32_t kDeleted = 0x53434444;  // "DDCS"

// Four 32-bit fields, 16 bytes in all. An owner of 0 means nobody holds the section; otherwise
// owner is the holder's thread id and count is how many times it has entered without leaving.
struct SectionState {
  std::uint32_t magic;
  std::uint32_t owner;
  std::uint32_t count;
  std::uint32_t reserved;
};
// Read and Write copy a whole SectionState, so a larger one would run past the caller's storage.
static_assert(sizeof(SectionState) <= sizeof(CRITICAL_SECTION::opaque));

// Gives a copy taken with memcpy, which needs no particular alignment of the opaque bytes. A
// change to the copy takes effect only when Write puts it back.
SectionState Read(const CRITICAL_SECTION* section) {
  SectionState state;
  std::memcpy(&state, section->opaque, sizeof state);
  return state;
}

void Write(CRITICAL_SECTION* section, const SectionState& state) { std::memcpy(section->opaque, &state, sizeof state); }

// Using a section that was never initialised or was deleted is a fault of the caller;
// the verifier reports it and the call does nothing.
bool Usable(KernelCall& k, const CRITICAL_SECTION* section, const char* function) {
  if (section != nullptr && Read(section).magic == kLive) return true;
  const bool deleted = section != nullptr && Read(section).magic == kDeleted;
  k.w.VerifierLocked(std::string(function) + " on critical section " + sim::HandleText(section) +
                     (deleted ? ", which was deleted" : ", which is not initialised"));
  return false;
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  KernelCall k("InitializeCriticalSection");
  // A null pointer is ignored here without a report, while the other calls pass it through Usable,
  // which reports it.
  if (section == nullptr) return;
  // Whatever the storage held before is not looked at, since a fresh section may contain arbitrary
  // bytes.
  std::memset(section->opaque, 0, sizeof section->opaque);
  Write(section, SectionState{kLive, 0, 0, 0});
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  KernelCall k("DeleteCriticalSection");
  if (!Usable(k, section, "DeleteCriticalSection")) return;
  SectionState state = Read(section);
  if (state.owner != 0)
    k.w.VerifierLocked("DeleteCriticalSection of critical section " + sim::HandleText(section) + ", which thread " +
                       std::to_string(state.owner) + " holds");
  k.w.heldSections.erase(section);
  state.magic = kDeleted;
  state.owner = 0;
  state.count = 0;
  Write(section, state);
  k.w.Settle(k.lk);  // threads waiting to enter give up
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  KernelCall k("EnterCriticalSection");
  if (!Usable(k, section, "EnterCriticalSection")) return;
  std::uint32_t tid = k.me.tid;
  sim::Wait wait;
  auto& held = k.w.heldSections;
  wait.ready = [section, tid, &held] {
    SectionState state = Read(section);
    if (state.magic != kLive) return true;  // deleted while waiting
    if (state.owner != 0 && state.owner != tid) return false;
    state.owner = tid;
    ++state.count;
    Write(section, state);
    held[section] = tid;
    return true;
  };
  if (wait.ready()) return sim::SyncAcquire(section);
  wait.what =
      "EnterCriticalSection(" + sim::HandleText(section) + ", held by " + std::to_string(Read(section).owner) + ")";
  wait.blocker = [section] { return Read(section).owner; };
  // A lock wait has no time-out: whatever gave it a deadline, it waits on for the lock.
  while (k.w.Block(k.lk, k.me, wait) == sim::Wait::Outcome::TimedOut) wait.deadline.reset();
  sim::SyncAcquire(section);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  KernelCall k("TryEnterCriticalSection");
  if (!Usable(k, section, "TryEnterCriticalSection")) return FALSE;
  SectionState state = Read(section);
  if (state.owner != 0 && state.owner != k.me.tid) return FALSE;
  state.owner = k.me.tid;
  ++state.count;
  Write(section, state);
  // Held as if entered: a termination of its holder is reported all the same.
  k.w.heldSections[section] = k.me.tid;
  sim::SyncAcquire(section);
  return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  KernelCall k("LeaveCriticalSection");
  if (!Usable(k, section, "LeaveCriticalSection")) return;
  SectionState state = Read(section);
  // Refused before anything is changed, so a stray leave can neither free another thread's section
  // nor take count below zero.
  if (state.owner != k.me.tid || state.count == 0) {
    k.w.VerifierLocked("LeaveCriticalSection of critical section " + sim::HandleText(section) + " by thread " +
                       std::to_string(k.me.tid) + ", which does not own it");
    return;
  }
  sim::SyncRelease(section);
  // Only the leave that matches the first enter frees the section. After two enters count is 2:
  // the first leave makes it 1 and keeps the owner, the second makes it 0 and clears it.
  if (--state.count == 0) {
    state.owner = 0;
    k.w.heldSections.erase(section);
  }
  // Must come before Settle, since the waiters' test reads the caller's storage and would still
  // find the old owner there.
  Write(section, state);
  if (state.owner == 0) k.w.Settle(k.lk);
}

}  // namespace plat
