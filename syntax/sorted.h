// Sets kept as sorted vectors. The sets the stages build are small and built
// once, and a vector costs far less to compile than a tree per element type.
#pragma once

#include "syntax/vec.h"

namespace syntax {

// Inserts `value` unless an equal element is present; returns whether it was
// inserted. `items` stays sorted by `<`.
template <class T>
bool insert_sorted(Vec<T>& items, T value) {
  auto at = std::lower_bound(items.begin(), items.end(), value);
  if (at != items.end() && !(value < *at)) return false;
  items.insert(at, static_cast<T&&>(value));
  return true;
}

// Whether the sorted `items` hold an element equal to `key`.
template <class T, class K>
bool contains_sorted(const Vec<T>& items, const K& key) {
  auto at = std::lower_bound(items.begin(), items.end(), key);
  return at != items.end() && !(key < *at);
}

}  // namespace syntax
