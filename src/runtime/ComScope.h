// COM for the thread that makes the scope: CoInitializeEx when made, CoUninitialize when it
// ends, and only when the initialisation succeeded (S_OK, or S_FALSE for a thread that had
// it already: every successful call is paired).
#pragma once

#include "platform/Kernel.h"

namespace zoro {

class CComScope {
 public:
  explicit CComScope(plat::DWORD coInit) : m_result(plat::CoInitializeEx(nullptr, coInit)) {}
  ~CComScope() {
    if (Initialised()) plat::CoUninitialize();
  }
  CComScope(const CComScope&) = delete;
  CComScope& operator=(const CComScope&) = delete;

  bool Initialised() const { return m_result >= 0; }
  plat::HRESULT Result() const { return m_result; }

 private:
  plat::HRESULT m_result;
};

}  // namespace zoro
