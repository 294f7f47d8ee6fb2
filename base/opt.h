// An optional value: what std::optional is to the core, for default-
// constructible types only. The value sits beside a flag rather than in a
// union: that costs a default-constructed T when empty, and saves the layers
// of special members std::optional instantiates for every T on every build.
#pragma once

#include "base/always_inline.h"
#include "base/failure.h"
#include "base/move.h"
#include "base/place.h"

namespace base {

template <class T>
class Opt {
 public:
  // Written out, as Vec's: an empty option built by `{}` then takes its
  // initialisers without being cleared by a call to memset first.
  Opt() {}  // NOLINT(modernize-use-equals-default)
  // NOLINTNEXTLINE(google-explicit-constructor): a value is a present option.
  Opt(T value) : value_(base::move(value)), has_(true) {}

  // The tests and the access inline, as HeapOpt's.
  [[nodiscard]] BASE_ALWAYS_INLINE bool has_value() const { return has_; }
  BASE_ALWAYS_INLINE explicit operator bool() const { return has_; }

  BASE_ALWAYS_INLINE T& operator*() { return value_; }
  BASE_ALWAYS_INLINE const T& operator*() const { return value_; }
  BASE_ALWAYS_INLINE T* operator->() { return &value_; }
  BASE_ALWAYS_INLINE const T* operator->() const { return &value_; }

  [[nodiscard]] T value_or(T fallback) const { return has_ ? value_ : fallback; }

  T& emplace() {
    value_ = T();
    has_ = true;
    return value_;
  }
  void reset() {
    value_ = T();
    has_ = false;
  }

 private:
  T value_{};
  bool has_ = false;
};

// An optional value kept on the heap: for a large record that is usually
// absent and moved several times on its way into the model, where an empty
// Opt would construct, move and destroy a whole default T each time. Empty,
// this is one null pointer. Copying copies the value. Out of memory, a
// value that finds no room is not kept: the option stays (or becomes)
// empty, and emplace() says so with nullptr.
template <class T>
class HeapOpt {
 public:
  HeapOpt() {}  // NOLINT(modernize-use-equals-default): as Opt's
  // NOLINTNEXTLINE(google-explicit-constructor): a value is a present option.
  HeapOpt(T value) : value_(make(base::move(value))) {}
  HeapOpt(const HeapOpt& other)
      : value_(other.value_ == nullptr ? nullptr : make(T(*other.value_))) {}
  HeapOpt(HeapOpt&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  HeapOpt& operator=(const HeapOpt& other) {
    if (this != &other) {
      T* const copy = other.value_ == nullptr ? nullptr : make(T(*other.value_));
      destroy(value_);
      value_ = copy;
    }
    return *this;
  }
  HeapOpt& operator=(HeapOpt&& other) noexcept {
    if (this != &other) {
      destroy(value_);
      value_ = other.value_;
      other.value_ = nullptr;
    }
    return *this;
  }
  HeapOpt& operator=(T value) {
    if (value_ == nullptr) {
      value_ = make(base::move(value));
    } else {
      *value_ = base::move(value);
    }
    return *this;
  }
  ~HeapOpt() { destroy(value_); }

  // The tests and the access inline: the model asks each field's options
  // again and again, and unoptimised every question would be a call.
  [[nodiscard]] BASE_ALWAYS_INLINE bool has_value() const { return value_ != nullptr; }
  BASE_ALWAYS_INLINE explicit operator bool() const { return value_ != nullptr; }

  BASE_ALWAYS_INLINE T& operator*() { return *value_; }
  BASE_ALWAYS_INLINE const T& operator*() const { return *value_; }
  T* operator->() { return value_; }
  const T* operator->() const { return value_; }

  // A default value in place of any other; nullptr out of memory.
  [[nodiscard]] T* emplace() {
    if (value_ == nullptr) {
      // Built where it stays: a default T moved there costs its move.
      void* const room = allocate(sizeof(T));
      if (room != nullptr) value_ = new (Place{room}) T();
    } else {
      *value_ = T();
    }
    return value_;
  }
  void reset() {
    destroy(value_);
    value_ = nullptr;
  }

 private:
  BASE_ALWAYS_INLINE static T* make(T&& value) {
    void* const room = allocate(sizeof(T));
    return room == nullptr ? nullptr : new (Place{room}) T(base::move(value));
  }
  BASE_ALWAYS_INLINE static void destroy(T* value) {
    if (value == nullptr) return;
    value->~T();
    deallocate(value);
  }

  T* value_ = nullptr;
};

}  // namespace base
