// The module's one owner for whatever the system or the suite hands out and must be given
// back: kernel handles, registry keys, libraries, registered waits and returned lists. A
// ScopedHandle<Traits> holds one value, gives it back once at the end of its scope (or at an
// explicit Reset where the order of effects matters) and can be moved but not copied. The
// traits of the module's kinds are in runtime/Owners.h; the template itself needs nothing,
// so that the Win32 backend's owners are the same template.
//
// A traits type says what the value is, which value means "none", and how it is given back:
//   struct Traits {
//     using Type = ...;
//     static constexpr Type Invalid() noexcept;  // so that a static owner needs no initialiser
//     static bool IsValid(Type value) noexcept;
//     static void Close(Type value) noexcept;
//   };
#pragma once

#include <atomic>
#include <utility>

namespace zoro {

template <typename Traits>
class ScopedHandle {
 public:
  using Type = typename Traits::Type;

  ScopedHandle() noexcept = default;
  explicit ScopedHandle(Type value) noexcept : m_value(value) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept : m_value(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  Type Get() const noexcept { return m_value; }
  explicit operator bool() const noexcept { return Traits::IsValid(m_value); }
  // For the out parameter of a call that hands a value out; gives back what was held first.
  Type* Put() noexcept {
    Reset();
    return &m_value;
  }
  // Hands the value to the caller, who then gives it back.
  [[nodiscard]] Type Release() noexcept { return std::exchange(m_value, Traits::Invalid()); }
  // For an owner that another thread may read or take at the same time (a shut-down cut
  // short and then repeated, a callback that withdraws itself): whichever comes first takes
  // the value, and the other finds none. Readers of such an owner use GetShared.
  [[nodiscard]] Type ReleaseShared() noexcept { return std::atomic_ref<Type>(m_value).exchange(Traits::Invalid()); }
  Type GetShared() const noexcept { return std::atomic_ref<Type>(m_value).load(); }
  void ResetShared(Type value = Traits::Invalid()) noexcept {
    if (Type old = std::atomic_ref<Type>(m_value).exchange(value); Traits::IsValid(old)) Traits::Close(old);
  }
  // Takes over what `from` holds only while this owner holds none (a value that several
  // threads may make at once and one keeps); true when it did.
  bool SetSharedIfNone(ScopedHandle& from) noexcept {
    Type expected = Traits::Invalid();
    if (!std::atomic_ref<Type>(m_value).compare_exchange_strong(expected, from.m_value)) return false;
    from.m_value = Traits::Invalid();
    return true;
  }
  void Reset(Type value = Traits::Invalid()) noexcept {
    Type old = std::exchange(m_value, value);
    if (Traits::IsValid(old)) Traits::Close(old);
  }

 private:
  // mutable only so that GetShared can load it through an atomic reference.
  mutable Type m_value = Traits::Invalid();
};

}  // namespace zoro
