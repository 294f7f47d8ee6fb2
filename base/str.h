// The core's text types: `Str`, a borrowed run of chars, and `String`, an
// owned one.
//
// The core is compiled from source on every clean build of a user's crate,
// mostly without optimisation. There <string> and <string_view> cost twice:
// reading them is a large part of every translation unit, and since the
// standard string is constexpr in C++20 the library no longer keeps its
// members out of line, so each unit generates code for the dozens it touches.
// These two classes keep their work out of line in str.cpp and offer the
// subset of the standard interface the core uses, under the same names.
#pragma once

#include "base/always_inline.h"
#include "base/compiler.h"
#include "base/failure.h"
#include "base/int_types.h"
#include "base/place.h"

// GCC, clang and MSVC have constexpr strlen and memcmp builtins, which keep
// literals' lengths compile-time and equality a single call even
// unoptimised. Other compilers get plain loops (as does a build with
// -DBASE_STR_BUILTINS=0, which checks them).
#ifndef BASE_STR_BUILTINS
#if BASE_GNU_EXTENSIONS && defined(__has_builtin)
#if __has_builtin(__builtin_strlen) && __has_builtin(__builtin_memcmp)
#define BASE_STR_BUILTINS 1
#endif
#elif defined(_MSC_VER)
#define BASE_STR_BUILTINS 1
#endif
#endif
#ifndef BASE_STR_BUILTINS
#define BASE_STR_BUILTINS 0
#endif

namespace base {

class String;

namespace str_detail {
template <class A, class B>
inline constexpr bool kSame = false;
template <class A>
inline constexpr bool kSame<A, A> = true;

// A text type from outside the core (std::string, std::string_view, ...).
template <class S>
concept ForeignText = !kSame<S, String> && requires(const S& s) {
  {s.data() + s.size()};
  static_cast<const char*>(s.data());
};

// A standard string or view: what the conversions out of the core produce.
template <class S>
concept StandardText = requires {
  typename S::traits_type;
  S(static_cast<const char*>(nullptr), 0);
};
}  // namespace str_detail

class Str {
 public:
  static constexpr size_t npos = SIZE_MAX;

  constexpr Str() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): literals are text.
#if BASE_STR_BUILTINS
  BASE_ALWAYS_INLINE constexpr Str(const char* text) : data_(text), size_(__builtin_strlen(text)) {}
#else
  constexpr Str(const char* text) : data_(text), size_(0) {
    while (text[size_] != '\0') ++size_;
  }
#endif
  BASE_ALWAYS_INLINE constexpr Str(const char* data, size_t size) : data_(data), size_(size) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Str(const String& s);
  template <str_detail::ForeignText S>
  // NOLINTNEXTLINE(google-explicit-constructor): tools and tests hand in standard strings.
  Str(const S& s) : data_(s.data()), size_(s.size()) {}

  // Into a standard string or view, for tools and tests.
  template <str_detail::StandardText S>
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator S() const {
    return S(data_, size_);
  }

  [[nodiscard]] BASE_ALWAYS_INLINE constexpr const char* data() const { return data_; }
  [[nodiscard]] BASE_ALWAYS_INLINE constexpr size_t size() const { return size_; }
  [[nodiscard]] BASE_ALWAYS_INLINE constexpr bool empty() const { return size_ == 0; }
  [[nodiscard]] BASE_ALWAYS_INLINE constexpr const char* begin() const { return data_; }
  [[nodiscard]] BASE_ALWAYS_INLINE constexpr const char* end() const { return data_ + size_; }
  BASE_ALWAYS_INLINE constexpr char operator[](size_t i) const { return data_[i]; }
  [[nodiscard]] char front() const { return data_[0]; }
  [[nodiscard]] char back() const { return data_[size_ - 1]; }

  // As the standard view, but out-of-range positions clamp instead of throwing.
  [[nodiscard]] Str substr(size_t pos, size_t count = npos) const;
  [[nodiscard]] size_t find(char c, size_t pos = 0) const;
  [[nodiscard]] size_t find(Str needle, size_t pos = 0) const;
  [[nodiscard]] bool starts_with(Str prefix) const;
  [[nodiscard]] bool starts_with(char c) const { return size_ != 0 && data_[0] == c; }
  [[nodiscard]] bool ends_with(Str suffix) const;
  [[nodiscard]] bool ends_with(char c) const { return size_ != 0 && data_[size_ - 1] == c; }
  void remove_prefix(size_t n) {
    data_ += n;
    size_ -= n;
  }

