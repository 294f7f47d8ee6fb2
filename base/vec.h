// The core's growable array.
//
// Out of memory, an array does without: an element that finds no room is
// not added (and append_uninitialized, emplace_back() and the callers of
// both say so with nullptr), and the failure is recorded for the
// invocation (base/failure.h).
//
// The derive is compiled from source on every clean build of a user's crate,
// mostly without optimisation, and there std::vector costs: each element type
// instantiates dozens of small functions (allocator traits, relocation
// helpers, iterator wrappers) that the compiler must generate code for. This
// array does the same job with a handful of functions per element type,
// which cuts the core's compile time by about a third. It offers the subset
// of std::vector's interface the core uses, under the same names.
#pragma once

#include "base/always_inline.h"
#include "base/c_library.h"
#include "base/failure.h"
#include "base/initializer_list.h"
#include "base/int_types.h"
#include "base/move.h"
#include "base/place.h"
#include "base/type_traits.h"

namespace base {

// True for a type whose objects may be moved to another address by copying
// their bytes, the old bytes then forgotten without running the destructor:
// no member points into the object itself. Growth then copies the whole
// array with memcpy instead of moving and destroying one element at a time,
// which unoptimised builds pay for in two calls per element.
template <class T>
inline constexpr bool kRelocatable = is_trivially_copyable_v<T>;
template <class T>
class Vec;
template <class T>
inline constexpr bool kRelocatable<Vec<T>> = true;
class String;
template <>
inline constexpr bool kRelocatable<String> = true;

template <class T>
class Vec {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  // Written out rather than defaulted: a value-initialised array (a
  // member of a record built by `{}`) then takes its three initialisers,
  // where a defaulted constructor has it cleared by a call to memset first.
  BASE_ALWAYS_INLINE Vec() {}  // NOLINT(modernize-use-equals-default)
  explicit Vec(size_t count) {
    reserve(count);
    while (size_ < count && size_ < capacity_) new (Place{data_ + size_++}) T();
  }
  Vec(std::initializer_list<T> init) {
    reserve(init.size());
    for (const T& value : init) push_back(value);
  }
  template <class It>
  Vec(It first, It last) {
    for (; first != last; ++first) push_back(*first);
  }
  Vec(const Vec& other) {
    if constexpr (is_trivially_copyable_v<T>) {
      if (other.size_ != 0 && grow(other.size_)) {
        BASE_C_MEMCPY(data_, other.data_, other.size_ * sizeof(T));
        size_ = other.size_;
      }
    } else {
      append(other.begin(), other.end());
    }
  }
  Vec(Vec&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
  }
  Vec& operator=(const Vec& other) {
    if (this != &other) {
      Vec copy(other);
      swap(copy);
    }
    return *this;
  }
  // Takes `other`'s array before destroying this one's, which may hold it.
  // Spelled out, like swap below: unoptimised builds call std::move and
  // std::swap.
  Vec& operator=(Vec&& other) noexcept {
    if (this == &other) return *this;
    T* const data = other.data_;
    const size_t size = other.size_;
    const size_t capacity = other.capacity_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
    if (data_ != nullptr) {
      clear();
      deallocate(data_);
    }
    data_ = data;
    size_ = size;
    capacity_ = capacity;
    return *this;
  }
  // Many arrays never get an element; for them, not even a call.
  ~Vec() {
    if (data_ != nullptr) {
      clear();
      deallocate(data_);
    }
  }

  void swap(Vec& other) noexcept {
    T* const data = data_;
    const size_t size = size_;
    const size_t capacity = capacity_;
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = data;
    other.size_ = size;
    other.capacity_ = capacity;
  }

  [[nodiscard]] BASE_ALWAYS_INLINE size_t size() const { return size_; }
  [[nodiscard]] size_t capacity() const { return capacity_; }
  [[nodiscard]] BASE_ALWAYS_INLINE bool empty() const { return size_ == 0; }

  // The accessors every loop calls are inlined even without optimisation.
  BASE_ALWAYS_INLINE T* data() { return data_; }
  BASE_ALWAYS_INLINE const T* data() const { return data_; }
  BASE_ALWAYS_INLINE T* begin() { return data_; }
  BASE_ALWAYS_INLINE T* end() { return data_ + size_; }
  BASE_ALWAYS_INLINE const T* begin() const { return data_; }
  BASE_ALWAYS_INLINE const T* end() const { return data_ + size_; }

