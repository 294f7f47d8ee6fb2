// The C library functions the core calls, and nothing else of the C or
// C++ library: memory and string functions, malloc, realloc and free.
// GCC and clang reach each through its builtin, which needs no
// declaration (and unoptimised still calls the library); for cl.exe they
// are declared here, as the C library declares them, without
// __declspec(dllimport): that links against both the static and the DLL
// C runtime.
#pragma once

#include "base/compiler.h"
#include "base/int_types.h"

#if BASE_GNU_EXTENSIONS
#define BASE_C_MALLOC __builtin_malloc
#define BASE_C_REALLOC __builtin_realloc
#define BASE_C_FREE __builtin_free
#define BASE_C_MEMCPY __builtin_memcpy
#define BASE_C_MEMMOVE __builtin_memmove
#define BASE_C_MEMSET __builtin_memset
#define BASE_C_MEMCMP __builtin_memcmp
#define BASE_C_MEMCHR __builtin_memchr
#define BASE_C_STRLEN __builtin_strlen
#else
extern "C" {
void* __cdecl malloc(size_t size);
void* __cdecl realloc(void* block, size_t size);
void __cdecl free(void* block);
void* __cdecl memcpy(void* to, const void* from, size_t size);
void* __cdecl memmove(void* to, const void* from, size_t size);
void* __cdecl memset(void* to, int value, size_t size);
int __cdecl memcmp(const void* a, const void* b, size_t size);
const void* __cdecl memchr(const void* bytes, int value, size_t size);
size_t __cdecl strlen(const char* text);
}
#define BASE_C_MALLOC ::malloc
#define BASE_C_REALLOC ::realloc
#define BASE_C_FREE ::free
#define BASE_C_MEMCPY ::memcpy
#define BASE_C_MEMMOVE ::memmove
#define BASE_C_MEMSET ::memset
#define BASE_C_MEMCMP ::memcmp
#define BASE_C_MEMCHR ::memchr
#define BASE_C_STRLEN ::strlen
#endif

// The test build's fault injection (BASE_ALLOCATION_FAULTS, which only
// CMakeLists.txt defines, never the crate's build): every request for
// memory goes through base/failure.cpp, which turns down the ones a test
// names, as a heap that ran out would (base/failure.h says how).
#if defined(BASE_ALLOCATION_FAULTS)
namespace base::allocation_faults {
void* malloc(size_t size);
void* realloc(void* block, size_t size);
}  // namespace base::allocation_faults
#undef BASE_C_MALLOC
#undef BASE_C_REALLOC
#define BASE_C_MALLOC ::base::allocation_faults::malloc
#define BASE_C_REALLOC ::base::allocation_faults::realloc
#endif