  // Negative, zero or positive, by bytes.
  [[nodiscard]] int compare(Str other) const;

 private:
  const char* data_ = "";
  size_t size_ = 0;
};

// Owned text, always followed by a NUL. Short text (up to 15 chars, most
// identifiers) lives inside the object, so copying tokens seldom allocates.
// Text that is fixed for the life of the program (a template's tokens) can
// be borrowed instead: copies of such a string copy a pointer.
//
// Nothing points into the object itself, so a String may be relocated by
// copying its bytes (kRelocatable in vec.h), and copies and moves are a few
// stores that stay inline.
class String {
 public:
  static constexpr size_t npos = Str::npos;

  // One store at run time; also constant-initialisable, for the tokens
  // built at compile time (the blank token, src/attr.cpp's paths), where constant
  // evaluation wants every byte set. (Clearing all of them at run time made
  // every default token dearer, unoptimised.)
  BASE_ALWAYS_INLINE constexpr String() {
    if (__builtin_is_constant_evaluated()) {
      for (size_t k = 0; k <= kSmall; ++k) small_[k] = 0;
    } else {
      small_[0] = 0;
    }
  }
  // NOLINTNEXTLINE(google-explicit-constructor): text converts to owned text.
  String(Str text);
  // NOLINTNEXTLINE(google-explicit-constructor)
  String(const char* text) : String(Str(text)) {}
  String(const char* data, size_t size) : String(Str(data, size)) {}
  template <str_detail::ForeignText S>
  // NOLINTNEXTLINE(google-explicit-constructor)
  String(const S& s) : String(Str(s.data(), s.size())) {}
  String(size_t count, char c);
  String(const String& other) : ptr_(other.ptr_), size_(other.size_) {
    BASE_MEMCPY(small_, other.small_, sizeof small_);
    // owns_heap(), spelled out: unoptimised builds would call it.
    if (ptr_ != nullptr && capacity_ != 0) detach();
  }
  String(String&& other) noexcept : ptr_(other.ptr_), size_(other.size_) {
    BASE_MEMCPY(small_, other.small_, sizeof small_);
    other.ptr_ = nullptr;
    other.size_ = 0;
    other.small_[0] = 0;
  }
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  // constexpr for the same tokens, which own nothing to free.
  constexpr ~String() {
    if (ptr_ != nullptr && capacity_ != 0) deallocate(ptr_);
  }

  // A string that points at `text` instead of holding a copy: `text` must be
  // followed by a NUL and stay unchanged for as long as this string or any
  // copy of it lives. Changing the string gives it a copy of its own first.
  static String borrow(Str text);
  // What borrow() returns, made in place of a default string (which holds
  // nothing to free) and inline: `size` must not be 0.
  BASE_ALWAYS_INLINE constexpr void borrow_in_place(const char* text, size_t size) {
    ptr_ = const_cast<char*>(text);  // never written: capacity_ 0 says so
    size_ = size;
    capacity_ = 0;
  }

  // Into a standard string or view, for tools and tests.
  template <str_detail::StandardText S>
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator S() const {
    return S(data(), size_);
  }

