/*
 * Implements the byte work behind a non-owning view, which is a pointer with a size, and an owning
 * string that ends in a NUL. The string keeps short text in its own `small_` buffer and longer
 * text on the heap; whether `data_` points at `small_` tells the two apart and decides if a buffer
 * must be freed. Appending, inserting and concatenating take views, so literals and whole strings
 * share one path.
 */
#include "syntax/str.h"

#include <cstring>
#include <new>

namespace syntax {

Str Str::substr(std::size_t pos, std::size_t count) const {
  if (pos > size_) pos = size_;
  const std::size_t rest = size_ - pos;
  // Comparing `count` with what is left, rather than adding it to `pos`, cannot overflow: size 5,
  // `pos` 3 and a huge `count` give 2 characters.
  return Str(data_ + pos, count < rest ? count : rest);
}

std::size_t Str::find(char c, std::size_t pos) const {
  if (pos >= size_) return npos;
  const void* hit = std::memchr(data_ + pos, c, size_ - pos);
  return hit == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(hit) - data_);
}

std::size_t Str::find(Str needle, std::size_t pos) const {
  // The size test comes first so that the subtraction cannot wrap. An empty needle is found at
  // `pos` itself, up to and including the end.
  if (needle.size_ > size_ || pos > size_ - needle.size_) return npos;
  for (std::size_t i = pos; i + needle.size_ <= size_; ++i) {
    if (std::memcmp(data_ + i, needle.data_, needle.size_) == 0) return i;
  }
  return npos;
}

bool Str::starts_with(Str prefix) const {
  return prefix.size_ <= size_ && std::memcmp(data_, prefix.data_, prefix.size_) == 0;
}

bool Str::ends_with(Str suffix) const {
  return suffix.size_ <= size_ &&
         std::memcmp(data_ + size_ - suffix.size_, suffix.data_, suffix.size_) == 0;
}

// Bytes decide first, then length: "ab" against "abc" ties on 2 common bytes and gives -1. Only
// the sign of the result means anything.
int Str::compare(Str other) const {
  const std::size_t common = size_ < other.size_ ? size_ : other.size_;
  const int by_bytes = common == 0 ? 0 : std::memcmp(data_, other.data_, common);
  if (by_bytes != 0) return by_bytes;
  if (size_ == other.size_) return 0;
  return size_ < other.size_ ? -1 : 1;
}

String::String(Str text) : String() { append(text); }

String::String(std::size_t count, char c) : String() { append(count, c); }

String::String(String&& other) noexcept : data_(small_) { take(other); }

// Overwrites `data_` without freeing it, so a caller that owns a heap buffer must release it
// first. Short text has to be copied, since a pointer to it would refer into `other`.
void String::take(String& other) noexcept {
  size_ = other.size_;
  if (other.data_ == other.small_) {
    data_ = small_;
    std::memcpy(small_, other.small_, sizeof small_);
  } else {
    data_ = other.data_;
    capacity_ = other.capacity_;
  }
  // Leaves the source an empty short string, so its destructor does not free the buffer handed
  // over.
  other.data_ = other.small_;
  other.small_[0] = 0;
  other.size_ = 0;
}

String& String::operator=(const String& other) {
  if (this == &other) return *this;
  // Two strings never share a buffer, so the copy may go straight in.
  if (other.size_ <= capacity()) {
    std::memcpy(data_, other.data_, other.size_ + 1);
    size_ = other.size_;
  } else {
    String fresh(Str{other});
    // The old buffer passes to `fresh`, which frees it; had the allocation thrown, this string
    // would be unchanged.
    swap(fresh);
  }
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this == &other) return *this;
  if (data_ != small_) ::operator delete(data_);
  take(other);
  return *this;
}

String::~String() {
  if (data_ != small_) ::operator delete(data_);
}

