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

using expand_testing::Case;
using expand_testing::check;
using expand_testing::find;
using expand_testing::found;
using expand_testing::generate;
using expand_testing::impl;
using expand_testing::items;

const std::string kSourceMatch =
    "fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> { "
    "use mishapkit::__private::AsDynError as _; #[allow(deprecated)] match self { ";
const std::string kProvideMatch =
    "fn provide<'_request>(&'_request self, request: &mut std::error::Request<'_request>) { "
    "#[allow(deprecated)] match self { ";
const std::string kFmt =
    "{ fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { ";
const std::string kDisplayMatch =
    "#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] match self { ";
const std::string kAdapter = "use mishapkit::__private::AsDisplay as _; ";
const std::string kForward =
    "{ use mishapkit::__private::MishapkitProvide as _; source.mishapkit_provide(request); ";
const std::string kOwnTrace = "request.provide_ref::<std::backtrace::Backtrace>(backtrace);";

TEST(ImplEnum, EmitsTheErrorAndDisplayImpls) {
  check({
      {"no variants: an empty error impl, `match *self {}`",
       "enum E {}",
       {impl(" std::error::Error for E {}"),
        impl(" ::core::fmt::Display for E ") + kFmt +
            "#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] "
            "match *self {} } }"}},
      {"a generic enum without sources: Self bounds only, display bound from the message",
       "enum E<T> { #[error(\"invalid value {0:?}\")] Invalid(T) }",
       {impl("<T> std::error::Error for E<T> where "
             "Self: ::core::fmt::Debug + ::core::fmt::Display {}"),
        impl("<T> ::core::fmt::Display for E<T> where T: ::core::fmt::Debug ") + kFmt +
            kDisplayMatch +
            "E::Invalid (_0) => ::core::write!(__formatter, \"invalid value {field__0:?}\", "
            "field__0 = _0), } } }"}},
      {"lifetimes only: no Self predicate",
       "enum E<'a> { #[error(\"{0}\")] A(&'a str) }",
       {impl("<'a> std::error::Error for E<'a> {}"),
        impl("<'a> ::core::fmt::Display for E<'a> ") + kFmt + kAdapter + kDisplayMatch +
            "E::A (_0) => ::core::write!(__formatter, \"{field__0}\", "
            "field__0 = _0.as_display()), } } }"}},
      {"a transparent generic variant",
       "enum E<T> { #[error(transparent)] Other(T) }",
       {impl("<T> std::error::Error for E<T> where T: std::error::Error, "
             "Self: ::core::fmt::Debug + ::core::fmt::Display { ") +
            kSourceMatch +
            "E::Other {0: transparent} => std::error::Error::source(transparent.as_dyn_error()), "
            "} } }",
        impl("<T> ::core::fmt::Display for E<T> where T: ::core::fmt::Display ") + kFmt +
            kDisplayMatch + "E::Other (_0) => ::core::fmt::Display::fmt(_0, __formatter), } } }"}},
      {"transparent as a whole: named and positional single fields",
       "#[error(transparent)] enum E { A(io::Error), B { inner: Inner } }",
       {impl(" std::error::Error for E { ") + kSourceMatch +
            "E::A {0: transparent} => std::error::Error::source(transparent.as_dyn_error()), "
            "E::B {inner: transparent} => std::error::Error::source(transparent.as_dyn_error()), "
            "} } }",
        impl(" ::core::fmt::Display for E ") + kFmt + kDisplayMatch +
            "E::A (_0) => ::core::fmt::Display::fmt(_0, __formatter), "
            "E::B { inner } => ::core::fmt::Display::fmt(inner, __formatter), } } }"}},
      {"no display anywhere and not all transparent: the user writes Display",
       "enum E<T> { A(#[source] T), #[error(transparent)] B(Inner), C }",
       {impl("<T> std::error::Error for E<T> where T: std::error::Error + 'static, "
             "Self: ::core::fmt::Debug + ::core::fmt::Display { ") +
        kSourceMatch +
        "E::A {0: source, ..} => ::core::option::Option::Some(source.as_dyn_error()), "
        "E::B {0: transparent} => std::error::Error::source(transparent.as_dyn_error()), "
        "E::C {..} => ::core::option::Option::None, } } }"}},
      {"the enum's message, rewritten against each variant's fields",
       "#[error(\"failed: {0}\")] enum E { A(u32), B { code: u32 } }",
       {impl(" std::error::Error for E {}"),
        impl(" ::core::fmt::Display for E ") + kFmt + kAdapter + kDisplayMatch +
            "E::A (_0) => ::core::write!(__formatter, \"failed: {field__0}\", "
            "field__0 = _0.as_display()), "
            "E::B { code } => ::core::write!(__formatter, \"failed: {0}\"), } } }"}},
  });
}

