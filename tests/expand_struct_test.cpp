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

using expand_testing::canon_items;
using expand_testing::Case;
using expand_testing::check;
using expand_testing::find;
using expand_testing::found;
using expand_testing::generate;
using expand_testing::impl;
using expand_testing::items;

const std::string kSource =
    "fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> { "
    "use mishapkit::__private::AsDynError as _; ";
const std::string kProvide =
    "fn provide<'_request>(&'_request self, request: &mut std::error::Request<'_request>) { ";
const std::string kFmt =
    "{ #[allow(clippy::used_underscore_binding)] "
    "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { ";

TEST(ImplStruct, EmitsThePiecesEachStructCallsFor) {
  check({
      {"message only: an empty error impl, the pattern before the message",
       "#[error(\"oops\")] struct Oops;",
       {impl(" std::error::Error for Oops {}"),
        impl(" ::core::fmt::Display for Oops ") + kFmt +
            "#[allow(unused_variables, deprecated)] let Self {} = self; "
            "__formatter.write_str(\"oops\") } }"}},
      {"a field in the message and an explicit source",
       "#[error(\"cannot read {path}\")] struct ReadFailed { path: String, #[source] cause: "
       "io::Error }",
       {impl(" std::error::Error for ReadFailed { ") + kSource +
            "::core::option::Option::Some(self.cause.as_dyn_error()) } }",
        impl(" ::core::fmt::Display for ReadFailed ") + kFmt +
            "use mishapkit::__private::AsDisplay as _; "
            "#[allow(unused_variables, deprecated)] let Self { path, cause } = self; "
            "::core::write!(__formatter, \"cannot read {path}\", path = path.as_display()) } }"}},
      {"no message, not transparent: the error impl alone",
       "struct Plain { source: Inner }",
       {impl(" std::error::Error for Plain { ") + kSource +
        "::core::option::Option::Some(self.source.as_dyn_error()) } }"}},
      {"nothing at all", "struct Plain(u8);", {impl(" std::error::Error for Plain {}")}},
      {"transparent over a type parameter",
       "#[error(transparent)] struct E<T>(T);",
       {impl("<T> std::error::Error for E<T> where T: std::error::Error, "
             "Self: ::core::fmt::Debug + ::core::fmt::Display { ") +
            kSource + "std::error::Error::source(self.0.as_dyn_error()) } }",
        impl("<T> ::core::fmt::Display for E<T> where T: ::core::fmt::Display ") + kFmt +
            "::core::fmt::Display::fmt(&self.0, __formatter) } }"}},
      {"transparent over a concrete type: no bounds",
       "#[error(transparent)] struct E { inner: io::Error }",
       {impl(" std::error::Error for E { ") + kSource +
            "std::error::Error::source(self.inner.as_dyn_error()) } }",
        impl(" ::core::fmt::Display for E ") + kFmt +
            "::core::fmt::Display::fmt(&self.inner, __formatter) } }"}},
  });
}

TEST(ImplStruct, InfersTheErrorBoundsOfGenericSources) {
  check({
      {"a source of type T",
       "struct E<T> { #[source] cause: T }",
       {impl("<T> std::error::Error for E<T> where T: std::error::Error + 'static, "
             "Self: ::core::fmt::Debug + ::core::fmt::Display { ") +
        kSource + "::core::option::Option::Some(self.cause.as_dyn_error()) } }"}},
      {"an optional source: the bound is still on T, the value goes through as_ref",
       "struct E<T> { source: Option<T> }",
       {impl("<T> std::error::Error for E<T> where T: std::error::Error + 'static, "
             "Self: ::core::fmt::Debug + ::core::fmt::Display { ") +
        kSource + "::core::option::Option::Some(self.source.as_ref()?.as_dyn_error()) } }"}},
      {"a concrete source in a generic struct: only the Self bounds",
       "struct E<T> { #[source] cause: io::Error, value: T }",
       {impl("<T> std::error::Error for E<T> where "
             "Self: ::core::fmt::Debug + ::core::fmt::Display { ") +
        kSource + "::core::option::Option::Some(self.cause.as_dyn_error()) } }"}},
      {"the user's own predicates stay first",
       "struct E<T> where T: Clone { #[source] cause: T }",
       {impl("<T> std::error::Error for E<T> where T: Clone, T: std::error::Error + 'static, "
             "Self: ::core::fmt::Debug + ::core::fmt::Display { ") +
        kSource + "::core::option::Option::Some(self.cause.as_dyn_error()) } }"}},
      {"lifetime and const parameters only: no Self bounds",
       "struct E<'a, const N: usize> { #[source] cause: io::Error, name: &'a str }",
       {impl("<'a, const N: usize> std::error::Error for E<'a, N> { ") + kSource +
        "::core::option::Option::Some(self.cause.as_dyn_error()) } }"}},
  });
}

