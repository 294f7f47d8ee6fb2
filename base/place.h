// Placement construction without <new>: a placement form of the core's
// own, picked by a tag, so that it never meets the standard one's
// declaration in a unit that also includes <new>.
#pragma once

#include "base/always_inline.h"
#include "base/int_types.h"

namespace base {
struct Place {
  void* at;
};
}  // namespace base

// `new (base::Place{p}) T(...)` builds a T at `p`. Inline even
// unoptimised, where the standard placement form is a call.
[[nodiscard]] BASE_ALWAYS_INLINE inline void* operator new(size_t, base::Place place) noexcept {
  return place.at;
}
// The matching release, which the language calls if a constructor throws
// (the core's never do).
inline void operator delete(void*, base::Place) noexcept {}