  [[nodiscard]] const char* data() const { return ptr_ != nullptr ? ptr_ : small_; }
  // data() and size() inline even unoptimised, for the loops that read the
  // text of every token; the plain accessors stay calls, which keeps the
  // rest of the core's code small.
  [[nodiscard]] BASE_ALWAYS_INLINE const char* data_inline() const {
    return ptr_ != nullptr ? ptr_ : small_;
  }
  [[nodiscard]] BASE_ALWAYS_INLINE size_t size_inline() const { return size_; }
  [[nodiscard]] const char* c_str() const { return data(); }
  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] size_t length() const { return size_; }
  [[nodiscard]] BASE_ALWAYS_INLINE bool empty() const { return size_ == 0; }
  // The room for chars (NUL excluded) before the text must move; 0 for
  // borrowed text, which is never written in place.
  [[nodiscard]] size_t capacity() const { return ptr_ == nullptr ? kSmall : capacity_; }
  [[nodiscard]] const char* begin() const { return data(); }
  [[nodiscard]] const char* end() const { return data() + size_; }
  char* begin() { return writable(); }
  char* end() {
    char* const text = writable();  // first: out of memory, it empties the string
    return text + size_;
  }
  char operator[](size_t i) const { return data()[i]; }
  // Writable text: out of memory, borrowed text cannot become this
  // string's own, and an index past what is left lands in the NUL.
  char& operator[](size_t i) {
    char* const text = writable();
    return text[i <= size_ ? i : size_];
  }
  [[nodiscard]] char front() const { return data()[0]; }
  [[nodiscard]] char back() const { return data()[size_ - 1]; }
  char& back() { return (*this)[size_ - 1]; }

  // Room for `n` chars, in text of this string's own.
  void reserve(size_t n);
  void clear();
  // Inline for the character-at-a-time loops of optimised builds; growing
  // stays out of line.
  void push_back(char c) {
    if (size_ >= capacity()) {
      reserve(size_ < kSmall ? kSmall : 2 * size_);
      if (size_ >= capacity()) return;  // out of memory: no room for `c` and a NUL after it
    }
    char* text = ptr_ != nullptr ? ptr_ : small_;
    text[size_++] = c;
    text[size_] = 0;
  }
  void pop_back() {
    char* const text = writable();
    if (size_ != 0) text[--size_] = 0;
  }
  String& append(Str text);
  String& append(const char* data, size_t size) { return append(Str(data, size)); }
  String& append(size_t count, char c);
  String& operator+=(Str text) { return append(text); }
  String& operator+=(const char* text) { return append(Str(text)); }
  String& operator+=(const String& text) { return append(Str(text)); }
  String& operator+=(char c) {
    push_back(c);
    return *this;
  }
  // Inserts before position `pos` (at most size()).
  String& insert(size_t pos, Str text);
  void resize(size_t n, char c = 0);
  void swap(String& other) noexcept;

  // True when destroying this string frees memory. Arrays of tokens skip
  // the destructor of every other string.
  [[nodiscard]] BASE_ALWAYS_INLINE bool owns_heap() const {
    return ptr_ != nullptr && capacity_ != 0;
  }

  // After this string's bytes were copied from another String (or relocated
  // there), makes it independent: heap text it shares gets a copy of its own.
  // Array copies use this to copy tokens as one block.
  BASE_ALWAYS_INLINE void detach_copy() {
    if (ptr_ != nullptr && capacity_ != 0) detach();
  }

  // The string member `field` of each of the `count` objects from `first`:
  // destroy_each ends their lifetimes; detach_each makes strings whose bytes
  // were copied from others independent (detach_copy). Arrays of tokens go
  // through these. Most tokens hold no heap text, and unoptimised, a test
  // written straight on the pointer is a load and a compare, where calling
  // owns_heap() or detach_copy() costs some twenty instructions a token.
  //
  // destroy_each takes four strings a step: unoptimised, the loop's own
  // compare, increment and jumps cost more than the test on a string.
  template <auto field, class T>
  static void destroy_each(T* first, size_t count) {
    T* const end = first + count;
    for (T* const last4 = first + (count & ~size_t{3}); first != last4; first += 4) {
      if ((first[0].*field).ptr_ != nullptr && (first[0].*field).capacity_ != 0) {
        deallocate((first[0].*field).ptr_);
      }
      if ((first[1].*field).ptr_ != nullptr && (first[1].*field).capacity_ != 0) {
        deallocate((first[1].*field).ptr_);
      }
      if ((first[2].*field).ptr_ != nullptr && (first[2].*field).capacity_ != 0) {
        deallocate((first[2].*field).ptr_);
      }
      if ((first[3].*field).ptr_ != nullptr && (first[3].*field).capacity_ != 0) {
        deallocate((first[3].*field).ptr_);
      }
    }
    for (; first != end; ++first) {
      if ((first->*field).ptr_ != nullptr && (first->*field).capacity_ != 0) {
        deallocate((first->*field).ptr_);
      }
    }
  }
  template <auto field, class T>
  static void detach_each(T* first, size_t count) {
    // A copy that runs out of memory comes out empty (detach), never
    // sharing, and so never freeing, the original's text.
    for (T* const end = first + count; first != end; ++first) {
      if ((first->*field).ptr_ == nullptr) continue;
      if ((first->*field).capacity_ != 0) (first->*field).detach();
    }
  }

  [[nodiscard]] String substr(size_t pos, size_t count = npos) const;
  [[nodiscard]] size_t find(char c, size_t pos = 0) const { return Str(*this).find(c, pos); }
  [[nodiscard]] size_t find(Str needle, size_t pos = 0) const {
    return Str(*this).find(needle, pos);
  }
  [[nodiscard]] bool starts_with(Str prefix) const { return Str(*this).starts_with(prefix); }
  [[nodiscard]] bool starts_with(char c) const { return size_ != 0 && data()[0] == c; }
  [[nodiscard]] bool ends_with(Str suffix) const { return Str(*this).ends_with(suffix); }
  [[nodiscard]] bool ends_with(char c) const { return size_ != 0 && data()[size_ - 1] == c; }
  [[nodiscard]] int compare(Str other) const { return Str(*this).compare(other); }
  // The same as `*this == text`, on the members: for the few equality
  // tests that every token passes, where the conversion to Str is a call.
  [[nodiscard]] BASE_ALWAYS_INLINE bool equals(Str text) const {
    if (size_ != text.size()) return false;
    const char* const own = ptr_ != nullptr ? ptr_ : small_;
#if BASE_STR_BUILTINS
    return size_ == 0 || __builtin_memcmp(own, text.data(), size_) == 0;
#else
    for (size_t i = 0; i < size_; ++i) {
      if (own[i] != text[i]) return false;
    }
    return true;
#endif
  }

 private:
  friend class Str;
  static constexpr size_t kSmall = 15;

  // The text, made this string's own first when borrowed.
  char* writable() {
    if (ptr_ == nullptr) return small_;
    if (capacity_ == 0) reserve(size_);
    return ptr_ != nullptr ? ptr_ : small_;
  }
  // Replaces the heap text `ptr_` points at (another string's) with a
  // copy; out of memory, with nothing.
  void detach();
  // Makes this an empty string, freeing nothing: for text that is not its own.
  void forget() {
    ptr_ = nullptr;
    size_ = 0;
    small_[0] = 0;
  }

  // nullptr: the text is in small_. Otherwise heap text, owned when
  // capacity_ is not 0 and borrowed when it is.
  char* ptr_ = nullptr;
  size_t size_ = 0;
  union {
    size_t capacity_;  // heap text: the room for chars, NUL excluded
    char small_[kSmall + 1];
  };
};

inline Str::Str(const String& s) : data_(s.ptr_ != nullptr ? s.ptr_ : s.small_), size_(s.size_) {}

// Free functions rather than friends, so that a String, a literal or a
// standard string on either side finds them through its conversion to Str.
BASE_ALWAYS_INLINE inline bool operator==(Str a, Str b) {
#if BASE_STR_BUILTINS
  return a.size() == b.size() && (a.empty() || __builtin_memcmp(a.data(), b.data(), a.size()) == 0);
#else
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
#endif
}
inline bool operator<(Str a, Str b) { return a.compare(b) < 0; }
inline bool operator>(Str a, Str b) { return a.compare(b) > 0; }
inline bool operator<=(Str a, Str b) { return a.compare(b) <= 0; }
inline bool operator>=(Str a, Str b) { return a.compare(b) >= 0; }

String operator+(Str a, Str b);
String operator+(Str a, char b);
String operator+(char a, Str b);

// The decimal digits of `n`.
String decimal(uint64_t n);
// The same digits written into a buffer, ending just before `end`, with
// room for kMaxDecimalDigits before it; returns where they start.
inline constexpr size_t kMaxDecimalDigits = 20;
char* decimal_digits(uint64_t n, char* end);

}  // namespace base
