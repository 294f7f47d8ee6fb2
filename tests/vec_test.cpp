// The core's growable array: the operations whose mistakes would corrupt
// memory or order rather than fail loudly.
#include "tools/std_interop.h"
#include "syntax/vec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using syntax::Vec;

TEST(Vec, PushingAnElementOfItselfWhileGrowingCopiesItFirst) {
  Vec<std::string> v;
  v.push_back(std::string(40, 'a'));  // long enough to live on the heap
  for (int i = 0; i < 10; ++i) v.push_back(v.front());
  ASSERT_EQ(v.size(), 11U);
  for (const auto& s : v) EXPECT_EQ(s, std::string(40, 'a'));
}

TEST(Vec, InsertKeepsTheOrderAroundThePosition) {
  Vec<int> v{1, 2, 4, 5};
  const int* at = v.insert(v.begin() + 2, 3);
  EXPECT_EQ(*at, 3);
  EXPECT_EQ(v, (Vec<int>{1, 2, 3, 4, 5}));
  v.insert(v.begin(), 0);
  v.insert(v.end(), 6);
  EXPECT_EQ(v, (Vec<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(Vec, CopiesAreIndependentAndMovesLeaveTheSourceEmpty) {
  Vec<std::string> a{"x", "y"};
  Vec<std::string> b = a;
  b[0] = "changed";
  EXPECT_EQ(a[0], "x");
  Vec<std::string> c = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(c.size(), 2U);
  c = b;
  EXPECT_EQ(c[0], "changed");
  c = std::move(b);
  EXPECT_EQ(c.size(), 2U);
}

TEST(Vec, RepeatedAppendsGrowGeometrically) {
  Vec<int> v;
  const int chunk[] = {1, 2, 3};
  int reallocations = 0;
  std::size_t capacity = v.capacity();
  for (int i = 0; i < 10000; ++i) {
    v.append(std::begin(chunk), std::end(chunk));
    if (v.capacity() != capacity) {
      ++reallocations;
      capacity = v.capacity();
    }
  }
  EXPECT_EQ(v.size(), 30000U);
  EXPECT_LT(reallocations, 20);
  EXPECT_EQ(v[29999], 3);
}

TEST(Vec, CountConstructionPopAndClear) {
  Vec<std::string> v(3);
  EXPECT_EQ(v.size(), 3U);
  EXPECT_TRUE(v[2].empty());
  v.back() = "last";
  v.pop_back();
  EXPECT_EQ(v.size(), 2U);
  v.clear();
  EXPECT_TRUE(v.empty());
  v.emplace_back(5, 'z');
  EXPECT_EQ(v.at(0), "zzzzz");
}

}  // namespace