TEST(ImplStruct, DisplayBoundsFollowFieldOrder) {
  check({
      {"b is formatted before a; the predicates follow the fields",
       "#[error(\"{b:?} {a}\")] struct E<T, U> { a: T, b: U }",
       {impl("<T, U> std::error::Error for E<T, U> where "
             "Self: ::core::fmt::Debug + ::core::fmt::Display {}"),
        impl("<T, U> ::core::fmt::Display for E<T, U> where T: ::core::fmt::Display, "
             "U: ::core::fmt::Debug ") +
            kFmt +
            "use mishapkit::__private::AsDisplay as _; "
            "#[allow(unused_variables, deprecated)] let Self { a, b } = self; "
            "::core::write!(__formatter, \"{b:?} {a}\", b = b, a = a.as_display()) } }"}},
      {"one field formatted both ways: Debug before Display, after the own predicates",
       "#[error(\"{0} {0:?}\")] struct E<T>(T) where T: Clone;",
       {impl("<T> std::error::Error for E<T> where T: Clone, "
             "Self: ::core::fmt::Debug + ::core::fmt::Display {}"),
        impl("<T> ::core::fmt::Display for E<T> where T: Clone, "
             "T: ::core::fmt::Debug + ::core::fmt::Display ") +
            kFmt +
            "use mishapkit::__private::AsDisplay as _; "
            "#[allow(unused_variables, deprecated)] let Self (_0) = self; "
            "::core::write!(__formatter, \"{field__0} {field__0:?}\", "
            "field__0 = _0.as_display()) } }"}},
      {"a field whose type mentions no parameter adds nothing",
       "#[error(\"{code}\")] struct E<T> { code: u32, value: T }",
       {impl("<T> std::error::Error for E<T> where "
             "Self: ::core::fmt::Debug + ::core::fmt::Display {}"),
        impl("<T> ::core::fmt::Display for E<T> ") + kFmt +
            "use mishapkit::__private::AsDisplay as _; "
            "#[allow(unused_variables, deprecated)] let Self { code, value } = self; "
            "::core::write!(__formatter, \"{code}\", code = code.as_display()) } }"}},
  });
}

