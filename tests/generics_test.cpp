/*
 * Checks how mentions of an item's type parameters are found in its field types, and how bounds
 * inferred from those types are merged into its where clause. Each test parses a small Rust item
 * and works on the resulting generics. The first half builds a ParamsInScope and asks it about
 * field types. The second half fills an InferredBounds and compares the clause it builds with
 * hand-written text, or compares token spans with line:column strings. The order of inserts
 * matters throughout, because the clause lists types and bounds in the order they first came in.
 */
#include "src/generics.h"

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "tests/support.h"

namespace {

using mishapkit::InferredBounds;
using mishapkit::ParamsInScope;
using mishapkit::Trait;
using syntax::TokenStream;
using testing_support::at;
using testing_support::canon;
using testing_support::parse;
using testing_support::tokens;

// `type` is Rust text that becomes the type of field `f`. `mentions` is the expected answer for an
// item that declares T and U as type parameters, next to the lifetime 'a and the constant N.
struct CrawlCase {
  const char* type;
  bool mentions;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CrawlCase. Failures then show the type's text instead of the raw bytes of the struct.
void PrintTo(const CrawlCase& c, std::ostream* os) { *os << c.type; }

class CrawlTest : public ::testing::TestWithParam<CrawlCase> {};

TEST_P(CrawlTest, MentionsOnlyThroughPathsAndTheirTypeArguments) {
  const CrawlCase& c = GetParam();
  // For `Vec<T>` this gives `struct S<'a, T, U: 'a, const N: usize> { f: Vec<T> }`. One header
  // serves the whole table, so what a case expects depends on the type text alone.
  const std::string source =
      std::string("struct S<'a, T, U: 'a, const N: usize> { f: ") + c.type + " }";
  auto parsed = parse(source);
  ASSERT_NE(parsed, nullptr);
  const ParamsInScope scope(parsed->input.generics);
  const syntax::Type& type = parsed->input.fields.fields.at(0).ty;
  EXPECT_EQ(scope.intersects(type), c.mentions) << c.type;

  // crawl only ever sets the flag.
  bool found = true;
  // The flag starts out true, so a type without a mention, such as `&T`, must leave it true. A
  // crawl that assigned its own answer would clear it here, and one flag could no longer gather
  // the result of several types.
  mishapkit::crawl(scope, type, found);
  EXPECT_TRUE(found) << c.type;
}

// A parameter counts when it is a whole path by itself, either as the type or as a type argument
// at some depth. `T<String>` and `T::Assoc` therefore do not count, nor does `Option<&T>`: its
// argument is a reference, and references, slices, tuples, pointers and function types are not
// entered. `Iterator<Item = T>` is false because a binding is not a type argument.
INSTANTIATE_TEST_SUITE_P(
    Types, CrawlTest,
    ::testing::Values(
        // a mention
        CrawlCase{"T", true}, CrawlCase{"U", true}, CrawlCase{"Vec<T>", true},
        CrawlCase{"Option<Box<T>>", true}, CrawlCase{"HashMap<String, T>", true},
        CrawlCase{"a::b<T>::c", true}, CrawlCase{"Option<Vec<T>>", true},
        CrawlCase{"Cow<'a, T>", true}, CrawlCase{"Vec::<T>", true},
        CrawlCase{"::std::vec::Vec<T>", true},
        // the trait of a qualified path is walked, its self type is not
        CrawlCase{"<X as Trait<T>>::Assoc", true},
        // not a mention
        CrawlCase{"&T", false}, CrawlCase{"&'a mut T", false}, CrawlCase{"[T; 2]", false},
        CrawlCase{"[T]", false}, CrawlCase{"(T,)", false}, CrawlCase{"(T)", false},
        CrawlCase{"*const T", false}, CrawlCase{"fn(T) -> T", false},
        CrawlCase{"Box<dyn Fn(T)>", false}, CrawlCase{"Box<dyn Debug + 'a>", false},
        CrawlCase{"T::Assoc", false}, CrawlCase{"<T as Trait>::Assoc", false},
        CrawlCase{"<T>::Assoc", false}, CrawlCase{"<X>::T", false}, CrawlCase{"T<String>", false},
        CrawlCase{"::T", false}, CrawlCase{"a::T", false}, CrawlCase{"Iterator<Item = T>", false},
        CrawlCase{"Option<&T>", false}, CrawlCase{"Box<dyn Fn(T) -> U>", false},
        CrawlCase{"m!(T)", false}, CrawlCase{"Tt", false}, CrawlCase{"String", false},
        CrawlCase{"Self", false},
        // lifetime and const parameters are not in scope
        CrawlCase{"Foo<N>", false}, CrawlCase{"Foo<'a>", false}, CrawlCase{"[u8; N]", false},
        CrawlCase{"Foo<{ T }>", false}),
    testing_support::NamedBy<&CrawlCase::type>{});

// Bounds and defaults are dropped from the names. The third case declares B before A and still
// expects A, B, so iterating over param_names must give name order, not declaration order.
TEST(ParamsInScopeTest, CollectsTypeParametersOnly) {
  struct Case {
    const char* source;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"struct E;", {}},
      {"struct E<'a, const N: usize>(&'a [u8; N]);", {}},
      {"struct E<'a, B: 'a = u8, A, const N: usize> { x: A }", {"A", "B"}},
      {"enum E<T> where T: Clone { V(T) }", {"T"}},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.source);
    ASSERT_NE(parsed, nullptr);
    const ParamsInScope scope(parsed->input.generics);
    // The names are copied into the same type as the expected list, so the two compare directly
    // and a failure prints both.
    const std::vector<std::string> names(scope.param_names.begin(), scope.param_names.end());
    EXPECT_EQ(names, c.names) << c.source;
  }
}

