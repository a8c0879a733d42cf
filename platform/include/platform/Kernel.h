// Kernel services in the vocabulary of Win32: handles, events, waitable timers, waits,
// threads, thread message queues, registered waits, critical sections, time, TLS,
// library loading, COM initialisation and debug output.
//
// Every function here has the name, argument order and result convention of its Win32
// namesake, so the module reads like the Windows code it is. Nothing throws; failures
// are reported by the result and GetLastError().
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using HRESULT = std::int32_t;
using HANDLE = void*;
using HMODULE = void*;
using HWND = void*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using FARPROC = void (*)();

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Error codes (GetLastError and registry results).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_NO_TOKEN = 1008;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_TIMEOUT = 1460;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// NOLINTNEXTLINE(performance-no-int-to-ptr): the Win32 value is a number
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Access rights.
constexpr DWORD DELETE_ACCESS = 0x00010000u;
constexpr DWORD SYNCHRONIZE = 0x00100000u;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002u;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003u;
constexpr DWORD TIMER_ALL_ACCESS = 0x001F0003u;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002u;

// Security descriptors of named objects, in SDDL. A null descriptor means the default
// security of the caller. The module never hands out a null access list: objects that
// other sessions must reach get one of these.
// Authenticated users, not only interactive ones: suite processes that run under a service
// account must reach these objects too.
// SYSTEM and Administrators: full access; authenticated users: wait only.
constexpr const char* SDDL_SHARED_WAIT_ONLY = "D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100000;;;AU)";
// SYSTEM and Administrators: full access; authenticated users: wait and signal.
constexpr const char* SDDL_SHARED_SIGNAL = "D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100002;;;AU)";

// ---------------------------------------------------------------------------------------
// Handles and errors
DWORD GetLastError();
void SetLastError(DWORD error);
BOOL CloseHandle(HANDLE handle);
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD desiredAccess,
                     BOOL inheritHandle, DWORD options);

// ---------------------------------------------------------------------------------------
// Events. Names may carry the "Local\" or "Global\" prefix; a create of an existing name
// opens it (GetLastError() is then ERROR_ALREADY_EXISTS). Handles are never inheritable.
[[nodiscard]] HANDLE CreateEventA(const char* sddl, BOOL manualReset, BOOL initialState, const char* name);
[[nodiscard]] HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases the threads waiting now (all of them for manual reset, one for auto reset) and
// leaves the event clear.
BOOL PulseEvent(HANDLE event);

// Waitable timers. dueTime in 100 ns units: negative is relative, positive is an absolute
// FILETIME; period in ms, 0 for a one-shot timer.
[[nodiscard]] HANDLE CreateWaitableTimerA(const char* sddl, BOOL manualReset, const char* name);
BOOL SetWaitableTimer(HANDLE timer, const LONGLONG* dueTime, LONG period, void* completionRoutine, void* completionArg,
                      BOOL resume);
BOOL CancelWaitableTimer(HANDLE timer);

// Waits. Results: WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);

// ---------------------------------------------------------------------------------------
// Threads
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr DWORD STILL_ACTIVE = 259;

[[nodiscard]] HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                                  DWORD creationFlags, DWORD* threadId);
BOOL SetThreadPriority(HANDLE thread, int priority);
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// ---------------------------------------------------------------------------------------
// Thread message queues
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

struct POINT {
  LONG x;
  LONG y;
};
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// 0 for WM_QUIT, -1 on failure, otherwise non-zero.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
// Waits for one of the objects (as WaitForMultipleObjects; all of them with MWMO_WAITALL)
// or for a posted message of wakeMask: WAIT_OBJECT_0 + count means a message. count may be
// 0. With MWMO_INPUTAVAILABLE a message already queued ends the wait at once.
constexpr DWORD QS_POSTMESSAGE = 0x0008u;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100u;
constexpr DWORD MWMO_WAITALL = 0x0001u;
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004u;
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags);

// ---------------------------------------------------------------------------------------
// Registered waits on the thread pool
using WAITORTIMERCALLBACK = void (*)(void* context, BOOLEAN timerOrWaitFired);
constexpr ULONG WT_EXECUTEDEFAULT = 0x00000000u;
constexpr ULONG WT_EXECUTEINWAITTHREAD = 0x00000004u;
constexpr ULONG WT_EXECUTEONLYONCE = 0x00000008u;
constexpr ULONG WT_TRANSFER_IMPERSONATION = 0x00000100u;

BOOL RegisterWaitForSingleObject(HANDLE* newWaitObject, HANDLE object, WAITORTIMERCALLBACK callback, void* context,
                                 ULONG milliseconds, ULONG flags);
// completionEvent INVALID_HANDLE_VALUE: waits for a running callback to finish.
BOOL UnregisterWaitEx(HANDLE waitHandle, HANDLE completionEvent);

// ---------------------------------------------------------------------------------------
// Recursive critical sections. The storage is the caller's; its contents belong to the
// platform.
struct CRITICAL_SECTION {
  alignas(16) unsigned char opaque[64];
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
// Enters only when no other thread owns the section; non-zero when entered.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// ---------------------------------------------------------------------------------------
// Time
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

DWORD GetTickCount();
ULONGLONG GetTickCount64();
void GetSystemTime(SYSTEMTIME* systemTime);
void GetSystemTimeAsFileTime(FILETIME* fileTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
void Sleep(DWORD milliseconds);

// ---------------------------------------------------------------------------------------
// Thread-local storage
constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
void* TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, void* value);

// ---------------------------------------------------------------------------------------
// Libraries. The suite's libraries are named without prefix and suffix; these give the
// platform's file name around the base name ("KestoApi" -> "KestoApi.dll" / "libKestoApi.so").
#if defined(_WIN32)
inline constexpr const char* kSharedLibraryPrefix = "";
inline constexpr const char* kSharedLibrarySuffix = ".dll";
#else
inline constexpr const char* kSharedLibraryPrefix = "lib";
inline constexpr const char* kSharedLibrarySuffix = ".so";
#endif

[[nodiscard]] HMODULE LoadLibraryA(const char* fileName);
// The module (library or program) that holds an address, as GetModuleHandleExA does with
// GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT:
// no reference is taken. With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
// GET_MODULE_HANDLE_EX_FLAG_PIN the module stays loaded until the process ends, whatever
// FreeLibrary is called later (its unload hook then never runs). Zero on failure.
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
BOOL GetModuleHandleExA(DWORD flags, const char* address, HMODULE* module);
// The full path of a module's file; the length copied (without the terminator), 0 on
// failure, size when the buffer was too small (the text is then cut and terminated).
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, const char* procName);

// ---------------------------------------------------------------------------------------
// COM
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// ---------------------------------------------------------------------------------------
// Debug output
void OutputDebugStringA(const char* text);

}  // namespace plat