TEST(ImplEnum, InfersBoundsAcrossVariants) {
  check({
      {"Option<T> and T sources share one predicate, before the Self predicate",
       "enum E<T> { #[error(\"a\")] A(#[source] Option<T>), #[error(\"b\")] B { source: T } }",
       {impl("<T> std::error::Error for E<T> where T: std::error::Error + 'static, "
             "Self: ::core::fmt::Debug + ::core::fmt::Display { ") +
            kSourceMatch +
            "E::A {0: source, ..} => "
            "::core::option::Option::Some(source.as_ref()?.as_dyn_error()), "
            "E::B {source: source, ..} => ::core::option::Option::Some(source.as_dyn_error()), "
            "} } }",
        impl("<T> ::core::fmt::Display for E<T> ") + kFmt + kDisplayMatch +
            "E::A (_0) => __formatter.write_str(\"a\"), "
            "E::B { source } => __formatter.write_str(\"b\"), } } }"}},
      {"display bounds merge in variant order, field order within a variant",
       "enum E<T, U> { #[error(\"{0}\")] A(T), #[error(\"{1:?} {0}\")] B(U, T) }",
       {impl("<T, U> std::error::Error for E<T, U> where "
             "Self: ::core::fmt::Debug + ::core::fmt::Display {}"),
        impl("<T, U> ::core::fmt::Display for E<T, U> where "
             "T: ::core::fmt::Display + ::core::fmt::Debug, U: ::core::fmt::Display ") +
            kFmt + kAdapter + kDisplayMatch +
            "E::A (_0) => ::core::write!(__formatter, \"{field__0}\", "
            "field__0 = _0.as_display()), "
            "E::B (_0, _1) => ::core::write!(__formatter, \"{field__1:?} {field__0}\", "
            "field__1 = _1, field__0 = _0.as_display()), } } }"}},
      {"the own where clause first everywhere; From carries it alone; one adapter import",
       "enum E<T> where T: Clone { #[error(\"{0}\")] A(T), #[error(\"io\")] Io(#[from] io::Error) "
       "}",
       {impl("<T> std::error::Error for E<T> where T: Clone, "
             "Self: ::core::fmt::Debug + ::core::fmt::Display { ") +
            kSourceMatch +
            "E::A {..} => ::core::option::Option::None, "
            "E::Io {0: source, ..} => ::core::option::Option::Some(source.as_dyn_error()), } } }",
        impl("<T> ::core::fmt::Display for E<T> where T: Clone, T: ::core::fmt::Display ") + kFmt +
            kAdapter + kDisplayMatch +
            "E::A (_0) => ::core::write!(__formatter, \"{field__0}\", "
            "field__0 = _0.as_display()), "
            "E::Io (_0) => __formatter.write_str(\"io\"), } } }",
        impl(
            "<T> ::core::convert::From<io::Error> for E<T> where T: Clone { "
            "#[allow(deprecated)] fn from(source: io::Error) -> Self { E::Io { 0: source, } } }")}},
  });
}