  BASE_ALWAYS_INLINE T& operator[](size_t i) { return data_[i]; }
  BASE_ALWAYS_INLINE const T& operator[](size_t i) const { return data_[i]; }
  // Checked access, for callers that index with outside numbers (tests).
  T& at(size_t i) { return data_[checked(i)]; }
  const T& at(size_t i) const { return data_[checked(i)]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  BASE_ALWAYS_INLINE T& back() { return data_[size_ - 1]; }
  BASE_ALWAYS_INLINE const T& back() const { return data_[size_ - 1]; }

  void reserve(size_t n) {
    if (n > capacity_) grow(n);
  }
  void clear() {
    if constexpr (requires { T::destroy_array(data_, size_); }) {
      T::destroy_array(data_, size_);
    } else if constexpr (!is_trivially_destructible_v<T>) {
      for (size_t i = 0; i < size_; ++i) data_[i].~T();
    }
    size_ = 0;
  }
  void pop_back() { data_[--size_].~T(); }

  // `value` may live in this array: it is copied before the array moves.
  BASE_ALWAYS_INLINE void push_back(const T& value) {
    if constexpr (is_trivially_copyable_v<T>) {
      // Bytes and indices are appended one at a time in the hottest loops.
      if (size_ != capacity_) {
        data_[size_++] = value;
        return;
      }
      const T copy = value;
      if (grow(capacity_ == 0 ? 16 : capacity_ * 2)) data_[size_++] = copy;
    } else {
      emplace_back(T(value));
    }
  }
  BASE_ALWAYS_INLINE void push_back(T&& value) {
    if constexpr (is_trivially_copyable_v<T>) {
      push_back(static_cast<const T&>(value));
    } else {
      emplace_back(base::move(value));
    }
  }
  // A new element from no arguments: room first (nothing to keep from the
  // old array), then built in place by brace-initialisation. For the
  // records the core keeps in arrays, aggregates whose members all have
  // initialisers, that sets each member once, where `T()` first clears the
  // whole record with a call to memset.
  // Out of memory, nullptr.
  [[nodiscard]] T* emplace_back() {
    if (size_ == capacity_ && !grow(capacity_ == 0 ? 4 : capacity_ * 2)) return nullptr;
    return new (Place{data_ + size_++}) T{};
  }
  template <class... Args>
  void emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      T value(base::forward<Args>(args)...);
      if (grow(capacity_ == 0 ? 4 : capacity_ * 2)) {
        new (Place{data_ + size_++}) T(base::move(value));
      }
      return;
    }
    new (Place{data_ + size_++}) T(base::forward<Args>(args)...);
  }

  // Inserts before `pos` by moving the tail up one place.
  T* insert(T* pos, T value) {
    const size_t at = static_cast<size_t>(pos - data_);
    const size_t before = size_;
    push_back(base::move(value));
    if (size_ == before) return data_ + at;  // out of memory
    for (size_t i = size_ - 1; i > at; --i) base::swap(data_[i], data_[i - 1]);
    return data_ + at;
  }

  // Appends [first, last), which must not point into this array.
  template <class It>
  void append(It first, It last) {
    const auto count = static_cast<size_t>(last - first);
    T* to = append_uninitialized(count);
    if (to == nullptr) return;
    if constexpr (kBytesFrom<It>) {
      if (count != 0) BASE_C_MEMCPY(to, first, count);
    } else {
      // Each copy is counted in once built, so one that throws leaves the
      // array whole.
      size_ -= count;
      for (; first != last; ++first) {
        new (Place{to++}) T(*first);
        ++size_;
      }
    }
  }

  // Makes room for `count` more elements at the end and counts them in;
  // the caller constructs every one of them before the array is used again.
  // Growth doubles, so a run of appends to one stream stays linear. Out of
  // memory, nothing is counted in and the result is nullptr.
  // Inline, growth apart: every token the core builds or copies in comes
  // through here, and unoptimised a call costs more than the test.
  BASE_ALWAYS_INLINE T* append_uninitialized(size_t count) {
    const size_t needed = size_ + count;
    if (needed > capacity_ && !grow_for(needed)) return nullptr;
    T* to = data_ + size_;
    size_ = needed;
    return to;
  }

 private:
  // Out of range, an internal error, and the first element's place
  // (an array that is empty has none: callers of at() know it is not).
  [[nodiscard]] size_t checked(size_t i) const {
    if (i >= size_) {
      record_internal_error("an array index out of range");
      return 0;
    }
    return i;
  }

  // Bytes appended from a run of chars or bytes: copied as one block.
  template <class It>
  static constexpr bool kBytesFrom = is_pointer_v<It>&& is_integral_v<T> && sizeof(T) == 1 &&
                                     is_integral_v<remove_cv_t<remove_pointer_t<It>>> &&
                                     sizeof(remove_pointer_t<It>) == 1;

  bool grow_for(size_t needed) {
    // Sixteen at least from empty: most streams gain more than eight tokens,
    // and each growth is an allocation, a copy and a free.
    const size_t n = needed > capacity_ * 2 ? needed : capacity_ * 2;
    return grow(n < 16 ? 16 : n);
  }

  // False when out of memory; the array is then as it was.
  bool grow(size_t n) {
    T* fresh = static_cast<T*>(allocate_array(n, sizeof(T)));
    if (fresh == nullptr) return false;
    if constexpr (kRelocatable<T>) {
      if (size_ != 0)
        BASE_C_MEMCPY(static_cast<void*>(fresh), static_cast<const void*>(data_),
                      size_ * sizeof(T));
    } else {
      for (size_t i = 0; i < size_; ++i) {
        new (Place{fresh + i}) T(base::move(data_[i]));
        data_[i].~T();
      }
    }
    if (data_ != nullptr) deallocate(data_);
    data_ = fresh;
    capacity_ = n;
    return true;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

template <class T>
bool operator==(const Vec<T>& a, const Vec<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

}  // namespace base
