// A thread for the seam tests, started through the platform layer and joined at the end of
// its scope. On the simulated backend it is one of the world's threads like any other, so a
// wait with a time-out takes virtual time only.
#pragma once

#include "platform/Kernel.h"

#include <functional>
#include <utility>

namespace seam {

class SeamThread {
 public:
  explicit SeamThread(std::function<void()> body) : m_body(std::move(body)) {
    m_handle = plat::CreateThread(nullptr, 0, &SeamThread::Run, this, 0, &m_id);
  }
  ~SeamThread() {
    if (m_handle != nullptr) {
      // A test that failed may leave its thread blocked: do not hang the whole run on it.
      if (plat::WaitForSingleObject(m_handle, 10000) != plat::WAIT_OBJECT_0) plat::TerminateThread(m_handle, 1);
      plat::CloseHandle(m_handle);
    }
  }
  SeamThread(const SeamThread&) = delete;
  SeamThread& operator=(const SeamThread&) = delete;

  plat::HANDLE Handle() const { return m_handle; }
  plat::DWORD Id() const { return m_id; }
  // True when the thread ended within the time-out.
  bool Join(plat::DWORD milliseconds = 10000) const {
    return plat::WaitForSingleObject(m_handle, milliseconds) == plat::WAIT_OBJECT_0;
  }

 private:
  static plat::DWORD Run(void* self) {
    static_cast<SeamThread*>(self)->m_body();
    return 0;
  }

  std::function<void()> m_body;
  plat::HANDLE m_handle = nullptr;
  plat::DWORD m_id = 0;
};

// How long the tests give another thread to reach a blocking call before they act on the
// assumption that it is blocked there. Waits for something that must happen use kLong.
constexpr plat::DWORD kSettle = 200;
constexpr plat::DWORD kLong = 5000;

}  // namespace seam
