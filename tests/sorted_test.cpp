// The core's set helpers: which of equal elements survives, and lookups that
// stay right while the hash table grows.
#include "base/sorted.h"

#include <gtest/gtest.h>

#include <string>

#include "base/string_index.h"
#include "tools/std_interop.h"

namespace {

struct Keyed {
  int key = 0;
  int order = 0;
  friend bool operator<(const Keyed& a, const Keyed& b) { return a.key < b.key; }
};

TEST(SortUnique, KeepsTheFirstOfEqualElementsInOrder) {
  base::Vec<Keyed> items;
  // Keys 9..0 three times each, `order` numbering the insertions.
  for (int round = 0; round < 3; ++round) {
    for (int k = 9; k >= 0; --k) items.push_back(Keyed{k, static_cast<int>(items.size())});
  }
  base::sort_unique(items);
  ASSERT_EQ(items.size(), 10U);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(items[k].key, k);
    EXPECT_EQ(items[k].order, 9 - k) << "the first insertion of each key stays";
  }
}

// Stable at every size, for input in order, out of order and reversed.
TEST(StableSort, StableAtEverySizeAndOrder) {
  for (std::size_t n = 0; n <= 20; ++n) {
    for (int shape = 0; shape < 3; ++shape) {
      SCOPED_TRACE(testing::Message() << n << " elements, shape " << shape);
      base::Vec<Keyed> items;
      for (std::size_t i = 0; i < n; ++i) {
        const int at = static_cast<int>(i);
        const int key = shape == 0 ? at / 2 : shape == 1 ? (7 * at + 3) % 5 : -at / 3;
        items.push_back(Keyed{key, at});
      }
      base::stable_sort(items);
      ASSERT_EQ(items.size(), n);
      for (std::size_t i = 1; i < n; ++i) {
        EXPECT_TRUE(items[i - 1].key < items[i].key ||
                    (items[i - 1].key == items[i].key && items[i - 1].order < items[i].order))
            << "at " << i;
      }
    }
  }
}

// Sets that come in order are left as they are, unless a repeat follows.
TEST(SortUnique, InputInOrderWithAndWithoutRepeats) {
  const std::pair<base::Vec<int>, base::Vec<int>> cases[] = {
      {{1, 2}, {1, 2}},
      {{1, 2, 3, 9}, {1, 2, 3, 9}},
      {{1, 2, 3, 3}, {1, 2, 3}},
      {{1, 1, 2}, {1, 2}},
      {{4, 4}, {4}},
      {{1, 2, 3, 2}, {1, 2, 3}},
  };
  for (const auto& [in, want] : cases) {
    base::Vec<int> items = in;
    base::sort_unique(items);
    EXPECT_EQ(items, want);
  }
}

TEST(SortUnique, SmallAndEmptyInputs) {
  base::Vec<int> empty;
  base::sort_unique(empty);
  EXPECT_TRUE(empty.empty());
  base::Vec<int> odd{5, 3, 5, 1, 3};
  base::sort_unique(odd);
  EXPECT_EQ(odd, (base::Vec<int>{1, 3, 5}));
}

TEST(StringIndex, NumbersKeysInFirstInsertionOrderAcrossGrowth) {
  base::StringIndex index;
  constexpr int kKeys = 5000;
  for (int i = 0; i < kKeys; ++i) EXPECT_TRUE(index.insert("k" + std::to_string(i)));
  for (int i = 0; i < kKeys; i += 7) EXPECT_FALSE(index.insert("k" + std::to_string(i)));
  EXPECT_EQ(index.size(), static_cast<std::size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) EXPECT_EQ(index.find("k" + std::to_string(i)), i);
  EXPECT_EQ(index.find("missing"), base::StringIndex::npos);
  EXPECT_TRUE(index.insert(""));
  EXPECT_TRUE(index.contains(""));
  EXPECT_FALSE(base::StringIndex().contains("k0"));
}

// Small sets are scanned and larger ones hashed: every size around the
// switch must still refuse repeats and number keys by first insertion.
TEST(StringIndex, RefusesRepeatsAtEverySizeAroundTheSwitchToHashing) {
  for (int n = 1; n <= 20; ++n) {
    base::StringIndex index;
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(index.insert("k" + std::to_string(i))) << n;
      EXPECT_FALSE(index.insert("k0")) << n;
      EXPECT_FALSE(index.insert("k" + std::to_string(i))) << n;
    }
    EXPECT_EQ(index.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(index.find("k" + std::to_string(i)), i) << n;
    EXPECT_FALSE(index.contains("k" + std::to_string(n))) << n;
  }
}

}  // namespace