TEST(ImplStruct, ProvidesTheBacktraceAndForwardsToTheSource) {
  const std::string own_trace = "request.provide_ref::<std::backtrace::Backtrace>(&self.trace);";
  check({
      {"a backtrace alone: no use line",
       "struct E { trace: Backtrace }",
       {impl(" std::error::Error for E { ") + kProvide + own_trace + " } }"}},
      {"an optional backtrace",
       "struct E { #[backtrace] trace: Option<Backtrace> }",
       {impl(" std::error::Error for E { ") + kProvide +
        "if let ::core::option::Option::Some(backtrace) = &self.trace { "
        "request.provide_ref::<std::backtrace::Backtrace>(backtrace); } } }"}},
      {"a source and a backtrace: the source first",
       "struct E { #[source] inner: Inner, trace: Backtrace }",
       {impl(" std::error::Error for E { ") + kSource +
        "::core::option::Option::Some(self.inner.as_dyn_error()) } " + kProvide +
        "use mishapkit::__private::MishapkitProvide as _; "
        "self.inner.mishapkit_provide(request); " +
        own_trace + " } }"}},
      {"optional source and optional backtrace",
       "struct E { #[source] inner: Option<Inner>, #[backtrace] trace: Option<Backtrace> }",
       {impl(" std::error::Error for E { ") + kSource +
        "::core::option::Option::Some(self.inner.as_ref()?.as_dyn_error()) } " + kProvide +
        "use mishapkit::__private::MishapkitProvide as _; "
        "if let ::core::option::Option::Some(source) = &self.inner { "
        "source.mishapkit_provide(request); } "
        "if let ::core::option::Option::Some(backtrace) = &self.trace { "
        "request.provide_ref::<std::backtrace::Backtrace>(backtrace); } } }"}},
      {"one field both source and backtrace: forwarding only",
       "struct E { #[source] #[backtrace] inner: Inner }",
       {impl(" std::error::Error for E { ") + kSource +
        "::core::option::Option::Some(self.inner.as_dyn_error()) } " + kProvide +
        "use mishapkit::__private::MishapkitProvide as _; "
        "self.inner.mishapkit_provide(request); } }"}},
      {"positional fields",
       "struct E(#[source] Inner, Backtrace);",
       {impl(" std::error::Error for E { ") + kSource +
        "::core::option::Option::Some(self.0.as_dyn_error()) } " + kProvide +
        "use mishapkit::__private::MishapkitProvide as _; "
        "self.0.mishapkit_provide(request); "
        "request.provide_ref::<std::backtrace::Backtrace>(&self.1); } }"}},
  });
}

TEST(ImplStruct, ConvertsFromTheFromField) {
  check({
      {"error, display, From in that order",
       "#[error(\"io\")] struct E(#[from] io::Error);",
       {impl(" std::error::Error for E { ") + kSource +
            "::core::option::Option::Some(self.0.as_dyn_error()) } }",
        impl(" ::core::fmt::Display for E ") + kFmt +
            "#[allow(unused_variables, deprecated)] let Self (_0) = self; "
            "__formatter.write_str(\"io\") } }",
        impl(" ::core::convert::From<io::Error> for E { #[allow(deprecated)] "
             "fn from(source: io::Error) -> Self { E { 0: source, } } }")}},
      {"an optional from field with a backtrace beside it",
       "struct E { #[from] cause: Option<io::Error>, trace: Backtrace }",
       {impl(" std::error::Error for E { ") + kSource +
            "::core::option::Option::Some(self.cause.as_ref()?.as_dyn_error()) } " + kProvide +
            "use mishapkit::__private::MishapkitProvide as _; "
            "if let ::core::option::Option::Some(source) = &self.cause { "
            "source.mishapkit_provide(request); } "
            "request.provide_ref::<std::backtrace::Backtrace>(&self.trace); } }",
        impl(" ::core::convert::From<io::Error> for E { #[allow(deprecated)] "
             "fn from(source: io::Error) -> Self { E { "
             "cause: ::core::option::Option::Some(source), "
             "trace: ::core::convert::From::from(std::backtrace::Backtrace::capture()), } } }")}},
      {"the from field is its own backtrace: not initialised twice",
       "struct E { #[from] #[backtrace] inner: Inner }",
       {impl(" std::error::Error for E { ") + kSource +
            "::core::option::Option::Some(self.inner.as_dyn_error()) } " + kProvide +
            "use mishapkit::__private::MishapkitProvide as _; "
            "self.inner.mishapkit_provide(request); } }",
        impl(" ::core::convert::From<Inner> for E { #[allow(deprecated)] "
             "fn from(source: Inner) -> Self { E { inner: source, } } }")}},
      {"a generic struct: From carries the own where clause only",
       "struct E<T> where T: Clone { #[from] cause: T }",
       {impl("<T> std::error::Error for E<T> where T: Clone, T: std::error::Error + 'static, "
             "Self: ::core::fmt::Debug + ::core::fmt::Display { ") +
            kSource + "::core::option::Option::Some(self.cause.as_dyn_error()) } }",
        impl("<T> ::core::convert::From<T> for E<T> where T: Clone { #[allow(deprecated)] "
             "fn from(source: T) -> Self { E { cause: source, } } }")}},
  });
}