TEST(ImplEnum, ConvertsFromEachFromFieldInVariantOrder) {
  check({
      {"two conversions after the display impl; an optional from field converts from E",
       "enum E { #[error(\"io\")] Io(#[from] io::Error), "
       "#[error(\"parse\")] Parse(#[from] ParseError), #[error(\"none\")] None, "
       "#[error(\"maybe\")] Maybe(#[from] Option<Inner>) }",
       {impl(" std::error::Error for E { ") + kSourceMatch +
            "E::Io {0: source, ..} => ::core::option::Option::Some(source.as_dyn_error()), "
            "E::Parse {0: source, ..} => ::core::option::Option::Some(source.as_dyn_error()), "
            "E::None {..} => ::core::option::Option::None, "
            "E::Maybe {0: source, ..} => "
            "::core::option::Option::Some(source.as_ref()?.as_dyn_error()), } } }",
        impl(" ::core::fmt::Display for E ") + kFmt + kDisplayMatch +
            "E::Io (_0) => __formatter.write_str(\"io\"), "
            "E::Parse (_0) => __formatter.write_str(\"parse\"), "
            "E::None {} => __formatter.write_str(\"none\"), "
            "E::Maybe (_0) => __formatter.write_str(\"maybe\"), } } }",
        impl(" ::core::convert::From<io::Error> for E { #[allow(deprecated)] "
             "fn from(source: io::Error) -> Self { E::Io { 0: source, } } }"),
        impl(" ::core::convert::From<ParseError> for E { #[allow(deprecated)] "
             "fn from(source: ParseError) -> Self { E::Parse { 0: source, } } }"),
        impl(" ::core::convert::From<Inner> for E { #[allow(deprecated)] "
             "fn from(source: Inner) -> Self { "
             "E::Maybe { 0: ::core::option::Option::Some(source), } } }")}},
      {"a backtrace beside the from field is captured",
       "enum E { #[error(\"t\")] Traced { #[from] cause: Inner, trace: Backtrace } }",
       {impl(" std::error::Error for E { ") + kSourceMatch +
            "E::Traced {cause: source, ..} => "
            "::core::option::Option::Some(source.as_dyn_error()), } } " +
            kProvideMatch + "E::Traced {trace: backtrace, cause: source, ..} => " + kForward +
            kOwnTrace + " } } } }",
        impl(" ::core::fmt::Display for E ") + kFmt + kDisplayMatch +
            "E::Traced { cause, trace } => __formatter.write_str(\"t\"), } } }",
        impl(" ::core::convert::From<Inner> for E { #[allow(deprecated)] "
             "fn from(source: Inner) -> Self { E::Traced { cause: source, "
             "trace: ::core::convert::From::from(std::backtrace::Backtrace::capture()), } } }")}},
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
  const std::string some = "::core::option::Option::Some(source.as_dyn_error()), ";
  const std::string some_ref = "::core::option::Option::Some(source.as_ref()?.as_dyn_error()), ";
  EXPECT_EQ(
      out[0],
      testing_support::canon(
          impl(" std::error::Error for E { ") + kSourceMatch + "E::A {inner: source, ..} => " +
          some + "E::B {source: source, ..} => " + some + "E::C {inner: source, ..} => " + some +
          "E::D {..} => ::core::option::Option::None, "
          "E::F {0: source, ..} => " +
          some_ref + "E::H {cause: source, ..} => " + some_ref +
          "E::G {..} => ::core::option::Option::None, } } " + kProvideMatch +
          // A backtrace found by its type: forward, then the own backtrace.
          "E::A {trace: backtrace, inner: source, ..} => " + kForward + kOwnTrace + " } " +
          // `#[backtrace]` on the source: forwarding only.
          "E::B {source: source, ..} => " + kForward + "} " +
          // `#[backtrace]` on another field: the own backtrace only.
          "E::C {trace: backtrace, ..} => { " + kOwnTrace + " } " +
          "E::D {trace: backtrace, ..} => { "
          "if let ::core::option::Option::Some(backtrace) = backtrace { " +
          kOwnTrace + " } } " +
          "E::F {1: backtrace, 0: source, ..} => { "
          "use mishapkit::__private::MishapkitProvide as _; "
          "if let ::core::option::Option::Some(source) = source { "
          "source.mishapkit_provide(request); } " +
          kOwnTrace + " } " +
          "E::H {cause: source, ..} => { "
          "use mishapkit::__private::MishapkitProvide as _; "
          "if let ::core::option::Option::Some(source) = source { "
          "source.mishapkit_provide(request); } } "
          "E::G {..} => {} } } }"));
}

TEST(ImplEnum, NoBacktraceAnywhereMeansNoProvide) {
  const auto g = generate("enum E { #[error(\"a\")] A(#[source] Inner), #[error(\"b\")] B }");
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
      EXPECT_THROW(mishapkit::impl_struct(std::move(*s)), syntax::InternalError);
    } else {
      EXPECT_THROW(mishapkit::impl_enum(std::move(model->enum_item)), syntax::InternalError);
    }
  }
}

}  // namespace expand_enum_test
