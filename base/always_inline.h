// Unoptimised builds (how cargo builds a proc macro unless told otherwise)
// call even a one-line accessor. The few that every token and byte passes
// through are inlined regardless, where the compiler has the attribute;
// elsewhere they are ordinary inline functions.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define SYNTAX_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define SYNTAX_ALWAYS_INLINE
#endif
