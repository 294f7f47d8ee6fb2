// The few type traits the core asks, without <type_traits>: the
// compiler's own builtins where the standard library uses them too, and
// plain specialisations for the rest.
#pragma once

#include "base/compiler.h"

namespace base {

// The fallback for a type that is no reference, which comes out unchanged; the two specialisations
// below are the better match for `T&` and `T&&`.
template <class T>
struct remove_reference {
  using type = T;
};
template <class T>
struct remove_reference<T&> {
  using type = T;
};
template <class T>
struct remove_reference<T&&> {
  using type = T;
};
template <class T>
using remove_reference_t = typename remove_reference<T>::type;

// Strips only the outermost qualifiers: `const char*` stays as it is, because its const belongs to
// the chars and not to the pointer.
template <class T>
struct remove_cv {
  using type = T;
};
template <class T>
struct remove_cv<const T> {
  using type = T;
};
template <class T>
struct remove_cv<volatile T> {
  using type = T;
};
// Needed beside the two above: a `const volatile` type would match both equally well, and the
// choice would be ambiguous.
template <class T>
struct remove_cv<const volatile T> {
  using type = T;
};
template <class T>
using remove_cv_t = typename remove_cv<T>::type;

template <class T>
struct remove_pointer {
  using type = T;
};
// Takes off one level and keeps the pointee's qualifiers: `const char*` gives `const char`, so
// kBytesFrom in vec.h passes the result through remove_cv_t.
template <class T>
struct remove_pointer<T*> {
  using type = T;
};
template <class T>
struct remove_pointer<T* const> {
  using type = T;
};
template <class T>
using remove_pointer_t = typename remove_pointer<T>::type;

template <class T>
inline constexpr bool is_pointer_v = false;
template <class T>
inline constexpr bool is_pointer_v<T*> = true;
// A const pointer is a type of its own, which `T*` does not match.
template <class T>
inline constexpr bool is_pointer_v<T* const> = true;

namespace traits_detail {
// False for whatever has no specialisation below, enums and qualified types included.
template <class T>
inline constexpr bool kIntegral = false;
template <>
inline constexpr bool kIntegral<bool> = true;
template <>
inline constexpr bool kIntegral<char> = true;
template <>
inline constexpr bool kIntegral<signed char> = true;
template <>
inline constexpr bool kIntegral<unsigned char> = true;
template <>
inline constexpr bool kIntegral<char8_t> = true;
template <>
inline constexpr bool kIntegral<char16_t> = true;
template <>
inline constexpr bool kIntegral<char32_t> = true;
template <>
inline constexpr bool kIntegral<wchar_t> = true;
template <>
inline constexpr bool kIntegral<short> = true;
template <>
inline constexpr bool kIntegral<unsigned short> = true;
template <>
inline constexpr bool kIntegral<int> = true;
template <>
inline constexpr bool kIntegral<unsigned> = true;
template <>
inline constexpr bool kIntegral<long> = true;
template <>
inline constexpr bool kIntegral<unsigned long> = true;
template <>
inline constexpr bool kIntegral<long long> = true;
template <>
inline constexpr bool kIntegral<unsigned long long> = true;
}  // namespace traits_detail

// The table lists unqualified types only, so `const char` is looked up as `char`. References are
// not stripped: `int&` gives false.
template <class T>
inline constexpr bool is_integral_v = traits_detail::kIntegral<remove_cv_t<T>>;

template <class T>
inline constexpr bool is_trivially_copyable_v = __is_trivially_copyable(T);

// GCC before 14 has only the older spelling; clang and cl.exe have both.
#if BASE_GNU_EXTENSIONS && !defined(__clang__)
template <class T>
inline constexpr bool is_trivially_destructible_v = __has_trivial_destructor(T);
#else
// Where this is true, Vec::clear() has no destructor loop to run.
template <class T>
inline constexpr bool is_trivially_destructible_v = __is_trivially_destructible(T);
#endif

}  // namespace base
