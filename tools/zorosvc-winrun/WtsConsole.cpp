// wtsapi32.dll as zorosvc-winrun gives it to the module under Wine: Wine's own enumerates no
// session at all, so a module under it would never see a user at the console. This one
// tells of the machine the scenarios' default world has: the services' session 0 and the
// console session 1, active, with the user of this process logged on in it. The user's token
// and the processes come from the system's own library.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <wtsapi32.h>

#include <cstring>

namespace {

HMODULE System() {
  static HMODULE system = [] {
    char path[MAX_PATH];
    const UINT n = ::GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + 14 >= MAX_PATH) return static_cast<HMODULE>(nullptr);
    std::strcat(path, "\\wtsapi32.dll");
    return ::LoadLibraryA(path);
  }();
  return system;
}

template <typename Fn>
Fn SystemEntry(const char* name) {
  HMODULE system = System();
  return system != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(system, name))) : nullptr;
}

}  // namespace

extern "C" {

BOOL WINAPI WTSEnumerateSessionsA(HANDLE, DWORD reserved, DWORD version, PWTS_SESSION_INFOA* sessions, DWORD* count) {
  if (sessions == nullptr || count == nullptr || reserved != 0 || version != 1) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One block, as Windows hands it out: the records, then their station names.
  static const char* const kNames[] = {"Services", "Console"};
  const std::size_t size = 2 * sizeof(WTS_SESSION_INFOA) + sizeof("Services") + sizeof("Console");
  auto* block = static_cast<char*>(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, size));
  if (block == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto* info = reinterpret_cast<WTS_SESSION_INFOA*>(block);
  char* text = block + 2 * sizeof(WTS_SESSION_INFOA);
  for (DWORD i = 0; i < 2; ++i) {
    std::strcpy(text, kNames[i]);
    info[i].SessionId = i;
    info[i].pWinStationName = text;
    info[i].State = i == 1 ? WTSActive : WTSDisconnected;
    text += std::strlen(kNames[i]) + 1;
  }
  *sessions = info;
  *count = 2;
  return TRUE;
}

// Both this library's blocks and the system's come from the process heap.
void WINAPI WTSFreeMemory(PVOID memory) {
  if (memory != nullptr) ::HeapFree(::GetProcessHeap(), 0, memory);
}

BOOL WINAPI WTSQueryUserToken(ULONG session, PHANDLE token) {
  auto entry = SystemEntry<BOOL(WINAPI*)(ULONG, PHANDLE)>("WTSQueryUserToken");
  if (entry == nullptr) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return entry(session, token);
}

BOOL WINAPI WTSEnumerateProcessesA(HANDLE server, DWORD reserved, DWORD version, PWTS_PROCESS_INFOA* processes,
                                   DWORD* count) {
  auto entry = SystemEntry<BOOL(WINAPI*)(HANDLE, DWORD, DWORD, PWTS_PROCESS_INFOA*, DWORD*)>("WTSEnumerateProcessesA");
  if (entry == nullptr) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return entry(server, reserved, version, processes, count);
}

}  // extern "C"
