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

}  // namespace base
