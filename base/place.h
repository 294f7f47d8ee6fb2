// Placement construction without <new>: a placement form of the core's
// own, picked by a tag, so that it never meets the standard one's
// declaration in a unit that also includes <new>.
#pragma once

#include "base/int_types.h"

namespace syntax {
struct Place {
  void* at;
};
}  // namespace syntax

// `new (syntax::Place{p}) T(...)` builds a T at `p`.
[[nodiscard]] inline void* operator new(size_t, syntax::Place place) noexcept { return place.at; }
// The matching release, which the language calls if a constructor throws
// (the core's never do).
inline void operator delete(void*, syntax::Place) noexcept {}
