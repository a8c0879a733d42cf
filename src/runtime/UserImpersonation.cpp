#include "runtime/UserImpersonation.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "runtime/CriticalSection.h"
#include "runtime/SystemLibrary.h"
#include "runtime/Trace.h"

namespace zoro {

namespace {

// What WTSGetActiveConsoleSessionId returns while no session is attached to the console.
constexpr plat::DWORD kNoSession = 0xFFFFFFFFu;
constexpr plat::DWORD kShellValueMaxBytes = 100;

using RecordList = CImpersonationState::RecordList;

// The size must be set before the call, or GetVersionExA refuses the structure. Callers ignore the
// result: after a failure the zeroed platform id fails their NT test.
bool ReadVersion(plat::OSVERSIONINFOA& info) {
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  return plat::GetVersionExA(&info) != 0;
}

ImpersonationRecord* ThreadRecord(bool* unreadable = nullptr) {
  if (unreadable != nullptr) *unreadable = false;
  CImpersonationState* const state = ModuleImpersonationState();
  if (state == nullptr) return nullptr;
  CImpersonationState& s_state = *state;
  if (s_state.tlsIndex == plat::TLS_OUT_OF_INDEXES) return nullptr;
  void* const value = plat::TlsGetValue(s_state.tlsIndex);
  // A stored null leaves the last error at success; a failed read does not.
  if (value == nullptr && unreadable != nullptr) *unreadable = plat::GetLastError() != plat::ERROR_SUCCESS;
  return static_cast<ImpersonationRecord*>(value);
}

ImpersonationRecord* CreateThreadRecord() {
  CImpersonationState* const state = ModuleImpersonationState();
  if (state == nullptr) return nullptr;
  CImpersonationState& s_state = *state;
  if (s_state.tlsIndex == plat::TLS_OUT_OF_INDEXES || !s_state.lock.Exists()) return nullptr;
  std::unique_ptr<ImpersonationRecord> made(new (std::nothrow) ImpersonationRecord{});
  if (made == nullptr) return nullptr;
  made->threadId = plat::GetCurrentThreadId();
  ImpersonationRecord* record = made.get();
  // A list whose lock went with a terminated thread takes no new record: a thread that
  // cannot be recorded does not impersonate.
  if (!s_state.lock.EnterUnlessLost()) return nullptr;
  bool kept = false;
  try {
    s_state.records->push_back(std::move(made));
    kept = true;
  } catch (...) {
  }
  s_state.lock.Leave();
  if (!kept || !plat::TlsSetValue(s_state.tlsIndex, record)) {
    if (kept && s_state.lock.EnterUnlessLost()) {
      s_state.records->pop_back();  // frees the record
      s_state.lock.Leave();
    }
    return nullptr;
  }
  return record;
}

// The calling thread's record looked up in the list, for when its TLS slot cannot be read.
ImpersonationRecord* FindThreadRecord() {
  CImpersonationState* const state = ModuleImpersonationState();
  if (state == nullptr || !state->lock.Exists()) return nullptr;
  const plat::DWORD me = plat::GetCurrentThreadId();
  ImpersonationRecord* found = nullptr;
  if (!state->lock.EnterUnlessLost()) return nullptr;
  if (state->records != nullptr) {
    for (const std::unique_ptr<ImpersonationRecord>& kept : *state->records) {
      if (kept->threadId == me && kept->impersonating != 0) found = kept.get();
    }
  }
  state->lock.Leave();
  return found;
}

// A record that no longer impersonates says no more than no record at all, so it goes at
// once: records exist only for threads that impersonate now, not for every thread that ever
// did (thread-pool and host threads come and go). One whose thread ended while impersonating
// is freed at unload.
void DropThreadRecord(ImpersonationRecord* record) {
  CImpersonationState* const state = ModuleImpersonationState();
  if (state == nullptr) return;
  CImpersonationState& s_state = *state;
  if (record == nullptr || record->impersonating != 0) return;
  plat::TlsSetValue(s_state.tlsIndex, nullptr);
  // With its lock lost the record stays in the list, freed at unload.
  if (!s_state.lock.EnterUnlessLost()) return;
  std::erase_if(*s_state.records, [record](const std::unique_ptr<ImpersonationRecord>& kept) {
    return kept.get() == record;
  });  // frees the record
  s_state.lock.Leave();
}

}  // namespace

std::size_t ImpersonationRecordCount() {
  CImpersonationState* const state = ModuleImpersonationState();
  if (state == nullptr) return 0;
  CImpersonationState& s_state = *state;
  if (!s_state.lock.EnterUnlessLost()) return 0;
  const std::size_t count = s_state.records != nullptr ? s_state.records->size() : 0;
  s_state.lock.Leave();
  return count;
}

bool NoteImpersonationLockOfTerminatedThread(plat::DWORD threadId) {
  CImpersonationState* const state = ModuleImpersonationState();
  return state != nullptr && state->lock.NoteTerminatedThread(threadId);
}

bool ImpersonationLockLost() {
  const CImpersonationState* const state = ModuleImpersonationState();
  return state != nullptr && state->lock.Lost();
}

namespace {

// The cast matters: toupper is undefined for negative values, which non-ASCII characters have
// where char is signed.
std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Nothing else runs here (load and unload hooks): the list is made and freed outside the lock.
void InitImpersonationState() NO_THREAD_SAFETY_ANALYSIS {
  CImpersonationState* const state = ModuleImpersonationState();
  if (state == nullptr) return;
  CImpersonationState& s_state = *state;
  ReleaseImpersonationState();
  s_state.records.reset(new (std::nothrow) RecordList());
  if (s_state.records != nullptr && !s_state.lock.Initialize()) s_state.records.reset();
  s_state.tlsIndex = plat::TlsAlloc();
}

void ReleaseImpersonationState() NO_THREAD_SAFETY_ANALYSIS {
  CImpersonationState* const state = ModuleImpersonationState();
  if (state == nullptr) return;
  CImpersonationState& s_state = *state;
  if (s_state.tlsIndex != plat::TLS_OUT_OF_INDEXES) {
    plat::TlsSetValue(s_state.tlsIndex, nullptr);
    plat::TlsFree(s_state.tlsIndex);
    s_state.tlsIndex = plat::TLS_OUT_OF_INDEXES;
  }
  // A list whose lock is held (by a thread inside, or one terminated there, maybe halfway
  // through a change of it) stays with its lock rather than be freed under its holder.
  if (s_state.lock.Held()) {
    (void)s_state.records.release();
  } else {
    s_state.records.reset();
  }
  s_state.lock.Delete();
  s_state.pfnGetActiveConsoleSessionId.store(nullptr);
  // Unload runs under the loader lock, where no library is freed; kernel32 stays loaded anyway.
  (void)s_state.hKernel32.ReleaseShared();
}

plat::DWORD GetActiveConsoleSessionId() {
  plat::OSVERSIONINFOA version;
  ReadVersion(version);
  if (version.dwPlatformId != plat::VER_PLATFORM_WIN32_NT) return 0;
  if (version.dwMajorVersion < 5) return 0;
  if (version.dwMajorVersion == 5 && version.dwMinorVersion != 1 && version.dwMinorVersion != 2) return 0;

  CImpersonationState* const state = ModuleImpersonationState();
  if (state == nullptr) return 0;
  std::atomic<plat::PFN_WTSGetActiveConsoleSessionId>& s_pfnGetActiveConsoleSessionId =
      state->pfnGetActiveConsoleSessionId;
  CScopedLibrary& s_hKernel32 = state->hKernel32;
  plat::PFN_WTSGetActiveConsoleSessionId entry = s_pfnGetActiveConsoleSessionId.load();
  if (entry == nullptr) {
    plat::HMODULE kernel32 = plat::LoadLibraryA("kernel32.dll");
    if (kernel32 == nullptr) return 0;
    entry = reinterpret_cast<plat::PFN_WTSGetActiveConsoleSessionId>(
        plat::GetProcAddress(kernel32, "WTSGetActiveConsoleSessionId"));
    if (entry == nullptr) {
      plat::FreeLibrary(kernel32);
      return 0;
    }
    // Whichever thread resolves it first keeps the library; the others let go of theirs.
    CScopedLibrary loaded(kernel32);
    if (!s_hKernel32.SetSharedIfNone(loaded)) loaded.Reset();
    s_pfnGetActiveConsoleSessionId.store(entry);
  }
  return entry();
}

// Resolution stops at the first missing function, so later pointers stay null and the methods test
// the ones they need.
CUserImpersonation::CUserImpersonation() : m_hWtsApi(LoadSystemLibrary("wtsapi32.dll")) {
  if (!m_hWtsApi) return;
  m_pfnWTSQueryUserToken =
      reinterpret_cast<plat::PFN_WTSQueryUserToken>(plat::GetProcAddress(m_hWtsApi.Get(), "WTSQueryUserToken"));
  if (m_pfnWTSQueryUserToken == nullptr) return;
  m_pfnWTSEnumerateProcessesA = reinterpret_cast<plat::PFN_WTSEnumerateProcessesA>(
      plat::GetProcAddress(m_hWtsApi.Get(), "WTSEnumerateProcessesA"));
  if (m_pfnWTSEnumerateProcessesA == nullptr) return;
  m_pfnWTSFreeMemory =
      reinterpret_cast<plat::PFN_WTSFreeMemory>(plat::GetProcAddress(m_hWtsApi.Get(), "WTSFreeMemory"));
}

// The token goes before the library that handed it out.
CUserImpersonation::~CUserImpersonation() { m_hUserToken.Reset(); }

plat::BOOL CUserImpersonation::Impersonate() {
  ImpersonationRecord* record = ThreadRecord();
  if (record != nullptr && record->impersonating && record->sessionId == GetActiveConsoleSessionId()) {
    m_bImpersonated = true;
    return 1;
  }
  if (record != nullptr && record->impersonating) {
    Revert();  // for another console session; this drops the record
    record = ThreadRecord();
  }
  if (record == nullptr) {
    record = CreateThreadRecord();
    if (record == nullptr) return 0;
  }
  if (!GetLoggedOnUserToken() || !plat::ImpersonateLoggedOnUser(m_hUserToken.Get())) {
    DropThreadRecord(record);
    return 0;
  }
  record->impersonating = 1;
  record->sessionId = GetActiveConsoleSessionId();
  m_bImpersonated = true;
  return 1;
}

// Not a pure query: if the record says session 1 and the console is now 2, it reverts the thread
// and returns 0.
plat::BOOL CUserImpersonation::IsImpersonating() {
  ImpersonationRecord* record = ThreadRecord();
  if (record == nullptr || !record->impersonating) return 0;
  if (record->sessionId == GetActiveConsoleSessionId()) return 1;
  Revert();
  return 0;
}

plat::BOOL CUserImpersonation::Revert() {
  bool unreadable = false;
  ImpersonationRecord* record = ThreadRecord(&unreadable);
  const bool recorded = record != nullptr && record->impersonating;
  // An impersonation this object started ends even when the thread's slot cannot be read:
  // the thread must not go on as the user for that.
  if (!recorded && !(unreadable && m_bImpersonated)) return 0;
  // A failed revert is tried once more, then the other way to drop the token; a thread left
  // as the user would run every later step of its work as that user.
  if (!plat::RevertToSelf() && !plat::RevertToSelf() && !plat::SetThreadToken(nullptr, nullptr)) {
    ZTRACE(TRACE_FAILURE, "Thread %u cannot stop impersonating the user",
           static_cast<unsigned>(plat::GetCurrentThreadId()));
    if (!recorded) record = FindThreadRecord();
    if (record != nullptr) record->stuck = 1;
    return 0;
  }
  m_bImpersonated = false;
  if (!recorded) record = FindThreadRecord();
  if (record == nullptr) return 1;
  record->impersonating = 0;
  record->stuck = 0;
  record->sessionId = GetActiveConsoleSessionId();
  DropThreadRecord(record);
  return 1;
}

bool ThreadStuckAsUser() {
  bool unreadable = false;
  const ImpersonationRecord* record = ThreadRecord(&unreadable);
  if (record == nullptr && unreadable) record = FindThreadRecord();
  return record != nullptr && record->impersonating != 0 && record->stuck != 0;
}

// Tries the console session's user first, then the user of the shell's session. The old token is
// closed at the start, so a failure leaves none.
plat::BOOL CUserImpersonation::GetLoggedOnUserToken() {
  m_hUserToken.Reset();
  const plat::DWORD session = GetActiveConsoleSessionId();
  plat::OSVERSIONINFOA version;
  ReadVersion(version);
  const bool windows2000 =
      version.dwPlatformId == plat::VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 5 && version.dwMinorVersion == 0;
  // Windows 2000 needs its own test, as its session reads as 0 rather than kNoSession. With no
  // console session the shell fallback is not tried either.
  if (windows2000 || session == kNoSession) return 0;
  if (m_pfnWTSQueryUserToken == nullptr) return 0;

  plat::HANDLE token = nullptr;
  if (m_pfnWTSQueryUserToken(session, &token)) {
    m_hUserToken.Reset(token);
    return 1;
  }
  token = nullptr;
  if (m_pfnWTSQueryUserToken(FindShellSessionId(), &token)) {
    m_hUserToken.Reset(token);
    return 1;
  }
  return 0;
}

// Finds the session of the first process whose name equals the configured shell, ignoring case. A
// result of 0 can mean session 0, no match or a failure.
plat::DWORD CUserImpersonation::FindShellSessionId() {
  std::string shell = "Explorer.exe";
  if (m_pfnWTSEnumerateProcessesA == nullptr || m_pfnWTSFreeMemory == nullptr) return 0;

  CScopedKey key;
  if (plat::RegOpenKeyExA(plat::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0,
                          plat::KEY_READ, key.Put()) == plat::ERROR_SUCCESS) {
    // One byte beyond what is read, so a value that fills the 100 bytes still ends.
    char value[kShellValueMaxBytes + 1] = {};
    plat::DWORD size = kShellValueMaxBytes;
    plat::DWORD type = 0;
    // A value longer than 100 bytes fails the query and a non-string type is ignored; both leave
    // Explorer.exe as the name.
    if (plat::RegQueryValueExA(key.Get(), "Shell", nullptr, &type, reinterpret_cast<plat::BYTE*>(value), &size) ==
            plat::ERROR_SUCCESS &&
        (type == plat::REG_SZ || type == plat::REG_EXPAND_SZ)) {
      // The registry need not store a terminator. A size of 12 ends the text at index 12; a full
      // 100 uses index 100, the spare byte.
      value[size < kShellValueMaxBytes ? size : kShellValueMaxBytes] = '\0';
      shell = value;
    }
    key.Reset();
  }
  shell = UpperCase(shell);

  plat::WTS_PROCESS_INFOA* processes = nullptr;
  plat::DWORD count = 0;
  if (!m_pfnWTSEnumerateProcessesA(plat::WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count) || processes == nullptr) {
    return 0;
  }
  plat::DWORD sessionId = 0;
  for (plat::DWORD i = 0; i < count; ++i) {
    if (processes[i].pProcessName != nullptr && UpperCase(processes[i].pProcessName) == shell) {
      sessionId = processes[i].SessionId;
      break;
    }
  }
  // The names live in this block too, so the session id is copied out before it is freed.
  m_pfnWTSFreeMemory(processes);
  return sessionId;
}

}  // namespace zoro
