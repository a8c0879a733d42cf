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

#include <utility>

namespace win32 {

// Owns a kernel handle (event, timer, thread, process, token, ...); closes it at the end
// of its scope. Both null and INVALID_HANDLE_VALUE mean "none".
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : m_handle(handle) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept : m_handle(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE Get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
  // For the out parameter of a Win32 call; releases what was held.
  HANDLE* Put() {
    Reset();
    return &m_handle;
  }
  HANDLE Release() { return std::exchange(m_handle, nullptr); }
  void Reset(HANDLE handle = nullptr) {
    HANDLE old = std::exchange(m_handle, handle);
    if (old != nullptr && old != INVALID_HANDLE_VALUE) ::CloseHandle(old);
  }

 private:
  HANDLE m_handle = nullptr;
};

// A user or process token: a kernel handle like any other, named apart so that the code
// says which one it holds.
class ScopedToken : public ScopedHandle {
 public:
  using ScopedHandle::ScopedHandle;
};

// Owns an open registry key; the predefined root keys are never closed.
class ScopedKey {
 public:
  ScopedKey() = default;
  explicit ScopedKey(HKEY key) : m_key(key) {}
  ~ScopedKey() { Reset(); }
  ScopedKey(ScopedKey&& other) noexcept : m_key(other.Release()) {}
  ScopedKey& operator=(ScopedKey&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

  HKEY Get() const { return m_key; }
  explicit operator bool() const { return m_key != nullptr; }
  HKEY* Put() {
    Reset();
    return &m_key;
  }
  HKEY Release() { return std::exchange(m_key, nullptr); }
  void Reset(HKEY key = nullptr) {
    HKEY old = std::exchange(m_key, key);
    if (old != nullptr && !IsPredefined(old)) ::RegCloseKey(old);
  }

  static bool IsPredefined(HKEY key) {
    const auto value = reinterpret_cast<ULONG_PTR>(key);
    return value >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) &&
           value <= reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_USER_LOCAL_SETTINGS);
  }

 private:
  HKEY m_key = nullptr;
};

// Memory that Win32 hands out with LocalAlloc (security descriptors from SDDL, SDDL text).
class ScopedLocal {
 public:
  ScopedLocal() = default;
  ~ScopedLocal() {
    if (m_memory != nullptr) ::LocalFree(m_memory);
  }
  ScopedLocal(const ScopedLocal&) = delete;
  ScopedLocal& operator=(const ScopedLocal&) = delete;

  template <typename T>
  T* As() const {
    return static_cast<T*>(m_memory);
  }
  template <typename T>
  T** PutAs() {
    return reinterpret_cast<T**>(&m_memory);
  }

 private:
  void* m_memory = nullptr;
};

}  // namespace win32
