// A pointer that one thread publishes and others read: what a value built on
// first use and shared by invocations on several threads needs, through the
// compilers' own atomics (no library: GCC's and clang's builtins, cl.exe's
// interlocked intrinsics).
#pragma once

#include "base/always_inline.h"
#include "base/compiler.h"
#include "base/type_traits.h"

#if !BASE_GNU_EXTENSIONS
extern "C" void* _InterlockedCompareExchangePointer(void* volatile* destination, void* exchange,
                                                    void* comparand);
#pragma intrinsic(_InterlockedCompareExchangePointer)
#endif

namespace base {

#if !BASE_GNU_EXTENSIONS
// The slot as the intrinsics take it: a pointer to a volatile void*.
template <class T>
BASE_ALWAYS_INLINE inline void* volatile* as_interlocked(T** slot) {
  return reinterpret_cast<void* volatile*>(const_cast<remove_cv_t<T>**>(slot));
}
#endif

// The pointer as last published, and everything written before it was.
template <class T>
[[nodiscard]] BASE_ALWAYS_INLINE inline T* load_acquire(T* const& slot) {
#if BASE_GNU_EXTENSIONS
  return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
#else
  // A compare-exchange that never changes anything: a load with a full
  // barrier, right on every architecture cl.exe targets (a plain volatile
  // read acquires only on x86 and x64).
  return static_cast<T*>(
      _InterlockedCompareExchangePointer(as_interlocked(const_cast<T**>(&slot)), nullptr, nullptr));
#endif
}

// Publishes `value` in `slot` unless another thread published first, and
// returns what the slot then holds: `value`, or the earlier one.
template <class T>
[[nodiscard]] inline T* publish_once(T*& slot, T* value) {
#if BASE_GNU_EXTENSIONS
  T* expected = nullptr;
  if (__atomic_compare_exchange_n(&slot, &expected, value, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    return value;
  }
  return expected;
#else
  void* const earlier = _InterlockedCompareExchangePointer(
      as_interlocked(&slot), const_cast<remove_cv_t<T>*>(value), nullptr);
  return earlier == nullptr ? value : static_cast<T*>(earlier);
#endif
}

}  // namespace base
