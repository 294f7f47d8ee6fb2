// The core's growable array: the operations whose mistakes would corrupt
// memory or order rather than fail loudly.
#include "base/vec.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "base/opt.h"
#include "base/slice.h"
#include "syntax/token.h"
#include "tools/std_interop.h"

namespace {

using base::Vec;

TEST(Vec, PushingAnElementOfItselfWhileGrowingCopiesItFirst) {
  Vec<std::string> v;
  v.push_back(std::string(40, 'a'));  // long enough to live on the heap
  for (int i = 0; i < 10; ++i) v.push_back(v.front());
  ASSERT_EQ(v.size(), 11U);
  for (const auto& s : v) EXPECT_EQ(s, std::string(40, 'a'));
}

// A record of the kinds the core keeps in arrays: members with initialisers,
// views, options, arrays, spans, and one plain member without an initialiser.
struct Record {
  int number = 7;
  const int* pointer = nullptr;
  int plain;  // NOLINT(cppcoreguidelines-pro-type-member-init): brace-initialised to 0
  syntax::Span span;
  base::Slice<int> view;
  base::Opt<std::size_t> option;
  Vec<int> items;
};

// An element built from no arguments has every member's initial value, also
// where the slot held an element before and while the array grows.
TEST(Vec, ElementsBuiltFromNoArgumentsStartFromTheirInitialisers) {
  static const int kOne = 1;
  Vec<Record> records;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 9; ++i) {
      Record& r = *records.emplace_back();
      EXPECT_EQ(r.number, 7);
      EXPECT_EQ(r.pointer, nullptr);
      EXPECT_EQ(r.plain, 0);
      EXPECT_EQ(r.span, syntax::Span::call_site());
      EXPECT_TRUE(r.view.empty());
      EXPECT_FALSE(r.option.has_value());
      EXPECT_TRUE(r.items.empty());
      // Written over, so that the next round reuses dirty slots.
      r.number = -1;
      r.pointer = &kOne;
      r.plain = 5;
      r.span = syntax::Span{3};
      r.view = base::Slice<int>(&kOne, 1);
      r.option = std::size_t{9};
      r.items.push_back(i);
    }
    ASSERT_EQ(records.size(), 9U);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(records[i].items.front(), i);
    while (!records.empty()) records.pop_back();
  }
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

// A moving assignment from an array that the target itself holds (a tree
// replaced by one of its subtrees) must take that array before destroying
// its own elements; from itself it changes nothing.
struct Node {
  std::string name;
  Vec<Node> kids;
};

TEST(Vec, MovingAssignmentFromInsideItselfOrFromItself) {
  Vec<Node> tree;
  tree.push_back(Node{std::string(40, 'p'), {}});
  tree[0].kids.push_back(Node{std::string(40, 'a'), {}});
  tree[0].kids.push_back(Node{std::string(40, 'b'), {}});
  tree = std::move(tree[0].kids);
  ASSERT_EQ(tree.size(), 2U);
  EXPECT_EQ(tree[0].name, std::string(40, 'a'));
  EXPECT_EQ(tree[1].name, std::string(40, 'b'));

  Vec<std::string> v{std::string(40, 'x'), "y"};
  Vec<std::string>& same = v;
  v = std::move(same);
  ASSERT_EQ(v.size(), 2U);
  EXPECT_EQ(v[0], std::string(40, 'x'));
  EXPECT_EQ(v[1], "y");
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

// Strings and tokens grow by copying their bytes: short, heap and borrowed
// text must all come through, each heap buffer still owned exactly once
// (the sanitizer builds catch a double free or a leak).
TEST(Vec, GrowthMovesStringsOfEveryKindByTheirBytes) {
  const std::string fixed = "a borrowed text of some length";
  Vec<base::String> v;
  std::vector<std::string> want;
  for (int i = 0; i < 100; ++i) {
    switch (i % 3) {
      case 0:
        want.push_back(std::to_string(i));
        v.push_back(base::String(want.back()));
        break;
      case 1:
        want.push_back(std::string(20 + i, 'h'));
        v.push_back(base::String(want.back()));
        break;
      default:
        want.push_back(fixed);
        v.push_back(base::String::borrow(fixed));
    }
  }
  ASSERT_EQ(v.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(std::string(v[i]), want[i]) << i;
    EXPECT_EQ(v[i].c_str()[v[i].size()], 0) << i;
  }
  EXPECT_EQ(v[2].data(), fixed.data());
}

TEST(Vec, AppendedTokensOwnTheirTextApartFromTheSource) {
  syntax::TokenStream copy;
  {
    syntax::TokenStream source;
    source.push_ident("short", syntax::Span{1});
    source.push_literal("\"a literal far too long to sit inside its token\"", syntax::Span{2});
    source.push_punct(',', syntax::Spacing::Alone, syntax::Span{3});
    copy.append(source);
    copy.append(source);
    source.tokens[1].text.append(" changed");
  }
  ASSERT_EQ(copy.size(), 6U);
  for (std::size_t i = 0; i < copy.size(); i += 3) {
    EXPECT_EQ(copy.tokens[i].text, "short");
    EXPECT_EQ(copy.tokens[i + 1].text, "\"a literal far too long to sit inside its token\"");
    EXPECT_EQ(copy.tokens[i + 1].span, syntax::Span{2});
    EXPECT_TRUE(copy.tokens[i + 2].is_punct(','));
  }
}

// Out of memory in the middle of an append: the elements copied so far stay
// counted in and the rest are never destroyed (the sanitizer builds would
// catch a destructor run on raw memory).
TEST(Vec, AnAppendWhoseCopyThrowsKeepsWhatWasBuilt) {
  struct Fragile {
    int value = 0;
    std::string text = std::string(30, 'f');  // on the heap: a double free shows
    Fragile() = default;
    explicit Fragile(int v) : value(v) {}
    Fragile(const Fragile& other) : value(other.value), text(other.text) {
      if (value == 3) throw std::bad_alloc();
    }
    Fragile(Fragile&&) = default;
    Fragile& operator=(const Fragile&) = default;
    Fragile& operator=(Fragile&&) = default;
    ~Fragile() = default;
  };
  const std::vector<Fragile> source = [] {
    std::vector<Fragile> out;
    for (int i = 1; i <= 5; ++i) out.emplace_back(i);
    return out;
  }();
  Vec<Fragile> v;
  v.push_back(Fragile(0));
  EXPECT_THROW(v.append(source.data(), source.data() + source.size()), std::bad_alloc);
  ASSERT_EQ(v.size(), 3U);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i].value, i);
}

}  // namespace