void String::swap(String& other) noexcept {
  String* a = this;
  String* b = &other;
  if (a == b) return;
  const bool a_small = a->data_ == a->small_;
  const bool b_small = b->data_ == b->small_;
  char* a_data = a->data_;
  char* b_data = b->data_;
  char a_bytes[sizeof small_];
  std::memcpy(a_bytes, a->small_, sizeof small_);
  std::memcpy(a->small_, b->small_, sizeof small_);
  std::memcpy(b->small_, a_bytes, sizeof small_);
  // A short string's pointer must aim at the buffer of the object that now holds its bytes, never
  // at the one they came from.
  a->data_ = b_small ? a->small_ : b_data;
  b->data_ = a_small ? b->small_ : a_data;
  const std::size_t size = a->size_;
  a->size_ = b->size_;
  b->size_ = size;
}

void String::reserve(std::size_t n) {
  if (n <= capacity()) return;
  // Capacity leaves out the NUL, hence the extra byte.
  char* fresh = static_cast<char*>(::operator new(n + 1));
  std::memcpy(fresh, data_, size_ + 1);
  if (data_ != small_) ::operator delete(data_);
  data_ = fresh;
  capacity_ = n;
}

void String::clear() {
  size_ = 0;
  data_[0] = 0;
}

String& String::append(Str text) {
  if (text.empty()) return *this;
  const std::size_t needed = size_ + text.size();
  if (needed > capacity()) {
    // `text` may point into this string; keep the old buffer until copied.
    const std::size_t doubled = 2 * capacity();
    // At least doubling keeps repeated appends cheap: capacity 20, size 18 and 5 more bytes need
    // 23, so 40 is chosen and 41 bytes are allocated.
    char* fresh = static_cast<char*>(::operator new((needed > doubled ? needed : doubled) + 1));
    std::memcpy(fresh, data_, size_);
    std::memcpy(fresh + size_, text.data(), text.size());
    if (data_ != small_) ::operator delete(data_);
    data_ = fresh;
    capacity_ = needed > doubled ? needed : doubled;
  } else {
    std::memmove(data_ + size_, text.data(), text.size());
  }
  size_ = needed;
  data_[size_] = 0;
  return *this;
}

String& String::append(std::size_t count, char c) {
  reserve(size_ + count);
  std::memset(data_ + size_, c, count);
  size_ += count;
  data_[size_] = 0;
  return *this;
}

String& String::insert(std::size_t pos, Str text) {
  if (pos > size_) pos = size_;
  const auto first = reinterpret_cast<std::uintptr_t>(data_);
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
  // An in-place insert would shift the very bytes `text` views, so text from this string takes the
  // slower path.
  const bool inside = at >= first && at <= first + size_;
  if (!inside && size_ + text.size() <= capacity()) {
    // The extra byte carries the NUL along: inserting "XY" at 1 in "abcd" moves 4 bytes from 1 to
    // 3.
    std::memmove(data_ + pos + text.size(), data_ + pos, size_ - pos + 1);
    if (!text.empty()) std::memcpy(data_ + pos, text.data(), text.size());
    size_ += text.size();
    return *this;
  }
  // `text` may point into this string: build the result beside it.
  String out;
  out.reserve(size_ + text.size());
  out.append(Str(*this).substr(0, pos));
  out.append(text);
  out.append(Str(*this).substr(pos));
  swap(out);
  return *this;
}

void String::resize(std::size_t n, char c) {
  if (n <= size_) {
    size_ = n;
    data_[size_] = 0;
  } else {
    append(n - size_, c);
  }
}

String String::substr(std::size_t pos, std::size_t count) const {
  return String(Str(*this).substr(pos, count));
}

String operator+(Str a, Str b) {
  String out;
  out.reserve(a.size() + b.size());
  out.append(a);
  out.append(b);
  return out;
}

String operator+(Str a, char b) { return a + Str(&b, 1); }

String operator+(char a, Str b) { return Str(&a, 1) + b; }

String decimal(std::uint64_t n) {
  // The largest 64-bit value has exactly 20 digits.
  char digits[20];
  std::size_t count = 0;
  // Runs at least once, so 0 gives "0". Digits come out lowest first, 507 as 7, 0, 5, and are then
  // read backwards.
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  String out;
  while (count != 0) out.push_back(digits[--count]);
  return out;
}

}  // namespace syntax
