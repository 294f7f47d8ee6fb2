// Struct generation: the exact items for each kind of struct, their where
// clauses, and the spans compiler errors in the generated code point at.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "src/expand.h"
#include "tests/expand_support.h"
#include "tests/support.h"

namespace expand_struct_test {

using expand_testing::check;
using expand_testing::find;
using expand_testing::found;
using expand_testing::generate;
using expand_testing::items;

// The cases vary which of message, source and `transparent` a struct has. Even `struct
// Plain(u8);`, with none of them, has to yield an item: `check` fails when the output does not
// begin with the marker attribute, and empty output does not.
TEST(ImplStruct, EmitsThePiecesEachStructCallsFor) {
  // The golden file's blocks follow this list, so adding, reordering or rewording a case, its
  // description included, changes the expected text too.
  check("expand_struct/emits_the_pieces_each_struct_calls_for.rs",
        {
            {"message only: an empty error impl, the pattern before the message",
             "#[error(\"oops\")] struct Oops;"},
            {"a field in the message and an explicit source",
             "#[error(\"cannot read {path}\")] struct ReadFailed { path: String, #[source] cause: "
             "io::Error }"},
            {"no message, not transparent: the error impl alone", "struct Plain { source: Inner }"},
            {"nothing at all", "struct Plain(u8);"},
            {"transparent over a type parameter", "#[error(transparent)] struct E<T>(T);"},
            {"transparent over a concrete type: no bounds",
             "#[error(transparent)] struct E { inner: io::Error }"},
        });
}

// Two conditions are kept apart here: whether the source's type mentions a type parameter, and
// whether the struct has one at all. `E<T>` with an `io::Error` source has a parameter the source
// does not use, so the Self bounds remain but no bound on T; `E<'a, const N: usize>` has no type
// parameter and loses the Self bounds as well.
TEST(ImplStruct, InfersTheErrorBoundsOfGenericSources) {
  check("expand_struct/infers_the_error_bounds_of_generic_sources.rs",
        {
            {"a source of type T", "struct E<T> { #[source] cause: T }"},
            {"an optional source: the bound is still on T, the value goes through as_ref",
             "struct E<T> { source: Option<T> }"},
            {"a concrete source in a generic struct: only the Self bounds",
             "struct E<T> { #[source] cause: io::Error, value: T }"},
            {"the user's own predicates stay first",
             "struct E<T> where T: Clone { #[source] cause: T }"},
            {"lifetime and const parameters only: no Self bounds",
             "struct E<'a, const N: usize> { #[source] cause: io::Error, name: &'a str }"},
        });
}

// For `{b:?} {a}` the message meets U (Debug) first and T (Display) second, yet the predicate on T
// comes first because field `a` is declared first. A fixed order keeps the output independent of
// how the message is worded.
TEST(ImplStruct, DisplayBoundsFollowFieldOrder) {
  check("expand_struct/display_bounds_follow_field_order.rs",
        {
            {"b is formatted before a; the predicates follow the fields",
             "#[error(\"{b:?} {a}\")] struct E<T, U> { a: T, b: U }"},
            {"one field formatted both ways: Debug before Display, after the own predicates",
             "#[error(\"{0} {0:?}\")] struct E<T>(T) where T: Clone;"},
            {"a field whose type mentions no parameter adds nothing",
             "#[error(\"{code}\")] struct E<T> { code: u32, value: T }"},
        });
}

// Order matters when source and backtrace are both present: Rust's error `Request` keeps the first
// value offered for a type, so a backtrace from the source takes precedence over the struct's own.
TEST(ImplStruct, ProvidesTheBacktraceAndForwardsToTheSource) {
  check("expand_struct/provides_the_backtrace_and_forwards_to_the_source.rs",
        {
            {"a backtrace alone: no use line", "struct E { trace: Backtrace }"},
            {"an optional backtrace", "struct E { #[backtrace] trace: Option<Backtrace> }"},
            {"a source and a backtrace: the source first",
             "struct E { #[source] inner: Inner, trace: Backtrace }"},
            {"optional source and optional backtrace",
             "struct E { #[source] inner: Option<Inner>, #[backtrace] trace: Option<Backtrace> }"},
            {"one field both source and backtrace: forwarding only",
             "struct E { #[source] #[backtrace] inner: Inner }"},
            {"positional fields", "struct E(#[source] Inner, Backtrace);"},
        });
}

// A Rust struct literal may not name a field twice, which is why a `#[from]` field that is also
// the backtrace must be initialised once. The generic case shows that bounds inferred for the
// error impl do not leak into the From impl.
TEST(ImplStruct, ConvertsFromTheFromField) {
  check("expand_struct/converts_from_the_from_field.rs",
        {
            {"error, display, From in that order", "#[error(\"io\")] struct E(#[from] io::Error);"},
            {"an optional from field with a backtrace beside it",
             "struct E { #[from] cause: Option<io::Error>, trace: Backtrace }"},
            {"the from field is its own backtrace: not initialised twice",
             "struct E { #[from] #[backtrace] inner: Inner }"},
            {"a generic struct: From carries the own where clause only",
             "struct E<T> where T: Clone { #[from] cause: T }"},
        });
}

// ---------------------------------------------------------------------------
// Spans: where the compiler reports a problem in the generated code.

TEST(ImplStructSpans, TransparentForwardingPointsAtTheKeyword) {
  const auto g = generate("#[error(transparent)]\nstruct E {\n  inner: Inner }");
  // `generate` returns empty output when the source fails to parse or validate, and after a failed
  // parse `g.parsed` is null. Stopping here keeps `g.at` from dereferencing it.
  ASSERT_FALSE(g.out.empty());
  EXPECT_EQ(g.at(found(g.out, "std", 2).span), "1:9");  // std::error::Error::source(...)
  // Indexes count from 0, so this is the second `self`; the first is the method's receiver.
  EXPECT_EQ(g.at(found(g.out, "self", 1).span), "1:9");
  EXPECT_EQ(g.at(found(g.out, "as_dyn_error").span), "1:9");
  EXPECT_EQ(g.at(found(g.out, "inner").span), "3:3");
  // The trait's name is the generator's own and stays at the call site, unlike the method call
  // made through it.
  EXPECT_EQ(g.at(found(g.out, "AsDynError").span), "call-site");
  EXPECT_EQ(g.at(found(g.out, "E").span), "2:8");
}

// The expected positions are `line:column` text counted from 1. They are compared with the
// `std::string` that `at` returns, so the contents are compared and not the pointers.
struct SourceSpanCase {
  const char* source;
  const char* as_dyn_error;  // where `.as_dyn_error()` points
  const char* as_ref;        // where `.as_ref()?` points, nullptr when absent
};

// An attribute wins over the field name: in `  #[source] cause` the word `source` starts at column
// 5, after two spaces, `#` and `[`. With no attribute, the member named `source` at column 3 is
// used. For an Option the two calls split: `.as_dyn_error()` stays at the attribute, `.as_ref()?`
// goes to the member at column 13.
TEST(ImplStructSpans, TheSourceValuePointsAtWhatMadeItTheSource) {
  const SourceSpanCase cases[] = {
      {"struct E {\n  #[source] cause: Inner }", "2:5", nullptr},
      {"struct E {\n  #[from] cause: Inner }", "2:5", nullptr},
      {"struct E {\n  source: Inner }", "2:3", nullptr},
      {"struct E {\n  #[source] cause: Option<Inner> }", "2:5", "2:13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto g = generate(c.source);
    ASSERT_FALSE(g.out.empty());
    EXPECT_EQ(g.at(found(g.out, "as_dyn_error").span), c.as_dyn_error);
    EXPECT_EQ(g.at(found(g.out, "self", 1).span), c.as_dyn_error);
    EXPECT_EQ(g.at(found(g.out, "Some").span), "call-site");
    // Absence is tested with `find`, since `found` would itself fail the test when the token is
    // not there.
    if (c.as_ref != nullptr) {
      EXPECT_EQ(g.at(found(g.out, "as_ref").span), c.as_ref);
    } else {
      EXPECT_EQ(find(g.out, "as_ref"), nullptr);
    }
  }
}

TEST(ImplStructSpans, ForwardingToTheSourcePointsAtItsMember) {
  const auto g = generate("struct E {\n  #[source] inner: Option<Inner>,\n  trace: Backtrace }");
  ASSERT_FALSE(g.out.empty());
  // The two spaces and `#[source] ` take columns 1 to 12, so 2:13 is the member `inner` and not
  // its attribute, where the `source` method's value points.
  EXPECT_EQ(g.at(found(g.out, "mishapkit_provide").span), "2:13");
  EXPECT_EQ(g.at(found(g.out, "if").span), "2:13");
  EXPECT_EQ(g.at(found(g.out, "request", 1).span), "call-site");  // the forwarded argument
  EXPECT_EQ(g.at(found(g.out, "provide_ref").span), "call-site");
}

TEST(ImplStructSpans, TheMessageKeepsItsLiteralsSpan) {
  const auto g = generate("#[error(\"{0}\")]\nstruct E(u8);");
  ASSERT_FALSE(g.out.empty());
  // A literal token's text includes its quotes. The user's `{0}` has been rewritten to
  // `{field__0}`, but the new literal still carries the position of the one it replaces.
  EXPECT_EQ(g.at(found(g.out, "\"{field__0}\"").span), "1:9");
  // `find` compares whole token texts, so neither the literal nor a name such as `field__0` can
  // match `_0`.
  EXPECT_EQ(g.at(found(g.out, "_0").span), "1:9");  // the pattern's binding
}

// The names the generated code declares and uses must meet even when the
// tokens they point at came from different sides of a macro: `self` and the
// bindings are located at the user's token with call-site hygiene, the
// formatter is at the mixed site. Whatever a diagnostic points at keeps its
// own span.
TEST(ImplStructSpans, GeneratedNamesAreOnlyLocatedAtTheUsersTokens) {
  using syntax::Span;
  // `g.at` prints the same position for a plain input span and a located-at one, so the position
  // tests above cannot tell them apart. Comparing whole spans against this value can.
  const auto located_at = [](const syntax::Token& t) { return Span::located_at(t.span); };
  {
    const auto g = generate("#[error(transparent)]\nstruct E {\n  inner: Inner }");
    ASSERT_FALSE(g.out.empty());
    const auto& method = found(g.out, "as_dyn_error");
    // Checked before the comparison below, so that `self` is known to take its position from a
    // real user token.
    EXPECT_EQ(method.span.kind, Span::Kind::Input);
    EXPECT_EQ(found(g.out, "self", 1).span, located_at(method));
  }
  {
    const auto g = generate(
        "#[error(\"x\")]\nstruct E {\n  #[source] cause: Option<Inner>,\n  trace: Backtrace }");
    ASSERT_FALSE(g.out.empty());
    const auto& method = found(g.out, "as_dyn_error");
    EXPECT_EQ(method.span.kind, Span::Kind::Input);
    EXPECT_EQ(found(g.out, "self", 1).span, located_at(method));
    // `&self.cause` of the provide forwarding, at the member.
    const auto& provide = found(g.out, "mishapkit_provide");
    EXPECT_EQ(provide.span.kind, Span::Kind::Input);
    // The count runs over both methods: receiver and use in `source` are numbers 0 and 1, receiver
    // and use in the provide method 2 and 3.
    EXPECT_EQ(found(g.out, "self", 3).span, located_at(provide));
  }
  {
    // `let Self { code } = self; ::core::write!(__formatter, "{code}", code = code.as_display())`
    const auto g = generate("#[error(\"{code}\")]\nstruct E {\n  code: u8 }");
    ASSERT_FALSE(g.out.empty());
    const auto& literal = found(g.out, "\"{code}\"");
    // The three `code` identifiers are the pattern's binding, the argument's name and the
    // argument's value, in that order. The `{code}` inside the literal is part of one literal
    // token and is not counted.
    EXPECT_EQ(g.at(found(g.out, "code", 0).span), "3:3");
    EXPECT_EQ(found(g.out, "code", 0).span.kind, Span::Kind::LocatedAt);
    EXPECT_EQ(found(g.out, "code", 1).span, literal.span);  // the argument's name
    // The binding and this use have different positions, the member and the literal, but both are
    // only located there, so the use still resolves to the binding.
    EXPECT_EQ(found(g.out, "code", 2).span, located_at(literal));
    EXPECT_EQ(found(g.out, "as_display").span, literal.span);
  }
  // A message with a field, one without and a forwarded display take different routes to the
  // formatter, and each must name it the same way.
  for (const char* source : {"#[error(\"x {0}\")] struct E(u8);", "#[error(\"x\")] struct E;",
                             "#[error(transparent)] struct E(Inner);"}) {
    SCOPED_TRACE(source);
    const auto g = generate(source);
    ASSERT_FALSE(g.out.empty());
    // The parameter and its one use.
    ASSERT_NE(find(g.out, "__formatter", 1), nullptr);
    // Number 1 exists and number 2 does not, so there are exactly two; the loop below therefore
    // covers them all.
    EXPECT_EQ(find(g.out, "__formatter", 2), nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(found(g.out, "__formatter", i).span, Span::mixed_site());
  }
}

}  // namespace expand_struct_test
