// Handles, last error and the identities of the calling thread and process.
#include "sim/world/WorldImpl.h"

namespace plat {

using sim::Fail;
using sim::KernelCall;

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
}  // namespace

// Pure per-thread state: called inside other calls, so it never takes the world lock.
DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

BOOL CloseHandle(HANDLE handle) {
  // Declared before k because locals are destroyed in reverse order: k goes first, and only then
  // can a last reference held here run the object's destructor.
  std::shared_ptr<sim::KernelObject> closed;  // let go of after the lock
  // The call is named and its planned fault looked up by hand, since FaultNameOf needs k.w and so
  // an open call.
  KernelCall k(nullptr);
  k.me.call = "CloseHandle";
  k.fault = k.w.CheckFaultLocked(k.lk, k.me, "CloseHandle", k.w.FaultNameOf(handle));  // "CloseHandle:Global\NAME"
  if (k.fault) return Fail(*k.fault, FALSE);
  // Closing either pseudo handle succeeds without reaching RemoveHandle, so both stay usable.
  if (handle == sim::kCurrentProcessHandle || handle == sim::kCurrentThreadHandle) return TRUE;
  closed = k.w.RemoveHandle(handle);
  if (!closed) {
    // A second close and a value that was never a handle fail with the same error; only the second
    // close is reported to the verifier as well.
    if (k.w.closedHandles.count(reinterpret_cast<std::uintptr_t>(handle)) != 0)
      k.w.VerifierLocked("CloseHandle of handle " + sim::HandleText(handle) + ", which is closed already");
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  return TRUE;
}

HANDLE GetCurrentProcess() {
  KernelCall k("GetCurrentProcess");
  return sim::kCurrentProcessHandle;
}

HANDLE GetCurrentThread() {
  KernelCall k("GetCurrentThread");
  return sim::kCurrentThreadHandle;
}

DWORD GetCurrentProcessId() {
  KernelCall k("GetCurrentProcessId");
  return sim::World::kProcessId;
}

DWORD GetCurrentThreadId() {
  KernelCall k("GetCurrentThreadId");
  return k.me.tid;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD desiredAccess,
                     BOOL inheritHandle, DWORD options) {
  std::shared_ptr<sim::KernelObject> closed;
  KernelCall k("DuplicateHandle");
  if (k.fault) return Fail(*k.fault, FALSE);
  // Only this process exists for the module.
  if (sourceProcess != sim::kCurrentProcessHandle || targetProcess != sim::kCurrentProcessHandle)
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  std::optional<sim::HandleEntry> entry = k.w.Resolve(k.me, source);
  if (!entry) return Fail(ERROR_INVALID_HANDLE, FALSE);
  bool closeSource = (options & DUPLICATE_CLOSE_SOURCE) != 0;
  // Without a target the call has a purpose only as a close of the source.
  if (target == nullptr && !closeSource) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  DWORD access = (options & DUPLICATE_SAME_ACCESS) != 0 ? entry->access : desiredAccess;
  // The new handle is made before the source is removed, so the object is not left without a
  // handle in between.
  if (target != nullptr) *target = k.w.AddHandle(entry->object, access);
  // A pseudo handle as source is left alone even with DUPLICATE_CLOSE_SOURCE.
  if (closeSource && source != sim::kCurrentProcessHandle && source != sim::kCurrentThreadHandle)
    closed = k.w.RemoveHandle(source);
  return TRUE;
}

}  // namespace plat
