#include "base/failure.h"

#include "base/c_library.h"

namespace base {

namespace {
// Plain data, constant-initialised: thread-local storage with no
// constructor or destructor to register per thread.
constinit thread_local Failure* tls_scope = nullptr;
constinit thread_local Failure tls_unscoped;

Failure& current() { return tls_scope != nullptr ? *tls_scope : tls_unscoped; }
}  // namespace

FailureScope::FailureScope(Failure& failure) : outer_(tls_scope) { tls_scope = &failure; }

FailureScope::~FailureScope() { tls_scope = outer_; }

void record_internal_error(const char* what) {
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
  if (tls_scope == nullptr) throw InternalError{what};
#endif
  Failure& f = current();
  if (f.internal_error == nullptr) f.internal_error = what != nullptr ? what : "unknown";
}

void record_out_of_memory() { current().out_of_memory = true; }

bool failed() { return current().failed(); }

#if defined(BASE_ALLOCATION_FAULTS)
namespace {
constinit thread_local AllocationFaults* tls_faults = nullptr;

// Counts the request; true when the plan turns it down.
bool turned_down() {
  AllocationFaults* const plan = tls_faults;
  if (plan == nullptr) return false;
  const size_t n = ++plan->requests;
  const bool down = n >= plan->fail_from && n - plan->fail_from < plan->fail_count;
  if (down) ++plan->turned_down;
  return down;
}
}  // namespace

AllocationFaultScope::AllocationFaultScope(AllocationFaults& plan) : outer_(tls_faults) {
  tls_faults = &plan;
}

AllocationFaultScope::~AllocationFaultScope() { tls_faults = outer_; }

// The library's own functions, reached as base/c_library.h reaches them
// when no faults are planned.
namespace allocation_faults {
void* malloc(size_t size) {
  if (turned_down()) return nullptr;
#if BASE_GNU_EXTENSIONS
  return __builtin_malloc(size);
#else
  return ::malloc(size);
#endif
}

void* realloc(void* block, size_t size) {
  if (turned_down()) return nullptr;
#if BASE_GNU_EXTENSIONS
  return __builtin_realloc(block, size);
#else
  return ::realloc(block, size);
#endif
}
}  // namespace allocation_faults
#endif

}  // namespace base
