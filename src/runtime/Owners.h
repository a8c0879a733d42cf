// The owners of what the module is handed: ScopedHandle with the traits of each kind.
#pragma once

#include <cstdlib>

#include "base/ScopedHandle.h"
#include "platform/Certificates.h"
#include "platform/Kernel.h"
#include "platform/NativeWlan.h"
#include "platform/Registry.h"
#include "platform/Sessions.h"

namespace zoro {

// A kernel handle (event, timer, thread, process, token); null and INVALID_HANDLE_VALUE both
// mean none.
struct HandleTraits {
  using Type = plat::HANDLE;
  static constexpr Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept { return value != nullptr && value != plat::INVALID_HANDLE_VALUE; }
  static void Close(Type value) noexcept { plat::CloseHandle(value); }
};

// A registry key the module opened; the predefined root keys are never closed.
struct KeyTraits {
  using Type = plat::HKEY;
  static constexpr Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept {
    return value != nullptr && value != plat::HKEY_CLASSES_ROOT && value != plat::HKEY_CURRENT_USER &&
           value != plat::HKEY_LOCAL_MACHINE && value != plat::HKEY_USERS;
  }
  static void Close(Type value) noexcept { plat::RegCloseKey(value); }
};

// A library the module loaded.
struct LibraryTraits {
  using Type = plat::HMODULE;
  static constexpr Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept { return value != nullptr; }
  static void Close(Type value) noexcept { plat::FreeLibrary(value); }
};

// A wait registered on the thread pool; giving it back waits for a callback under way.
struct RegisteredWaitTraits {
  using Type = plat::HANDLE;
  static constexpr Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept { return value != nullptr; }
  static void Close(Type value) noexcept { plat::UnregisterWaitEx(value, plat::INVALID_HANDLE_VALUE); }
};

// A native WLAN API client handle.
struct WlanClientTraits {
  using Type = plat::HANDLE;
  static constexpr Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept { return value != nullptr; }
  static void Close(Type value) noexcept { plat::WlanCloseHandle(value, nullptr); }
};

// A certificate store, closed without forcing the contexts still open in it.
struct CertStoreTraits {
  using Type = plat::HCERTSTORE;
  static constexpr Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept { return value != nullptr; }
  static void Close(Type value) noexcept { plat::CertCloseStore(value, 0); }
};

// A certificate context a find or an enumeration handed out.
struct CertContextTraits {
  using Type = plat::PCCERT_CONTEXT;
  static constexpr Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept { return value != nullptr; }
  static void Close(Type value) noexcept { plat::CertFreeCertificateContext(value); }
};

// Memory of a list the owner of T hands out, given back through Free.
template <typename T, auto Free>
struct ListTraits {
  using Type = T*;
  static constexpr Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type value) noexcept { return value != nullptr; }
  static void Close(Type value) noexcept { Free(value); }
};

inline void FreeWtsMemory(void* memory) noexcept { plat::WTSFreeMemory(memory); }
inline void FreeWlanMemory(void* memory) noexcept { plat::WlanFreeMemory(memory); }
inline void FreeMallocMemory(void* memory) noexcept { std::free(memory); }

// Terminal Services lists (sessions, processes): WTSFreeMemory.
template <typename T>
using WtsMemoryTraits = ListTraits<T, FreeWtsMemory>;
// Native WLAN API lists and query results: WlanFreeMemory.
template <typename T>
using WlanMemoryTraits = ListTraits<T, FreeWlanMemory>;
// A buffer of the module's own from std::malloc: std::free.
using MallocMemoryTraits = ListTraits<void, FreeMallocMemory>;

using CScopedHandle = ScopedHandle<HandleTraits>;
using CScopedKey = ScopedHandle<KeyTraits>;
using CScopedLibrary = ScopedHandle<LibraryTraits>;
using CScopedWait = ScopedHandle<RegisteredWaitTraits>;
using CScopedWlanClient = ScopedHandle<WlanClientTraits>;
using CScopedCertStore = ScopedHandle<CertStoreTraits>;
using CScopedCertContext = ScopedHandle<CertContextTraits>;
template <typename T>
using CScopedWtsMemory = ScopedHandle<WtsMemoryTraits<T>>;
template <typename T>
using CScopedWlanMemory = ScopedHandle<WlanMemoryTraits<T>>;
using CScopedMallocMemory = ScopedHandle<MallocMemoryTraits>;

}  // namespace zoro
