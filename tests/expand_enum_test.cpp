// Enum generation: one match arm per variant in `source`, `provide` and
// `fmt`, the inferred where clauses, one `From` per from field, and the spans
// of the arms.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/expand.h"
#include "tests/expand_support.h"
#include "tests/support.h"

namespace expand_enum_test {

using expand_testing::check;
using expand_testing::find;
using expand_testing::found;
using expand_testing::generate;
using expand_testing::items;

TEST(ImplEnum, EmitsTheErrorAndDisplayImpls) {
  check("expand_enum/emits_the_error_and_display_impls.rs",
        {
            {"no variants: an empty error impl, `match *self {}`", "enum E {}"},
            {"a generic enum without sources: Self bounds only, display bound from the message",
             "enum E<T> { #[error(\"invalid value {0:?}\")] Invalid(T) }"},
            {"lifetimes only: no Self predicate", "enum E<'a> { #[error(\"{0}\")] A(&'a str) }"},
            {"a transparent generic variant", "enum E<T> { #[error(transparent)] Other(T) }"},
            {"transparent as a whole: named and positional single fields",
             "#[error(transparent)] enum E { A(io::Error), B { inner: Inner } }"},
            {"no display anywhere and not all transparent: the user writes Display",
             "enum E<T> { A(#[source] T), #[error(transparent)] B(Inner), C }"},
            {"the enum's message, rewritten against each variant's fields",
             "#[error(\"failed: {0}\")] enum E { A(u32), B { code: u32 } }"},
        });
}

TEST(ImplEnum, InfersBoundsAcrossVariants) {
  check(
      "expand_enum/infers_bounds_across_variants.rs",
      {
          {"Option<T> and T sources share one predicate, before the Self predicate",
           "enum E<T> { #[error(\"a\")] A(#[source] Option<T>), #[error(\"b\")] B { source: T } }"},
          {"display bounds merge in variant order, field order within a variant",
           "enum E<T, U> { #[error(\"{0}\")] A(T), #[error(\"{1:?} {0}\")] B(U, T) }"},
          {"the own where clause first everywhere; From carries it alone; one adapter import",
           "enum E<T> where T: Clone { #[error(\"{0}\")] A(T), #[error(\"io\")] Io(#[from] "
           "io::Error) "
           "}"},
      });
}

TEST(ImplEnum, ConvertsFromEachFromFieldInVariantOrder) {
  check("expand_enum/converts_from_each_from_field_in_variant_order.rs",
        {
            {"two conversions after the display impl; an optional from field converts from E",
             "enum E { #[error(\"io\")] Io(#[from] io::Error), "
             "#[error(\"parse\")] Parse(#[from] ParseError), #[error(\"none\")] None, "
             "#[error(\"maybe\")] Maybe(#[from] Option<Inner>) }"},
            {"a backtrace beside the from field is captured",
             "enum E { #[error(\"t\")] Traced { #[from] cause: Inner, trace: Backtrace } }"},
        });
}

TEST(ImplEnum, ProvideArmsFollowTheFirstRuleThatApplies) {
  const auto g = generate(R"(enum E {
    #[error("a")] A { #[source] inner: Inner, trace: Backtrace },
    #[error("b")] B { #[backtrace] source: Inner },
    #[error("c")] C { #[source] inner: Inner, #[backtrace] trace: Backtrace },
    #[error("d")] D { #[backtrace] trace: Option<Backtrace> },
    #[error("f")] F(#[source] Option<Inner>, Backtrace),
    #[error("h")] H { #[backtrace] #[source] cause: Option<Inner> },
    #[error("g")] G,
  })");
  const auto out = items(g.text());
  ASSERT_EQ(out.size(), 2U);
  testing_support::expect_golden("expand_enum/provide_arms_follow_the_first_rule_that_applies.rs",
                                 out[0] + "\n");
}