// With only a lifetime declared, T is an ordinary type name that belongs to something else. Even
// `T` and `Vec<T>` must then be reported as free of parameters.
TEST(ParamsInScopeTest, NothingMentionsAParameterOfAnItemWithoutOne) {
  auto parsed = parse("struct E<'a> { a: T, b: Vec<T>, c: Self, d: &'a str }");
  ASSERT_NE(parsed, nullptr);
  const ParamsInScope scope(parsed->input.generics);
  for (const auto& field : parsed->input.fields.fields) {
    EXPECT_FALSE(scope.intersects(field.ty)) << syntax::to_string(field.ty.tokens);
  }
}

// One insert: a type and a bound, each as Rust text, or a trait for the bound.
struct Insert {
  const char* type;
  // The alternative held here picks the overload of insert that `augmented` calls: text goes in as
  // tokens, a Trait as the enum value.
  std::variant<const char*, Trait> bound;
};

// Replays the inserts in order into a fresh collection and returns the printed clause, so no state
// carries over between cases.
std::string augmented(const syntax::Generics& generics, const std::vector<Insert>& inserts) {
  InferredBounds bounds;
  for (const Insert& insert : inserts) {
    const TokenStream type = tokens(insert.type);
    if (const auto* text = std::get_if<const char*>(&insert.bound)) {
      // The bound's tokens are gone after this statement and `type` after this iteration, while
      // the clause is built only after the loop. The collection therefore has to keep tokens of
      // its own.
      bounds.insert(type, tokens(*text).view());
    } else {
      bounds.insert(type, std::get<Trait>(insert.bound));
    }
  }
  return syntax::to_string(bounds.augment_where_clause(generics));
}

// `where` goes through canon before the comparison, so its spacing need not match the printer's.
// An empty string means that no clause at all is expected.
struct AugmentCase {
  const char* item;
  std::vector<Insert> inserts;
  const char* where;
};

