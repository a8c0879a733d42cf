// Threads and per-thread message queues on Win32.
#include "platform/Kernel.h"

#include "WinApi.h"

#include <cstddef>
#include <new>

namespace plat {

static_assert(sizeof(plat::MSG) == sizeof(::MSG));
static_assert(offsetof(plat::MSG, lParam) == offsetof(::MSG, lParam));
static_assert(offsetof(plat::MSG, pt) == offsetof(::MSG, pt));

namespace {

// What a new thread needs before it runs the caller's routine.
struct ThreadStart {
  LPTHREAD_START_ROUTINE routine;
  void* parameter;
  ::HANDLE queueReady;  // set once the thread has its message queue; null when nobody waits
};

// Win32 gives a thread its message queue only at its first user32 call, and a message posted
// before then is lost. Every thread of ours gets its queue before its routine runs, and its
// creator returns only then, so that a thread id handed out can be posted to at once.
::DWORD WINAPI ThreadTrampoline(void* raw) {
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  ::MSG msg;
  ::PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  if (start.queueReady != nullptr) ::SetEvent(start.queueReady);
  return start.routine(start.parameter);
}

}  // namespace

HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId) {
  (void)security;  // thread handles are never inheritable; the default descriptor applies
  if (start == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool suspended = (creationFlags & CREATE_SUSPENDED) != 0;
  win32::ScopedHandle queueReady;
  if (!suspended) {
    queueReady.Reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!queueReady) return nullptr;
  }
  auto* block = new (std::nothrow) ThreadStart{start, parameter, queueReady.Get()};
  if (block == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ::DWORD id = 0;
  ::HANDLE thread = ::CreateThread(nullptr, stackSize, ThreadTrampoline, block, creationFlags, &id);
  if (thread == nullptr) {
    const ::DWORD error = ::GetLastError();
    delete block;
    ::SetLastError(error);
    return nullptr;
  }
  if (!suspended) {
    // The thread may also end before it gets there (terminated): then stop waiting.
    ::HANDLE waits[2] = {queueReady.Get(), thread};
    ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  }
  if (threadId != nullptr) *threadId = id;
  return thread;
}

BOOL SetThreadPriority(HANDLE thread, int priority) { return ::SetThreadPriority(thread, priority); }

BOOL TerminateThread(HANDLE thread, DWORD exitCode) { return ::TerminateThread(thread, exitCode); }

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  ::DWORD code = 0;
  const BOOL ok = ::GetExitCodeThread(thread, &code);
  if (ok && exitCode != nullptr) *exitCode = code;
  return ok;
}

// ---- thread message queues -------------------------------------------------------------
namespace {
void CopyMessage(const ::MSG& from, plat::MSG* to) {
  to->hwnd = from.hwnd;
  to->message = from.message;
  to->wParam = from.wParam;
  to->lParam = from.lParam;
  to->time = from.time;
  to->pt.x = from.pt.x;
  to->pt.y = from.pt.y;
}
}  // namespace

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostThreadMessageA(threadId, message, wParam, lParam);
}

BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  ::MSG native{};
  const BOOL result = ::GetMessageA(&native, static_cast<::HWND>(window), filterMin, filterMax);
  if (result != -1) CopyMessage(native, msg);
  return result;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags) {
  return ::MsgWaitForMultipleObjectsEx(count, const_cast<::HANDLE*>(handles), milliseconds, wakeMask, flags);
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
  if (msg == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ::MSG native{};
  const BOOL result = ::PeekMessageA(&native, static_cast<::HWND>(window), filterMin, filterMax, removeMessage);
  if (result) CopyMessage(native, msg);
  return result;
}

}  // namespace plat
