// The C library's integer types, declared as its own headers declare them
// (each the type the compiler says the platform uses), so that the core
// includes no header from outside the project. A unit that also includes
// <stdint.h> or <stddef.h> sees the same declarations twice, which C++
// allows.
#pragma once

#if defined(__SIZE_TYPE__) && defined(__UINT64_TYPE__) && defined(__UINTPTR_TYPE__)
typedef __SIZE_TYPE__ size_t;
typedef __PTRDIFF_TYPE__ ptrdiff_t;
typedef __UINT8_TYPE__ uint8_t;
typedef __UINT16_TYPE__ uint16_t;
typedef __UINT32_TYPE__ uint32_t;
typedef __UINT64_TYPE__ uint64_t;
typedef __INT64_TYPE__ int64_t;
typedef __UINTPTR_TYPE__ uintptr_t;
#else
// cl.exe (and clang-cl standing in for it) on a 64-bit Windows target: the
// only MSVC target a Rust proc macro is built for.
typedef unsigned long long size_t;
typedef long long ptrdiff_t;
typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
typedef unsigned long long uint64_t;
typedef long long int64_t;
typedef unsigned long long uintptr_t;
#endif
static_assert(sizeof(size_t) == sizeof(void*) && sizeof(uintptr_t) == sizeof(void*));
static_assert(sizeof(uint8_t) == 1 && sizeof(uint16_t) == 2 && sizeof(uint32_t) == 4 &&
              sizeof(uint64_t) == 8 && sizeof(int64_t) == 8);

// The limits the core uses, under the C library's names; a later <stdint.h>
// defines the same values.
#ifndef SIZE_MAX
#define SIZE_MAX (~static_cast<size_t>(0))
#endif
#ifndef UINT32_MAX
#define UINT32_MAX 0xffffffffU
#endif
#ifndef UINT8_MAX
#define UINT8_MAX 255
#endif