// Inferred bounds merge with each other but not with the user's predicates: with `where T: Clone`
// and an inferred Debug, T appears in two predicates. In the first case E is inserted twice with
// the same bound and yields one predicate, while the two different traits for Self are joined by a
// plus.
TEST(AugmentWhereClauseTest, OrdersAndMergesPredicates) {
  const AugmentCase cases[] = {
      // the item's own clause, then the inferred types in first-insertion order
      {"struct S<T, E> where T: Clone { t: T, e: E }",
       {{"E", "std::error::Error + 'static"},
        {"Self", Trait::Debug},
        {"Self", Trait::Display},
        {"E", "std::error::Error + 'static"}},
       "where T: Clone, E: std::error::Error + 'static, Self: ::core::fmt::Debug + "
       "::core::fmt::Display"},
      // a repeated pair adds nothing
      {"struct S<T>(T);",
       {{"T", Trait::Display}, {"T", Trait::Display}},
       "where T: ::core::fmt::Display"},
      // bounds keep insertion order, not trait order
      {"struct S<T>(T);",
       {{"T", Trait::Display}, {"T", Trait::Debug}, {"T", Trait::Display}},
       "where T: ::core::fmt::Display + ::core::fmt::Debug"},
      // types keep first-insertion order, not name order
      {"struct S<T, U>(T, U);",
       {{"U", Trait::Debug}, {"T", Trait::Debug}, {"U", Trait::Display}},
       "where U: ::core::fmt::Debug + ::core::fmt::Display, T: ::core::fmt::Debug"},
      // types and bounds are compared by their printed text
      {"struct S<T>(Vec<T>);",
       {{"Vec<T>", "std::error::Error"}, {"Vec < T >", "std::error::Error"}},
       "where Vec<T>: std::error::Error"},
      {"struct S<T>(T);",
       {{"T", Trait::Debug}, {"T", "::core::fmt::Debug"}},
       "where T: ::core::fmt::Debug"},
      // the user's trailing comma separates the own predicates from the inferred ones
      {"struct S<T>(T) where T: Clone,;",
       {{"T", Trait::Debug}},
       "where T: Clone, T: ::core::fmt::Debug"},
      {"struct S<T>(T) where T: Clone, T: Send;",
       {{"T", Trait::Debug}},
       "where T: Clone, T: Send, T: ::core::fmt::Debug"},
      // an empty own clause takes the inferred predicates
      {"struct S<T> where { t: T }", {{"T", Trait::Debug}}, "where T: ::core::fmt::Debug"},
      // nothing inserted: the own clause unchanged, nothing when it has no predicate
      {"struct S<T>(T) where T: Clone,;", {}, "where T: Clone,"},
      {"struct S<T>(T) where T: Clone;", {}, "where T: Clone"},
      {"struct S<T>(T);", {}, ""},
      {"struct S<T> where { t: T }", {}, ""},
  };
  for (const AugmentCase& c : cases) {
    auto parsed = parse(c.item);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(augmented(parsed->input.generics, c.inserts), canon(c.where)) << c.item;
  }
}

// Building the clause must neither use up the collection nor write into the parsed item.
TEST(AugmentWhereClauseTest, LeavesTheCollectionAndTheItemAsTheyWere) {
  auto parsed = parse("struct S<T>(T) where T: Clone;");
  ASSERT_NE(parsed, nullptr);
  InferredBounds bounds;
  bounds.insert(tokens("T"), Trait::Debug);
  const std::string first = syntax::to_string(bounds.augment_where_clause(parsed->input.generics));
  // If the first call had appended its predicate to the item's clause, this second one would print
  // `T: ::core::fmt::Debug` twice.
  EXPECT_EQ(syntax::to_string(bounds.augment_where_clause(parsed->input.generics)), first);
  EXPECT_EQ(syntax::to_string(parsed->input.generics.where_clause->tokens),
            canon("where T: Clone"));
}

