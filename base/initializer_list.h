// std::initializer_list, which the language itself needs for `{a, b}`
// arguments. Where the standard library's headers can be found (the tests,
// tools and benchmarks, which use them beside the core) its own is taken,
// so that both never meet; where they cannot (the crate's build of the
// core, which hides them: -nostdinc++, /X) the class is defined here, with
// the layout each compiler builds: a pointer and a length for GCC and
// clang, two pointers for cl.exe.
#pragma once

#include "base/compiler.h"
#include "base/int_types.h"

#if __has_include(<initializer_list>)
#include <initializer_list>
#else
namespace std {
template <class E>
class initializer_list {
 public:
  using value_type = E;
  using reference = const E&;
  using const_reference = const E&;
  using size_type = size_t;
  using iterator = const E*;
  using const_iterator = const E*;

  constexpr initializer_list() noexcept = default;
#if defined(_MSC_VER) && !defined(__clang__) || defined(BASE_AS_CL_EXE)
  [[nodiscard]] constexpr size_t size() const noexcept {
    return static_cast<size_t>(last_ - first_);
  }
  [[nodiscard]] constexpr const E* begin() const noexcept { return first_; }
  [[nodiscard]] constexpr const E* end() const noexcept { return last_; }

 private:
  constexpr initializer_list(const E* first, const E* last) noexcept : first_(first), last_(last) {}
  const E* first_ = nullptr;
  const E* last_ = nullptr;
#else
  [[nodiscard]] constexpr size_t size() const noexcept { return size_; }
  [[nodiscard]] constexpr const E* begin() const noexcept { return first_; }
  [[nodiscard]] constexpr const E* end() const noexcept { return first_ + size_; }

 private:
  constexpr initializer_list(const E* first, size_t size) noexcept : first_(first), size_(size) {}
  const E* first_ = nullptr;
  size_t size_ = 0;
#endif
};
}  // namespace std
#endif