// ---------------------------------------------------------------------------
// Spans: where the compiler reports a problem in the generated code.

TEST(ImplStructSpans, TransparentForwardingPointsAtTheKeyword) {
  const auto g = generate("#[error(transparent)]\nstruct E {\n  inner: Inner }");
  ASSERT_FALSE(g.out.empty());
  EXPECT_EQ(g.at(found(g.out, "std", 2).span), "1:9");  // std::error::Error::source(...)
  EXPECT_EQ(g.at(found(g.out, "self", 1).span), "1:9");
  EXPECT_EQ(g.at(found(g.out, "as_dyn_error").span), "1:9");
  EXPECT_EQ(g.at(found(g.out, "inner").span), "3:3");
  EXPECT_EQ(g.at(found(g.out, "AsDynError").span), "call-site");
  EXPECT_EQ(g.at(found(g.out, "E").span), "2:8");
}

struct SourceSpanCase {
  const char* source;
  const char* as_dyn_error;  // where `.as_dyn_error()` points
  const char* as_ref;        // where `.as_ref()?` points, nullptr when absent
};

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
  EXPECT_EQ(g.at(found(g.out, "mishapkit_provide").span), "2:13");
  EXPECT_EQ(g.at(found(g.out, "if").span), "2:13");
  EXPECT_EQ(g.at(found(g.out, "request", 1).span), "call-site");  // the forwarded argument
  EXPECT_EQ(g.at(found(g.out, "provide_ref").span), "call-site");
}

TEST(ImplStructSpans, TheMessageKeepsItsLiteralsSpan) {
  const auto g = generate("#[error(\"{0}\")]\nstruct E(u8);");
  ASSERT_FALSE(g.out.empty());
  EXPECT_EQ(g.at(found(g.out, "\"{field__0}\"").span), "1:9");
  EXPECT_EQ(g.at(found(g.out, "_0").span), "1:9");  // the pattern's binding
}

// The names the generated code declares and uses must meet even when the
// tokens they point at came from different sides of a macro: `self` and the
// bindings are located at the user's token with call-site hygiene, the
// formatter is at the mixed site. Whatever a diagnostic points at keeps its
// own span.
TEST(ImplStructSpans, GeneratedNamesAreOnlyLocatedAtTheUsersTokens) {
  using syntax::Span;
  const auto located_at = [](const syntax::Token& t) { return Span::located_at(t.span); };
  {
    const auto g = generate("#[error(transparent)]\nstruct E {\n  inner: Inner }");
    ASSERT_FALSE(g.out.empty());
    const auto& method = found(g.out, "as_dyn_error");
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
    EXPECT_EQ(found(g.out, "self", 3).span, located_at(provide));
  }
  {
    // `let Self { code } = self; ::core::write!(__formatter, "{code}", code = code.as_display())`
    const auto g = generate("#[error(\"{code}\")]\nstruct E {\n  code: u8 }");
    ASSERT_FALSE(g.out.empty());
    const auto& literal = found(g.out, "\"{code}\"");
    EXPECT_EQ(g.at(found(g.out, "code", 0).span), "3:3");
    EXPECT_EQ(found(g.out, "code", 0).span.kind, Span::Kind::LocatedAt);
    EXPECT_EQ(found(g.out, "code", 1).span, literal.span);  // the argument's name
    EXPECT_EQ(found(g.out, "code", 2).span, located_at(literal));
    EXPECT_EQ(found(g.out, "as_display").span, literal.span);
  }
  for (const char* source : {"#[error(\"x {0}\")] struct E(u8);", "#[error(\"x\")] struct E;",
                             "#[error(transparent)] struct E(Inner);"}) {
    SCOPED_TRACE(source);
    const auto g = generate(source);
    ASSERT_FALSE(g.out.empty());
    // The parameter and its one use.
    ASSERT_NE(find(g.out, "__formatter", 1), nullptr);
    EXPECT_EQ(find(g.out, "__formatter", 2), nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(found(g.out, "__formatter", i).span, Span::mixed_site());
  }
}

}  // namespace expand_struct_test
