// Unoptimised builds (how cargo builds a proc macro unless told otherwise)
// call even a one-line accessor. The few that every token and byte passes
// through are inlined regardless, where the compiler has the attribute;
// elsewhere they are ordinary inline functions.
#pragma once

#include "base/c_library.h"
#include "base/compiler.h"

#if BASE_GNU_EXTENSIONS
#define BASE_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define BASE_ALWAYS_INLINE
#endif

// Fixed-size copies and compares that GCC and clang make a move or two even
// unoptimised, where the library's memcpy and memcmp are calls. Other
// compilers (cl.exe) get the library functions.
#define BASE_MEMCPY BASE_C_MEMCPY
#define BASE_MEMCMP BASE_C_MEMCMP
