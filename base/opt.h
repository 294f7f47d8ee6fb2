// An optional value: what std::optional is to the core, for default-
// constructible types only. The value sits beside a flag rather than in a
// union: that costs a default-constructed T when empty, and saves the layers
// of special members std::optional instantiates for every T on every build.
#pragma once

#include <utility>

namespace syntax {

template <class T>
class Opt {
 public:
  Opt() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a value is a present option.
  Opt(T value) : value_(std::move(value)), has_(true) {}

  [[nodiscard]] bool has_value() const { return has_; }
  explicit operator bool() const { return has_; }

  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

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

}  // namespace syntax