TEST(ImplEnum, NoBacktraceAnywhereMeansNoProvide) {
  const auto g = generate("enum E { #[error(\"a\")] A(#[source] Inner), #[error(\"b\")] B }");
  // The word is part of both the method's name and the forwarding call, so a single search rules
  // out either one. A source alone is not enough to bring the method in.
  EXPECT_EQ(g.text().find("provide"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Spans of the arms.

TEST(ImplEnumSpans, TransparentForwardingPointsAtTheKeyword) {
  const auto g = generate("enum E {\n  #[error(transparent)]\n  Other(Inner) }");
  ASSERT_FALSE(g.out.empty());
  EXPECT_EQ(g.at(found(g.out, "transparent", 0).span), "call-site");  // the pattern
  EXPECT_EQ(g.at(found(g.out, "transparent", 1).span), "2:11");
  EXPECT_EQ(g.at(found(g.out, "std", 2).span), "2:11");
  EXPECT_EQ(g.at(found(g.out, "as_dyn_error").span), "2:11");
  EXPECT_EQ(g.at(found(g.out, "Other", 0).span), "3:3");
  // The display arm's binding carries the member's span: the keyword's here.
  EXPECT_EQ(g.at(found(g.out, "_0", 0).span), "2:11");
  EXPECT_EQ(g.at(found(g.out, "_0", 1).span), "2:11");
  // The forwarded binding is only located at the keyword: it names the
  // arm's own binding. The display arm's binding and its use are the
  // member's own, as written, and the formatter is at the mixed site.
  const syntax::Span keyword = found(g.out, "as_dyn_error").span;
  EXPECT_EQ(keyword.kind, syntax::Span::Kind::Input);
  EXPECT_EQ(found(g.out, "transparent", 1).span, syntax::Span::located_at(keyword));
  EXPECT_EQ(found(g.out, "_0", 0).span, keyword);
  EXPECT_EQ(found(g.out, "_0", 1).span, keyword);
  EXPECT_EQ(found(g.out, "__formatter", 1).span, syntax::Span::mixed_site());
}

// A message's bindings and the locals it is formatted from are located at
// the member and the literal with call-site hygiene, so they meet wherever
// each was written; the formatter is at the mixed site.
TEST(ImplEnumSpans, MessageBindingsAreLocatedAtTheirMembers) {
  using syntax::Span;
  const auto g = generate(
      "enum E {\n  #[error(\"{0} {code}\")]\n  A(u8),\n"
      "  #[error(\"{code}\")] B { code: u8 } }");
  ASSERT_FALSE(g.out.empty());
  // `E::A (_0) => ::core::write!(__formatter, "{field__0} {code}",
  // field__0 = _0.as_display(), code = code)`: A has no field `code`.
  const Span a = found(g.out, "field__0").span;
  EXPECT_EQ(g.at(a), "2:11");
  EXPECT_EQ(found(g.out, "_0", 0).span, Span::located_at(a));  // the binding
  EXPECT_EQ(found(g.out, "_0", 1).span, Span::located_at(a));
  EXPECT_EQ(found(g.out, "code", 1).span, a);  // the user's name to resolve
  // `E::B { code } => ::core::write!(__formatter, "{code}", code = code.as_display())`.
  const Span b = found(g.out, "code", 3).span;
  EXPECT_EQ(g.at(b), "4:11");
  EXPECT_EQ(g.at(found(g.out, "code", 2).span), "4:26");
  EXPECT_EQ(found(g.out, "code", 2).span.kind, Span::Kind::LocatedAt);
  EXPECT_EQ(found(g.out, "code", 4).span, Span::located_at(b));
  EXPECT_EQ(found(g.out, "as_display", 1).span, b);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(find(g.out, "__formatter", i), nullptr);
    EXPECT_EQ(found(g.out, "__formatter", i).span, Span::mixed_site());
  }
}

TEST(ImplEnumSpans, SourceArmsAndForwardingPointAtTheField) {
  const auto g = generate(
      "enum E {\n  A {\n    #[source] cause: Option<Inner>,\n"
      "    trace: Backtrace } }");
  ASSERT_FALSE(g.out.empty());
  // `source` 0 names the method; 1 and 2 are the source arm's binding and use.
  EXPECT_EQ(g.at(found(g.out, "source", 1).span), "call-site");
  EXPECT_EQ(g.at(found(g.out, "source", 2).span), "call-site");
  EXPECT_EQ(g.at(found(g.out, "as_ref").span), "3:15");
  EXPECT_EQ(g.at(found(g.out, "as_dyn_error").span), "3:7");
  // The provide arm: 3 is the binding, 4 the `Some(source)` of the `if let`,
  // 5 the bound field it tests, 6 the receiver.
  EXPECT_EQ(g.at(found(g.out, "source", 3).span), "call-site");
  EXPECT_EQ(g.at(found(g.out, "source", 4).span), "3:15");
  EXPECT_EQ(g.at(found(g.out, "source", 5).span), "call-site");
  EXPECT_EQ(g.at(found(g.out, "source", 6).span), "3:15");
  EXPECT_EQ(g.at(found(g.out, "mishapkit_provide").span), "3:15");
  EXPECT_EQ(g.at(found(g.out, "request", 1).span), "call-site");
  EXPECT_EQ(g.at(found(g.out, "provide_ref").span), "call-site");
}

// ---------------------------------------------------------------------------
// Models validation would have rejected break the generators' preconditions;
// they abort instead of emitting wrong code.

TEST(Generators, AbortOnAModelValidationRejects) {
  const char* broken[] = {
      "#[error(transparent)] struct E(A, B);",
      "#[error(transparent)] struct E;",
      "enum E { #[error(transparent)] A(X, Y) }",
      "enum E { #[error(\"a\")] A, B }",
  };
  for (const char* source : broken) {
    SCOPED_TRACE(source);
    auto parsed = testing_support::parse(source);
    ASSERT_NE(parsed, nullptr);
    auto model = mishapkit::Input::from_syntax(parsed->input);
    ASSERT_TRUE(model.ok());
    if (auto* s = model->as_struct()) {
      EXPECT_THROW(mishapkit::impl_struct(std::move(*s)), base::InternalError);
    } else {
      EXPECT_THROW(mishapkit::impl_enum(std::move(model->enum_item)), base::InternalError);
    }
  }
}

}  // namespace expand_enum_test
