// One profile-manager step run as the logged-on user: impersonates only when the thread does
// not already impersonate, and reverts only what it started, so an outer impersonation of
// the caller survives the step.
#pragma once

#include "runtime/UserImpersonation.h"

namespace zoro {

class CUserImpersonationStep {
 public:
  CUserImpersonationStep() {
    if (!m_impersonation.IsImpersonating()) m_bStarted = m_impersonation.Impersonate() != 0;
  }
  ~CUserImpersonationStep() {
    if (m_bStarted) m_impersonation.Revert();
  }
  CUserImpersonationStep(const CUserImpersonationStep&) = delete;
  CUserImpersonationStep& operator=(const CUserImpersonationStep&) = delete;

 private:
  CUserImpersonation m_impersonation;
  bool m_bStarted = false;
};

}  // namespace zoro
