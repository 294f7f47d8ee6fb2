// Moving and forwarding: std::move, std::forward, std::exchange and
// std::swap without <utility>, which every unit would otherwise read.
// Always inlined: unoptimised, each is otherwise a call, where the
// standard ones are folded away by GCC (-ffold-simple-inlines) and clang.
#pragma once

#include "base/always_inline.h"
#include "base/type_traits.h"

namespace base {

template <class T>
[[nodiscard]] BASE_ALWAYS_INLINE constexpr remove_reference_t<T>&& move(T&& value) noexcept {
  return static_cast<remove_reference_t<T>&&>(value);
}

template <class T>
[[nodiscard]] BASE_ALWAYS_INLINE constexpr T&& forward(remove_reference_t<T>& value) noexcept {
  return static_cast<T&&>(value);
}
template <class T>
[[nodiscard]] BASE_ALWAYS_INLINE constexpr T&& forward(remove_reference_t<T>&& value) noexcept {
  return static_cast<T&&>(value);
}

template <class T, class U = T>
constexpr T exchange(T& object, U&& value) {
  T old = static_cast<T&&>(object);
  object = static_cast<U&&>(value);
  return old;
}

template <class T>
constexpr void swap(T& a, T& b) noexcept {
  T t = static_cast<T&&>(a);
  a = static_cast<T&&>(b);
  b = static_cast<T&&>(t);
}

}  // namespace base
