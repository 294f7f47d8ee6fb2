// std::initializer_list, which the language itself needs for `{a, b}`
// arguments. Units that use the standard library take its own (the build
// of the tests and tools defines SYNTAX_STANDARD_LIBRARY); the core as
// the crate compiles it defines the class here, with the layout each
// compiler builds: a pointer and a length for GCC and clang, two pointers
// for cl.exe.
#pragma once

#include "base/compiler.h"
#include "base/int_types.h"

#if defined(SYNTAX_STANDARD_LIBRARY)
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
#if defined(_MSC_VER) && !defined(__clang__) || defined(SYNTAX_AS_CL_EXE)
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
