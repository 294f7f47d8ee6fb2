// Sets kept as sorted vectors. The sets the stages build are small and built
// once, and a vector costs far less to compile than a tree per element type.
#pragma once

#include "base/int_types.h"
#include "base/vec.h"

namespace base {

// The first element not less than `key`.
template <class T, class K>
const T* lower_bound(const Vec<T>& items, const K& key) {
  const T* first = items.begin();
  size_t count = items.size();
  while (count > 0) {
    const size_t half = count / 2;
    if (first[half] < key) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

// Inserts `value` unless an equal element is present; returns whether it was
// inserted. `items` stays sorted by `<`.
template <class T>
bool insert_sorted(Vec<T>& items, T value) {
  const T* at = lower_bound(items, value);
  if (at != items.end() && !(value < *at)) return false;
  items.insert(items.begin() + (at - items.begin()), static_cast<T&&>(value));
  return true;
}

// A bottom-up merge sort: stable, n log n, and far lighter to compile than
// the standard library's sorting machinery.
template <class T>
void stable_sort(Vec<T>& items) {
  const size_t n = items.size();
  if (n < 2) return;
  Vec<T> to(n);
  if (to.size() != n) return;  // out of memory: left unsorted
  Vec<T> from = static_cast<Vec<T>&&>(items);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = lo + width < n ? lo + width : n;
      const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t a = lo;
      size_t b = mid;
      for (size_t k = lo; k < hi; ++k) {
        // Take from the right run only when it is strictly smaller: stable.
        const bool right = a == mid || (b < hi && from[b] < from[a]);
        to[k] = static_cast<T&&>(from[right ? b++ : a++]);
      }
    }
    from.swap(to);
  }
  items = static_cast<Vec<T>&&>(from);
}

// Sorts `items` stably and drops every element equal to one before it, so the
// first of equal elements stays: n log n, where inserting one at a time into
// a sorted array is quadratic.
template <class T>
void sort_unique(Vec<T>& items) {
  // Most sets hold one element or none, and most others come in order
  // without repeats: for them a look at each pair is all the work.
  const size_t n = items.size();
  size_t ordered = 1;
  while (ordered < n && items[ordered - 1] < items[ordered]) ++ordered;
  if (ordered >= n) return;
  stable_sort(items);
  T* out = items.begin();
  for (T* it = items.begin(); it != items.end(); ++it) {
    if (out != items.begin() && !(*(out - 1) < *it)) continue;
    if (out != it) *out = static_cast<T&&>(*it);
    ++out;
  }
  while (items.end() != out) items.pop_back();
}

// Whether the sorted `items` hold an element equal to `key`.
template <class T, class K>
bool contains_sorted(const Vec<T>& items, const K& key) {
  const T* at = lower_bound(items, key);
  return at != items.end() && !(key < *at);
}

}  // namespace base
