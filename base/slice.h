// A borrowed run of values: what std::span<const T> is to the core, without
// the header (which costs every translation unit more than the whole class).
#pragma once

#include "base/always_inline.h"
#include "base/int_types.h"

namespace base {

template <class T>
class Slice {
 public:
  static constexpr size_t npos = SIZE_MAX;

  // Written out rather than defaulted: a value-initialised view (`Slice()`,
  // or a member of a record built by `{}`) then takes its two initialisers,
  // where a defaulted constructor has it cleared by a call to memset first.
  BASE_ALWAYS_INLINE constexpr Slice() {}  // NOLINT(modernize-use-equals-default)
  BASE_ALWAYS_INLINE constexpr Slice(const T* data, size_t size) : data_(data), size_(size) {}
  constexpr Slice(const T* first, const T* last)
      : data_(first), size_(static_cast<size_t>(last - first)) {}
  // From any contiguous container of T (Vec, TokenStream's array, ...).
  template <class C>
  requires requires(const C& c) {
    {c.data() + c.size()};
    static_cast<const T*>(c.data());
  }
  // NOLINTNEXTLINE(google-explicit-constructor): containers lend their contents.
  BASE_ALWAYS_INLINE constexpr Slice(const C& c) : data_(c.data()), size_(c.size()) {}

  [[nodiscard]] BASE_ALWAYS_INLINE constexpr const T* data() const { return data_; }
  [[nodiscard]] BASE_ALWAYS_INLINE constexpr size_t size() const { return size_; }
  [[nodiscard]] BASE_ALWAYS_INLINE constexpr bool empty() const { return size_ == 0; }
  [[nodiscard]] BASE_ALWAYS_INLINE constexpr const T* begin() const { return data_; }
  [[nodiscard]] BASE_ALWAYS_INLINE constexpr const T* end() const { return data_ + size_; }
  BASE_ALWAYS_INLINE constexpr const T& operator[](size_t i) const { return data_[i]; }
  [[nodiscard]] constexpr const T& front() const { return data_[0]; }
  [[nodiscard]] constexpr const T& back() const { return data_[size_ - 1]; }

  [[nodiscard]] constexpr Slice first(size_t n) const { return Slice(data_, n); }
  [[nodiscard]] constexpr Slice last(size_t n) const { return Slice(data_ + size_ - n, n); }
  [[nodiscard]] constexpr Slice subspan(size_t offset, size_t count = npos) const {
    return Slice(data_ + offset, count == npos ? size_ - offset : count);
  }

 private:
  const T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace base
