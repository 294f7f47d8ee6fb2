#include "base/str.h"

#include "base/c_library.h"
#include "base/failure.h"

namespace base {

Str Str::substr(size_t pos, size_t count) const {
  if (pos > size_) pos = size_;
  const size_t rest = size_ - pos;
  return Str(data_ + pos, count < rest ? count : rest);
}

size_t Str::find(char c, size_t pos) const {
  if (pos >= size_) return npos;
  const void* hit = BASE_C_MEMCHR(data_ + pos, c, size_ - pos);
  return hit == nullptr ? npos : static_cast<size_t>(static_cast<const char*>(hit) - data_);
}

size_t Str::find(Str needle, size_t pos) const {
  if (needle.size_ > size_ || pos > size_ - needle.size_) return npos;
  for (size_t i = pos; i + needle.size_ <= size_; ++i) {
    if (BASE_C_MEMCMP(data_ + i, needle.data_, needle.size_) == 0) return i;
  }
  return npos;
}

bool Str::starts_with(Str prefix) const {
  return prefix.size_ <= size_ && BASE_C_MEMCMP(data_, prefix.data_, prefix.size_) == 0;
}

bool Str::ends_with(Str suffix) const {
  return suffix.size_ <= size_ &&
         BASE_C_MEMCMP(data_ + size_ - suffix.size_, suffix.data_, suffix.size_) == 0;
}

int Str::compare(Str other) const {
  const size_t common = size_ < other.size_ ? size_ : other.size_;
  const int by_bytes = common == 0 ? 0 : BASE_C_MEMCMP(data_, other.data_, common);
  if (by_bytes != 0) return by_bytes;
  if (size_ == other.size_) return 0;
  return size_ < other.size_ ? -1 : 1;
}

String::String(Str text) : String() { append(text); }

String::String(size_t count, char c) : String() { append(count, c); }

String String::borrow(Str text) {
  String out;
  if (text.empty()) return out;
  out.ptr_ = const_cast<char*>(text.data());  // never written: capacity_ 0 says so
  out.size_ = text.size();
  out.capacity_ = 0;
  return out;
}

void String::detach() {
  const char* shared = ptr_;
  if (size_ <= kSmall) {
    BASE_C_MEMCPY(small_, shared, size_ + 1);
    ptr_ = nullptr;
    return;
  }
  char* fresh = static_cast<char*>(allocate(size_ + 1));
  if (fresh == nullptr) {
    // Out of memory: empty, and no longer sharing the other's text.
    forget();
    return;
  }
  BASE_C_MEMCPY(fresh, shared, size_ + 1);
  ptr_ = fresh;
  capacity_ = size_;
}

String& String::operator=(const String& other) {
  if (this == &other) return *this;
  // Neither side on the heap (most tokens): the copy is the bytes.
  if (!owns_heap() && !other.owns_heap()) {
    ptr_ = other.ptr_;
    size_ = other.size_;
    BASE_C_MEMCPY(small_, other.small_, sizeof small_);
    return *this;
  }
  // Two strings never share a buffer they own, so the copy may go straight
  // in; borrowed text stays borrowed.
  if (other.owns_heap() && other.size_ <= capacity()) {
    BASE_C_MEMCPY(writable(), other.ptr_, other.size_ + 1);
    size_ = other.size_;
    return *this;
  }
  String copy(other);
  swap(copy);
  return *this;
}

// Takes the bytes, after freeing the text this string replaces: the same
// as moving into a temporary and swapping, without the temporary.
String& String::operator=(String&& other) noexcept {
  if (this == &other) return *this;
  if (owns_heap()) deallocate(ptr_);
  ptr_ = other.ptr_;
  size_ = other.size_;
  BASE_C_MEMCPY(small_, other.small_, sizeof small_);
  other.ptr_ = nullptr;
  other.size_ = 0;
  other.small_[0] = 0;
  return *this;
}

void String::swap(String& other) noexcept {
  char* ptr = ptr_;
  ptr_ = other.ptr_;
  other.ptr_ = ptr;
  const size_t size = size_;
  size_ = other.size_;
  other.size_ = size;
  char bytes[sizeof small_];
  BASE_C_MEMCPY(bytes, small_, sizeof small_);
  BASE_C_MEMCPY(small_, other.small_, sizeof small_);
  BASE_C_MEMCPY(other.small_, bytes, sizeof small_);
}

void String::reserve(size_t n) {
  const bool borrowed = ptr_ != nullptr && capacity_ == 0;
  if (n <= capacity() && !borrowed) return;
  if (n < size_) n = size_;
  const char* old = data();
  if (n <= kSmall) {
    // Only borrowed text gets here: it fits the object.
    BASE_C_MEMCPY(small_, old, size_ + 1);
    ptr_ = nullptr;
    return;
  }
  if (n >= SIZE_MAX / 2) {
    record_out_of_memory();
    if (borrowed) forget();
    return;
  }
  char* fresh = static_cast<char*>(allocate(n + 1));
  if (fresh == nullptr) {
    // Out of memory: the text stays as it was, but borrowed text, which
    // must never be written, is dropped.
    if (borrowed) forget();
    return;
  }
  BASE_C_MEMCPY(fresh, old, size_ + 1);
  if (owns_heap()) deallocate(ptr_);
  ptr_ = fresh;
  capacity_ = n;
}

void String::clear() {
  if (ptr_ != nullptr && capacity_ == 0) {
    ptr_ = nullptr;
  }
  size_ = 0;
  (ptr_ != nullptr ? ptr_ : small_)[0] = 0;
}

String& String::append(Str text) {
  if (text.empty()) return *this;
  const size_t needed = size_ + text.size();
  // Room in text of its own, tested on the members: unoptimised,
  // capacity() and writable() are calls, and nearly every append gets here.
  char* const own = ptr_ == nullptr ? (needed <= kSmall ? small_ : nullptr)
                                    : (capacity_ != 0 && needed <= capacity_ ? ptr_ : nullptr);
  if (own != nullptr) {
    BASE_C_MEMMOVE(own + size_, text.data(), text.size());
    size_ = needed;
    own[needed] = 0;
    return *this;
  }
  // Borrowed text, or no room: `text` may point into this string, so the
  // old buffer stays until copied.
  const size_t doubled = 2 * capacity();
  const size_t room = needed > doubled ? needed : doubled;
  if (room <= kSmall) {
    // Borrowed text that still fits the object: nothing to free.
    char joined[kSmall + 1];
    BASE_C_MEMCPY(joined, data(), size_);
    BASE_C_MEMCPY(joined + size_, text.data(), text.size());
    BASE_C_MEMCPY(small_, joined, needed);
    ptr_ = nullptr;
    small_[needed] = 0;
  } else {
    char* fresh = room < SIZE_MAX / 2 ? static_cast<char*>(allocate(room + 1)) : nullptr;
    if (fresh == nullptr) {
      record_out_of_memory();  // the text stays as it was
      return *this;
    }
    BASE_C_MEMCPY(fresh, data(), size_);
    BASE_C_MEMCPY(fresh + size_, text.data(), text.size());
    if (owns_heap()) deallocate(ptr_);
    ptr_ = fresh;
    capacity_ = room;
    fresh[needed] = 0;
  }
  size_ = needed;
  return *this;
}

String& String::append(size_t count, char c) {
  if (count > SIZE_MAX / 2) {
    record_out_of_memory();
    return *this;
  }
  reserve(size_ + count);
  if (size_ + count > capacity()) return *this;  // out of memory
  char* text = writable();
  BASE_C_MEMSET(text + size_, c, count);
  size_ += count;
  text[size_] = 0;
  return *this;
}

String& String::insert(size_t pos, Str text) {
  if (pos > size_) pos = size_;
  const auto first = reinterpret_cast<uintptr_t>(data());
  const auto at = reinterpret_cast<uintptr_t>(text.data());
  const bool inside = at >= first && at <= first + size_;
  if (!inside && size_ + text.size() <= capacity()) {
    char* own = writable();
    BASE_C_MEMMOVE(own + pos + text.size(), own + pos, size_ - pos + 1);
    if (!text.empty()) BASE_C_MEMCPY(own + pos, text.data(), text.size());
    size_ += text.size();
    return *this;
  }
  // `text` may point into this string: build the result beside it.
  String out;
  out.reserve(size_ + text.size());
  if (out.capacity() < size_ + text.size()) return *this;  // out of memory
  out.append(Str(*this).substr(0, pos));
  out.append(text);
  out.append(Str(*this).substr(pos));
  swap(out);
  return *this;
}

void String::resize(size_t n, char c) {
  if (n <= size_) {
    char* text = writable();
    if (n > size_) return;  // out of memory: borrowed text dropped
    size_ = n;
    text[size_] = 0;
  } else {
    append(n - size_, c);
  }
}

String String::substr(size_t pos, size_t count) const {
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

char* decimal_digits(uint64_t n, char* end) {
  // From the last digit back, so that the caller takes them in one append.
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return end;
}

String decimal(uint64_t n) {
  char digits[kMaxDecimalDigits];
  char* const end = digits + sizeof digits;
  const char* const first = decimal_digits(n, end);
  return String(Str(first, static_cast<size_t>(end - first)));
}

}  // namespace base
