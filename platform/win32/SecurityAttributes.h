// Security attributes for the objects the backend creates: the descriptor written in SDDL
// (none: the caller's default security), and never an inheritable handle.
#pragma once

#include "WinApi.h"

namespace win32 {

class SecurityAttributes {
 public:
  // sddl null: default security. Ok() is false when the SDDL text is not valid; the
  // Win32 error is then in GetLastError().
  explicit SecurityAttributes(const char* sddl);
  SecurityAttributes(const SecurityAttributes&) = delete;
  SecurityAttributes& operator=(const SecurityAttributes&) = delete;

  bool Ok() const { return m_ok; }
  SECURITY_ATTRIBUTES* Get() { return &m_attributes; }

 private:
  ScopedLocal m_descriptor;
  SECURITY_ATTRIBUTES m_attributes{};
  bool m_ok = true;
};

}  // namespace win32
