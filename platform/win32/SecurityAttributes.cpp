/*
 * Turns SDDL text into a security descriptor that m_descriptor holds and m_attributes points to,
 * so the attributes may be used only while the object lives.
 */
#include "SecurityAttributes.h"

namespace win32 {

SecurityAttributes::SecurityAttributes(const char* sddl) {
  m_attributes.nLength = sizeof(m_attributes);
  m_attributes.bInheritHandle = FALSE;
  m_attributes.lpSecurityDescriptor = nullptr;
  if (sddl == nullptr) return;
  m_ok = ::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, m_descriptor.PutAs<void>(),
                                                                nullptr) != FALSE;
  m_attributes.lpSecurityDescriptor = m_descriptor.As<void>();
}

}  // namespace win32
