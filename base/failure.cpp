#include "base/failure.h"

#include "base/c_library.h"

namespace syntax {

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
#if defined(SYNTAX_THROW_UNSCOPED)
  if (tls_scope == nullptr) throw InternalError{what};
#endif
  Failure& f = current();
  if (f.internal_error == nullptr) f.internal_error = what != nullptr ? what : "unknown";
}

void record_out_of_memory() { current().out_of_memory = true; }

bool failed() { return current().failed(); }

void* allocate(size_t size) {
  void* block = SYNTAX_C_MALLOC(size == 0 ? 1 : size);
  if (block == nullptr) record_out_of_memory();
  return block;
}

void* allocate_array(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    record_out_of_memory();
    return nullptr;
  }
  return allocate(count * size);
}

void deallocate(void* block) { SYNTAX_C_FREE(block); }

}  // namespace syntax
