// One diagnostic: a message over a range of the user's source, and the result
// type every fallible stage returns.
#pragma once

#include "base/failure.h"
#include "base/place.h"
#include "base/str.h"
#include "syntax/base_names.h"
#include "syntax/token.h"

namespace syntax {

// A message with a span range. The compiler reports it from the start of
// `start` to the end of `end`.
struct Diagnostic {
  String message;
  // Copies of a constant: unoptimised, a default Span sets its two
  // bit-fields one by one, and every successful stage builds an empty
  // diagnostic.
  Span start = token_detail::kCallSite;
  Span end = token_detail::kCallSite;
};

// A diagnostic over a piece of syntax: from its first to its last token tree.
// A group at either end contributes its whole span. An empty piece is reported
// at the call site.
Diagnostic error_over(Tokens piece, String message);

// A diagnostic at one span (a single token, an opening delimiter, ...).
Diagnostic error_at(Span span, String message);

// `::core::compile_error! { "message" }`: the path and `!` carry the start
// span, the brace group and the literal carry the end span.
TokenStream to_compile_error(const Diagnostic& diagnostic);

// What a stage returns when memory ran out (already recorded, as the
// entry point reports it): a diagnostic, so that the pipeline ends there.
// Its message fits in the string itself, so making it allocates nothing.
Diagnostic out_of_memory();

// A condition earlier stages rule out was met. It is recorded for the
// invocation (base/failure.h), whose result the entry point then replaces
// with `what` as an internal error; it is never a diagnostic. The caller
// goes on along a path that stays within bounds and ends.
void internal_error(const char* what);
// The same, for a stage that must return: a diagnostic that ends the
// pipeline there.
Diagnostic internal_error_diagnostic(const char* what);

// Marker value for a stage that succeeds without a result.
struct Ok {};

// Reading the side a result does not hold is a caller's bug: it ends the
// expansion as an internal error. Out of line, so that every Result<T> does
// not carry its own copy. The value is always there, so reading it anyway
// is sound; a result asked for a diagnostic it lacks is given an empty one.
void require_value_side(bool holds_value);
bool missing_error_side(bool holds_value);

// Either the value of a stage or exactly one diagnostic. The value is always
// there (value-initialised on the error path: cheaper than the template
// layers of an optional on every build); the diagnostic lives in a union and
// exists only on the error path, so the many results that succeed neither
// build nor destroy an empty one.
template <class T>
class [[nodiscard]] Result {
 public:
  // The casts are std::move, which unoptimised builds call.
  // NOLINTNEXTLINE(google-explicit-constructor): stages return values and diagnostics directly.
  Result(T value) : value_(static_cast<T&&>(value)), ok_(true) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Diagnostic diagnostic) {
    ::new (Place{&error_}) Diagnostic(static_cast<Diagnostic&&>(diagnostic));
  }
  Result(Result&& other) noexcept : value_(static_cast<T&&>(other.value_)), ok_(other.ok_) {
    if (!ok_) ::new (Place{&error_}) Diagnostic(static_cast<Diagnostic&&>(other.error_));
  }
  Result(const Result& other) : value_(other.value_), ok_(other.ok_) {
    if (!ok_) ::new (Place{&error_}) Diagnostic(other.error_);
  }
  Result& operator=(Result&& other) noexcept {
    if (this != &other) {
      if (!ok_) error_.~Diagnostic();
      value_ = static_cast<T&&>(other.value_);
      ok_ = other.ok_;
      if (!ok_) ::new (Place{&error_}) Diagnostic(static_cast<Diagnostic&&>(other.error_));
    }
    return *this;
  }
  Result& operator=(const Result& other) {
    if (this != &other) *this = Result(other);
    return *this;
  }
  ~Result() {
    if (!ok_) error_.~Diagnostic();
  }

  // Inline: every stage's caller tests its result, and the test is one load.
  [[nodiscard]] BASE_ALWAYS_INLINE bool ok() const { return ok_; }
  BASE_ALWAYS_INLINE explicit operator bool() const { return ok_; }

  T& value() { return (require_value_side(ok_), value_); }
  const T& value() const { return (require_value_side(ok_), value_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

  Diagnostic& error() { return error_side(); }
  const Diagnostic& error() const { return error_side(); }

 private:
  Diagnostic& error_side() const {
    if (missing_error_side(ok_)) {
      ::new (Place{&error_}) Diagnostic();
      ok_ = false;
    }
    return error_;
  }

  T value_{};
  // Mutable for error() on a result that holds a value, the one change a
  // const result may see.
  union {
    mutable Diagnostic error_;
  };
  mutable bool ok_ = false;
};

using Status = Result<Ok>;

}  // namespace syntax
