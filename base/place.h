// Placement construction without <new>: a placement form of the core's
// own, picked by a tag, so that it never meets the standard one's
// declaration in a unit that also includes <new>.
#pragma once

#include "base/always_inline.h"
#include "base/int_types.h"

namespace syntax {
struct Place {
  void* at;
};
}  // namespace syntax

// `new (syntax::Place{p}) T(...)` builds a T at `p`. Inline even
// unoptimised, where the standard placement form is a call.
[[nodiscard]] SYNTAX_ALWAYS_INLINE inline void* operator new(size_t, syntax::Place place) noexcept {
  return place.at;
}
// The matching release, which the language calls if a constructor throws
// (the core's never do).
inline void operator delete(void*, syntax::Place) noexcept {}
