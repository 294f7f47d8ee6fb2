// A set of strings that remembers the order of first insertion and finds a
// string in constant time. The stages' name sets can hold as many entries as
// a definition has fields or variants; filling a sorted array one insert at a
// time would make those definitions quadratic to expand.
#pragma once

#include "base/int_types.h"
#include "base/str.h"
#include "base/vec.h"

namespace base {

class StringIndex {
 public:
  static constexpr size_t npos = SIZE_MAX;

  // Adds `key` unless it is present; returns whether it was added. Out of
  // memory, it is not added and the answer is false, as if present: a
  // caller that then finds no position for it must not use one.
  bool insert(Str key) {
    if (slots_.empty() && keys_.size() < kScanned) {
      if (scan(key) != npos) return false;
      const size_t before = keys_.size();
      keys_.push_back(String(key));
      return keys_.size() != before;
    }
    if (2 * (keys_.size() + 1) > slots_.size() && !grow()) return false;
    uint32_t& slot = slots_[slot_of(key)];
    if (slot != 0) return false;
    const size_t before = keys_.size();
    keys_.push_back(String(key));
    if (keys_.size() == before) return false;
    slot = static_cast<uint32_t>(keys_.size());
    return true;
  }

  // The position of `key` in insertion order, or npos.
  [[nodiscard]] size_t find(Str key) const {
    if (slots_.empty()) return scan(key);
    const uint32_t slot = slots_[slot_of(key)];
    return slot == 0 ? npos : slot - 1;
  }
  [[nodiscard]] bool contains(Str key) const { return find(key) != npos; }
  [[nodiscard]] size_t size() const { return keys_.size(); }

 private:
  // Most sets hold a few names: up to this many are found by a scan, and
  // the table is only built for more.
  static constexpr size_t kScanned = 8;

  [[nodiscard]] size_t scan(Str key) const {
    for (size_t k = 0; k < keys_.size(); ++k) {
      if (keys_[k] == key) return k;
    }
    return npos;
  }

  // FNV-1a: plenty for identifiers and printed types.
  static uint64_t hash(Str key) {
    uint64_t h = 14695981039346656037ULL;
    for (const char c : key) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ULL;
    }
    return h;
  }

  // The slot holding `key`, or the empty slot where it would go (linear
  // probing in a table that is at most half full).
  [[nodiscard]] size_t slot_of(Str key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(hash(key)) & mask;
    while (slots_[i] != 0 && keys_[slots_[i] - 1] != key) i = (i + 1) & mask;
    return i;
  }

  // False when out of memory; the table stays as it was.
  bool grow() {
    const size_t n = slots_.empty() ? 16 : slots_.size() * 2;
    Vec<uint32_t> fresh(n);
    if (fresh.size() != n) return false;
    slots_.swap(fresh);
    for (size_t k = 0; k < keys_.size(); ++k) {
      slots_[slot_of(keys_[k])] = static_cast<uint32_t>(k + 1);
    }
    return true;
  }

  Vec<String> keys_;
  Vec<uint32_t> slots_;  // 0: empty; otherwise the key's position + 1
};

}  // namespace base
