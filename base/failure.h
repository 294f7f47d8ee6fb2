// How an invocation fails without exceptions: an internal error (a
// condition the earlier stages rule out) or memory that ran out is
// recorded in the invocation's Failure, and the code goes on along a path
// that stays within bounds and ends, its results to be thrown away. The
// entry point installs the Failure for the invocation's thread and reads
// it once the invocation is over (src/lib.cpp). Only the failure paths pay:
// no stage checks anything more than it did when these were exceptions.
#pragma once

#include "base/always_inline.h"
#include "base/c_library.h"
#include "base/compiler.h"
#include "base/int_types.h"

namespace base {

struct Failure {
  const char* internal_error = nullptr;  // the first one's message
  bool out_of_memory = false;

  [[nodiscard]] bool failed() const { return internal_error != nullptr || out_of_memory; }
};

// Makes `failure` where this thread's failures go, for the scope's life.
// Scopes nest; each invocation has its own, so invocations on several
// threads, or one after another, never see each other's failures.
class FailureScope {
 public:
  explicit FailureScope(Failure& failure);
  ~FailureScope();
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;

 private:
  Failure* outer_;
};

// Thrown, instead of being recorded, by an internal error outside any
// scope where the core is compiled with exceptions (the tests, tools and
// fuzzers): there a stage called on its own still stops at the first one.
// The crate's core, compiled without them, throws nothing, and the C entry
// always runs the invocation in a scope.
struct InternalError {
  const char* what;
};

void record_internal_error(const char* what);
void record_out_of_memory();
// Whether the innermost scope (or, outside any, this thread) failed.
[[nodiscard]] bool failed();

// malloc and free for the core's containers: a request that cannot be met
// (or whose size overflows) records running out of memory and gives
// nullptr, which each caller handles by doing without. Inline even
// unoptimised: every allocation of the core comes here, and the library's
// operator new they replace was one call, not two.
[[nodiscard]] BASE_ALWAYS_INLINE inline void* allocate(size_t size) {
  void* const block = BASE_C_MALLOC(size == 0 ? 1 : size);
  if (block == nullptr) record_out_of_memory();
  return block;
}
[[nodiscard]] BASE_ALWAYS_INLINE inline void* allocate_array(size_t count, size_t size) {
  size_t bytes = 0;
#if BASE_GNU_EXTENSIONS
  // A multiply and a flag test, where the division below is a division
  // for every array that grows, unoptimised.
  const bool overflows = __builtin_mul_overflow(count, size, &bytes);
#else
  const bool overflows = size != 0 && count > SIZE_MAX / size;
  bytes = count * size;
#endif
  if (overflows) {
    record_out_of_memory();
    return nullptr;
  }
  return allocate(bytes);
}
BASE_ALWAYS_INLINE inline void deallocate(void* block) { BASE_C_FREE(block); }

#if defined(BASE_ALLOCATION_FAULTS)
// Which requests for memory the test build turns down (base/c_library.h),
// so that a test can run out of memory at each allocation of an
// invocation in turn. Requests are counted from 1, on this thread, while a
// scope has the plan installed; none is turned down outside one.
struct AllocationFaults {
  size_t fail_from = SIZE_MAX;  // the first request turned down
  size_t fail_count = 1;        // how many from there on (SIZE_MAX: all)
  size_t requests = 0;          // counted so far
  size_t turned_down = 0;
};

class AllocationFaultScope {
 public:
  explicit AllocationFaultScope(AllocationFaults& plan);
  ~AllocationFaultScope();
  AllocationFaultScope(const AllocationFaultScope&) = delete;
  AllocationFaultScope& operator=(const AllocationFaultScope&) = delete;

 private:
  AllocationFaults* outer_;
};
#endif

}  // namespace base
