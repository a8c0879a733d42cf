// The one header of ours that includes <windows.h>, and the scoped handle types of the
// Win32 backend.
//
// Include the platform headers before this one: they declare plat:: constants with the
// names that <windows.h> turns into macros (ERROR_SUCCESS, INFINITE, TRUE, ...). After this
// header, code uses those macros unqualified; their values are the same.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <userenv.h>
#include <wtsapi32.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <secext.h>

// The module's owner template: it needs nothing, so the backend shares it (and only it).
#include "base/ScopedHandle.h"

namespace win32 {

// A kernel handle (event, timer, thread, process, token, ...); both null and
// INVALID_HANDLE_VALUE mean "none".
struct HandleTraits {
  using Type = HANDLE;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept { return value != nullptr && value != INVALID_HANDLE_VALUE; }
  static void Close(Type value) noexcept { ::CloseHandle(value); }
};
using ScopedHandle = zoro::ScopedHandle<HandleTraits>;

// A user or process token: a kernel handle like any other, named apart so that the code
// says which one it holds.
using ScopedToken = ScopedHandle;

// An open registry key; the predefined root keys are never closed.
struct KeyTraits {
  using Type = HKEY;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept { return value != nullptr && !IsPredefined(value); }
  static void Close(Type value) noexcept { ::RegCloseKey(value); }
  static bool IsPredefined(HKEY key) noexcept {
    const auto value = reinterpret_cast<ULONG_PTR>(key);
    return value >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) &&
           value <= reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_USER_LOCAL_SETTINGS);
  }
};
using ScopedKey = zoro::ScopedHandle<KeyTraits>;

// Memory that Win32 hands out with LocalAlloc (security descriptors from SDDL, SDDL text),
// seen as the type the call at hand takes.
struct LocalTraits {
  using Type = void*;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept { return value != nullptr; }
  static void Close(Type value) noexcept { ::LocalFree(value); }
};
class ScopedLocal : public zoro::ScopedHandle<LocalTraits> {
 public:
  template <typename T>
  T* As() const {
    return static_cast<T*>(Get());
  }
  template <typename T>
  T** PutAs() {
    return reinterpret_cast<T**>(Put());
  }
};

}  // namespace win32
