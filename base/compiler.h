// Which compiler's extensions the core may use. GCC and clang share their
// builtins and attributes; cl.exe has its own, or none. clang-cl defines
// __clang__ and has both, so BASE_AS_CL_EXE makes it take cl.exe's
// branches, which this is how the tests compile (scripts/freestanding.sh):
// cl.exe itself cannot run here.
#pragma once

#if defined(BASE_AS_CL_EXE)
#define BASE_GNU_EXTENSIONS 0
#elif defined(__GNUC__) || defined(__clang__)
#define BASE_GNU_EXTENSIONS 1
#else
#define BASE_GNU_EXTENSIONS 0
#endif
