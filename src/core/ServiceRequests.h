// What a subsystem may ask of the service: the module object implements this and makes
// itself known for as long as it exists. Without a module object every request is a no-op
// with the "nothing there" result, as it would be before start-up.
#pragma once

#include <memory>

#include "platform/Kernel.h"
#include "runtime/KestoThread.h"

namespace zoro {

class IServiceRequests {
 public:
  // Posts a private message (no parameters) to the main thread while it takes messages.
  virtual void PostToMainThread(plat::UINT message) = 0;
  // The auto-apply timer, null outside a run. Taken with the shared form: shut-down may
  // retire it at any time.
  virtual plat::HANDLE AutoApplyTimer() = 0;
  // Arms the auto-apply timer dueMs from now (then every periodMs); a negative dueMs
  // cancels it. 0 without a timer.
  virtual plat::BOOL ArmAutoApplyTimer(plat::LONG dueMs, plat::DWORD periodMs) = 0;
  // Ends an apply that waits for its outcome, as an abort.
  virtual void AbortApply() = 0;
  // Takes a worker whose thread may still run and frees it only once that thread has ended
  // (main thread only).
  virtual void KeepUntilEnded(std::unique_ptr<CKestoThread> worker) = 0;
  // The host asked the module to stop (VE7Stop) and has not started it again: long work of
  // another thread gives up at its next step rather than hold the stop up.
  virtual bool StopRequested() = 0;

 protected:
  IServiceRequests() = default;
  ~IServiceRequests() = default;
  IServiceRequests(const IServiceRequests&) = default;
  IServiceRequests& operator=(const IServiceRequests&) = default;
};

// The module object, from its construction to its destruction (null otherwise). Defined by
// the module object.
IServiceRequests* ServiceRequests();
void SetServiceRequests(IServiceRequests* service);

inline plat::BOOL SetAutoApplyTimer(plat::LONG dueMs, plat::DWORD periodMs) {
  IServiceRequests* service = ServiceRequests();
  return service != nullptr ? service->ArmAutoApplyTimer(dueMs, periodMs) : 0;
}
inline bool ServiceStopRequested() {
  IServiceRequests* service = ServiceRequests();
  return service != nullptr && service->StopRequested();
}
inline plat::HANDLE AutoApplyTimer() {
  IServiceRequests* service = ServiceRequests();
  return service != nullptr ? service->AutoApplyTimer() : nullptr;
}

}  // namespace zoro