// Generated separators are at the call site; the user's tokens and the
// inserted ones keep their spans, those of the first insertion of a type.
TEST(AugmentWhereClauseTest, KeepsTheSpansOfInsertedTokens) {
  const char* source =
      "struct S<T>(T, Vec<T>)\n"
      "where T: Clone;";
  auto parsed = parse(source);
  ASSERT_NE(parsed, nullptr);
  const auto& fields = parsed->input.fields.fields;

  InferredBounds bounds;
  // This is the first insertion of T, so the output takes the span of the field's type, 1:13, and
  // not that of the declaration at 1:10.
  bounds.insert(fields[0].ty.tokens, Trait::Display);
  bounds.insert(tokens("T"), Trait::Debug);  // same text: the field's tokens stay
  TokenStream bound;
  // Marker borrows the span of `Vec`, which is why 1:16 occurs twice in the expected list.
  bound.push_ident("Marker", fields[1].ty.tokens.front().span);  // a bound with a span
  bounds.insert(fields[1].ty.tokens, bound.view());
  const TokenStream out = bounds.augment_where_clause(parsed->input.generics);
  ASSERT_EQ(syntax::to_string(out),
            canon("where T: Clone, T: ::core::fmt::Display + ::core::fmt::Debug, Vec<T>: Marker"));

  std::vector<std::string> where;
  for (const auto& token : out.tokens) where.push_back(at(parsed->spans, token.span));
  std::vector<std::string> expected = {"2:1", "2:7", "2:8", "2:10"};  // where T: Clone
  // Appends n entries for generated tokens, which have no place in the source.
  const auto call_site = [&](std::size_t n) { expected.insert(expected.end(), n, "call-site"); };
  call_site(1);                  // ,
  expected.push_back("1:13");    // T, the field's
  // Each `::` is two punctuation tokens, so `::core::fmt::Display` counts 3 * 2 + 3 = 9. Together
  // with the colon, the plus, the second path and the comma that makes 21.
  call_site(1 + 9 + 1 + 9 + 1);  // : ::core::fmt::Display + ::core::fmt::Debug ,
  for (const char* t : {"1:16", "1:19", "1:20", "1:21"}) expected.push_back(t);  // Vec<T>
  call_site(1);                                                                  // :
  expected.push_back("1:16");                                                    // Marker
  EXPECT_EQ(where, expected);
}

// The second item has a `where` without predicates. Its keyword is still reused, with the user's
// span at 2:1, rather than replaced by a generated one.
TEST(AugmentWhereClauseTest, WritesWhereAtTheCallSiteOnlyWhenTheItemHasNone) {
  struct Case {
    const char* item;
    std::string where_at;
  };
  const Case cases[] = {{"struct S<T>(T);", "call-site"}, {"struct S<T>\nwhere { t: T }", "2:1"}};
  for (const Case& c : cases) {
    auto parsed = parse(c.item);
    ASSERT_NE(parsed, nullptr);
    InferredBounds bounds;
    bounds.insert(parsed->input.generics.params.at(0).name, Trait::Debug);
    const TokenStream out = bounds.augment_where_clause(parsed->input.generics);
    // An empty stream has no front token, so the test must stop here before reading one.
    ASSERT_FALSE(out.empty()) << c.item;
    EXPECT_TRUE(out.tokens.front().is_ident("where")) << c.item;
    EXPECT_EQ(at(parsed->spans, out.tokens.front().span), c.where_at) << c.item;
  }
}

// Many fields over few distinct types: still one predicate per type.
TEST(AugmentWhereClauseTest, ManyInsertsMergeIntoOnePredicatePerType) {
  auto parsed = parse("struct S<A, B>(A, B);");
  ASSERT_NE(parsed, nullptr);
  const TokenStream a = tokens("A");
  const TokenStream b = tokens("Vec<B>");
  InferredBounds bounds;
  for (int i = 0; i < 10000; ++i) {
    // The first four rounds produce every pair: A with Debug, Vec<B> with Display, A with Display,
    // Vec<B> with Debug. The remaining rounds add nothing, and the two types end up with their
    // bounds in opposite orders.
    bounds.insert(i % 2 == 0 ? a.view() : b.view(), i % 3 == 0 ? Trait::Debug : Trait::Display);
  }
  EXPECT_EQ(syntax::to_string(bounds.augment_where_clause(parsed->input.generics)),
            canon("where A: ::core::fmt::Debug + ::core::fmt::Display, Vec<B>: "
                  "::core::fmt::Display + ::core::fmt::Debug"));
}

}  // namespace
