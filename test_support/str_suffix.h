// Dropping the end of a view, which only the tests do.
#pragma once

#include <cstddef>

#include "base/str.h"

namespace base {

// Drops the last `n` characters of `s` (at most its size).
inline void remove_suffix(Str& s, std::size_t n) { s = s.substr(0, s.size() - n); }

}  // namespace base
