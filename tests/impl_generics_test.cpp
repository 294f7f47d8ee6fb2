/*
 * Checks how an item's generics are split into the pieces of an impl header: the parameter list,
 * the argument list, the where clause and the item's own predicates. Each test parses a Rust item
 * and passes its generics to the splitting functions. The table compares printed text, and the
 * tests after it look at what text cannot show: that empty pieces hold no tokens, where each token
 * points, and how the apostrophe is spaced.
 */
#include "syntax/impl_generics.h"

#include <gtest/gtest.h>

#include <string_view>

#include "tests/support.h"

namespace impl_generics_test {

using syntax::to_string;
using testing_support::canon;

// The expected pieces for one item, where an empty string stands for no tokens.
struct Case {
  std::string_view source;
  // Keeps bounds and attributes but drops defaults, so `T: Clone = u8` becomes `T: Clone`.
  std::string_view impl_generics;
  // Bare names only: `const N: usize = 3` turns into `N`, and attributes are left out.
  std::string_view ty_generics;
  // Stays as the user wrote it, with or without a trailing comma, but is empty when the clause has
  // no predicate.
  std::string_view where_clause;
  // Ends in exactly one comma whether or not the user wrote one, so further predicates can follow
  // directly.
  std::string_view own_predicates;
  // Lifetimes and constants do not count, so `<'a, const N: usize>` gives false.
  bool has_type_param;
};

// clang-format off
const Case kCases[] = {
    {"struct Oops;", "", "", "", "", false},
    {"struct Wrapper<T>(T) where T: Clone;", "<T>", "<T>", "where T: Clone", "T: Clone,", true},
    {"struct Wrapper<T>(T) where T: Clone,;", "<T>", "<T>", "where T: Clone,", "T: Clone,", true},
    {"struct Wrapper<T> where { t: T }", "<T>", "<T>", "", "", true},
    {"struct Wrapper<T: Clone = u8>;", "<T: Clone>", "<T>", "", "", true},
    {"struct S<>;", "", "", "", "", false},
    {"struct S<'a, 'b: 'a, T: 'a + ?Sized, const N: usize = 3>(&'b T);",
     "<'a, 'b: 'a, T: 'a + ?Sized, const N: usize>", "<'a, 'b, T, N>", "", "", true},
    {"struct S<'a, const N: usize>(&'a [u8; N]);",
     "<'a, const N: usize>", "<'a, N>", "", "", false},
    {"struct S<#[may_dangle] T, #[a] 'a, #[b] const N: u8>;",
     "<#[may_dangle] T, #[a] 'a, #[b] const N: u8>", "<T, 'a, N>", "", "", true},
    {"struct S<T:>;", "<T:>", "<T>", "", "", true},
    {"enum E<T, U = Vec<T>> where T: A, for<'x> U: B<'x>, Vec<T>: C, { V(T, U) }",
     "<T, U>", "<T, U>", "where T: A, for<'x> U: B<'x>, Vec<T>: C,",
     "T: A, for<'x> U: B<'x>, Vec<T>: C,", true},
    {"union U<T: Copy> where T: Default { t: T }",
     "<T: Copy>", "<T>", "where T: Default", "T: Default,", true},
};
// clang-format on

TEST(ImplGenerics, SplitForImplHeader) {
  for (const auto& c : kCases) {
    auto p = testing_support::parse(c.source);
    ASSERT_NE(p, nullptr) << c.source;
    // A reference into the parsed item, so `p` has to outlive each use of it.
    const auto& g = p->input.generics;
    EXPECT_EQ(to_string(syntax::impl_generics(g)), canon(c.impl_generics)) << c.source;
    EXPECT_EQ(to_string(syntax::ty_generics(g)), canon(c.ty_generics)) << c.source;
    EXPECT_EQ(to_string(syntax::where_clause(g)), canon(c.where_clause)) << c.source;
    EXPECT_EQ(to_string(syntax::own_predicates(g)), canon(c.own_predicates)) << c.source;
    EXPECT_EQ(syntax::has_type_param(g), c.has_type_param) << c.source;
  }
}

// Empty pieces contribute no tokens at all, not even an empty `<>` or `where`.
TEST(ImplGenerics, NothingMeansNoTokens) {
  // Covers an item without generics, one with empty brackets and a bare `where`, and an enum whose
  // `where` is followed directly by its body.
  for (std::string_view source : {"struct Oops;", "struct S<> where;", "enum E where {}"}) {
    auto p = testing_support::parse(source);
    ASSERT_NE(p, nullptr) << source;
    const auto& g = p->input.generics;
    EXPECT_TRUE(syntax::impl_generics(g).empty()) << source;
    EXPECT_TRUE(syntax::ty_generics(g).empty()) << source;
    EXPECT_TRUE(syntax::where_clause(g).empty()) << source;
    EXPECT_TRUE(syntax::own_predicates(g).empty()) << source;
  }
}

// Copied tokens point back at the user's source; the brackets and commas
// the split adds are the generated code's own.
TEST(ImplGenerics, Spans) {
  auto p = testing_support::parse("struct W<'a, T: Clone>(&'a T) where T: Copy;");
  ASSERT_NE(p, nullptr);
  const auto& g = p->input.generics;
  auto where = [&p](syntax::Span s) { return testing_support::at(p->spans, s); };

  const auto ig = syntax::impl_generics(g);
  // The indexes below hold only for this exact token sequence, so a different one must end the
  // test here.
  ASSERT_EQ(to_string(ig), canon("<'a, T: Clone>"));
  EXPECT_EQ(where(ig.tokens[0].span), "call-site");  // <
  EXPECT_EQ(where(ig.tokens[1].span), "1:10");       // '
  EXPECT_EQ(where(ig.tokens[2].span), "1:11");       // a
  // The user's own comma at 1:12 is not copied; the split writes a new one.
  EXPECT_EQ(where(ig.tokens[3].span), "call-site");  // ,
  EXPECT_EQ(where(ig.tokens[4].span), "1:14");       // T
  EXPECT_EQ(where(ig.tokens[6].span), "1:17");       // Clone
  EXPECT_EQ(where(ig.tokens[7].span), "call-site");  // >

  const auto tg = syntax::ty_generics(g);
  EXPECT_EQ(where(tg.tokens[0].span), "call-site");
  // Index 4 is T, and it points at the declaration, not at the use in the field at 1:28.
  EXPECT_EQ(where(tg.tokens[4].span), "1:14");

  const auto wc = syntax::where_clause(g);
  EXPECT_EQ(where(wc.tokens[0].span), "1:31");  // where

  const auto own = syntax::own_predicates(g);
  ASSERT_EQ(to_string(own), canon("T: Copy,"));
  EXPECT_EQ(where(own.tokens[0].span), "1:37");
  // The source has no comma after `Copy`, so the last token is the one the split added.
  EXPECT_EQ(where(own.tokens.back().span), "call-site");
}

// The lifetime's apostrophe stays joint to its name, so the copy still reads
// as a lifetime when handed to the compiler.
TEST(ImplGenerics, LifetimeStaysJoint) {
  auto p = testing_support::parse("struct W<'a>(&'a u8);");
  ASSERT_NE(p, nullptr);
  const auto ig = syntax::impl_generics(p->input.generics);
  // The four tokens are `<`, the apostrophe, `a` and `>`, which puts the apostrophe at index 1.
  ASSERT_EQ(ig.size(), 4u);
  EXPECT_TRUE(ig.tokens[1].is_punct('\''));
  EXPECT_EQ(ig.tokens[1].spacing, syntax::Spacing::Joint);
}

}  // namespace impl_generics_test
