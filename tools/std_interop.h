// The core's own vocabulary types meet the standard library's here, for the
// tools and tests: the core itself includes neither <ostream> nor <optional>.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "base/opt.h"
#include "base/str.h"

namespace base {

inline std::ostream& operator<<(std::ostream& os, Str s) {
  return os << std::string_view(s.data(), s.size());
}
inline std::ostream& operator<<(std::ostream& os, const String& s) { return os << Str(s); }

// How a failing test shows a value: quoted, like a standard string.
inline void PrintTo(const String& s, std::ostream* os) {
  *os << '"' << std::string_view(s.data(), s.size()) << '"';
}
inline void PrintTo(Str s, std::ostream* os) {
  *os << '"' << std::string_view(s.data(), s.size()) << '"';
}

// An option as a standard one, which compares with values and std::nullopt.
template <class T>
std::optional<T> to_std(const Opt<T>& option) {
  if (!option) return std::nullopt;
  return *option;
}

}  // namespace base
