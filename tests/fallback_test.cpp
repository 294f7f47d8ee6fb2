// The driver and the output after a diagnostic: the compile error first, then
// placeholder error and display impls that keep the rest of the program
// type-checking.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "src/expand.h"
#include "syntax/diagnostic.h"
#include "tests/expand_support.h"
#include "tests/support.h"

namespace fallback_test {

using expand_testing::find;
using expand_testing::found;
using testing_support::at;
using testing_support::canon;

// The message goes between the quotes as it stands, with no escaping, so it must hold no quote or
// backslash; the ones used in this file do not.
std::string error_of(std::string_view message) {
  return canon(std::string("::core::compile_error! { \"") + std::string(message) + "\" }");
}

// Calls `fallback` directly with a made-up diagnostic over the whole definition, so definitions
// that are perfectly valid can be used to test the placeholders. A source that does not parse
// gives an empty string, which matches no expected output.
std::string fallback_text(std::string_view source) {
  auto parsed = testing_support::parse(source);
  if (parsed == nullptr) return "";
  const syntax::Diagnostic d = syntax::error_over(parsed->input.tokens, "boom");
  return syntax::to_string(mishapkit::fallback(parsed->input, d));
}

// `error_impl` is a whole impl, ending in its empty body, while `display_header` stops before the
// body, which is the same for every case and is added by the test.
struct FallbackCase {
  const char* source;
  const char* error_impl;
  const char* display_header;  // the display impl up to its body
};

class FallbackForm : public testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackForm, EmitsTheErrorThenBothPlaceholders) {
  const FallbackCase& c = GetParam();
  // `unreachable!` never returns, so the body type-checks against `fmt::Result` without looking at
  // a field. It cannot run, because the `compile_error!` beside it stops the build.
  const std::string display_body =
      "{ fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result "
      "{ ::core::unreachable!() } }";
  const std::string attrs = "#[allow(unused_qualifications)] #[automatically_derived] ";
  // The whole output is compared, so an extra item would fail too. The two halves are put in
  // canonical form separately, hence the space joined in by hand.
  EXPECT_EQ(fallback_text(c.source),
            error_of("boom") + " " +
                canon(attrs + c.error_impl + " " + attrs + c.display_header + display_body));
}

// `std::error::Error` has Debug as a supertrait, which is the predicate added after the user's
// own. The cases follow the generics through both headers: `T: Clone = u8` loses its default,
// which Rust does not allow on an impl, and `<'a, T: 'a + ?Sized, const N: usize>` becomes plain
// `<'a, T, N>` after the type's name. An empty `where` is filled by the Debug predicate in the
// error impl and dropped from the display impl.
INSTANTIATE_TEST_SUITE_P(
    Generics, FallbackForm,
    testing::Values(
        FallbackCase{"struct Oops;",
                     "impl std::error::Error for Oops where for<'workaround> Oops: "
                     "::core::fmt::Debug, {}",
                     "impl ::core::fmt::Display for Oops"},
        FallbackCase{"struct Wrapper<T> where T: Clone { x: T }",
                     "impl<T> std::error::Error for Wrapper<T> where T: Clone, "
                     "for<'workaround> Wrapper<T>: ::core::fmt::Debug, {}",
                     "impl<T> ::core::fmt::Display for Wrapper<T> where T: Clone"},
        // The user's trailing comma is not doubled in the error impl and kept
        // in the display impl.
        FallbackCase{"struct Wrapper<T> where T: Clone, { x: T }",
                     "impl<T> std::error::Error for Wrapper<T> where T: Clone, "
                     "for<'workaround> Wrapper<T>: ::core::fmt::Debug, {}",
                     "impl<T> ::core::fmt::Display for Wrapper<T> where T: Clone,"},
        FallbackCase{"struct Wrapper<T> where { x: T }",
                     "impl<T> std::error::Error for Wrapper<T> where "
                     "for<'workaround> Wrapper<T>: ::core::fmt::Debug, {}",
                     "impl<T> ::core::fmt::Display for Wrapper<T>"},
        FallbackCase{"struct Wrapper<T: Clone = u8>(T);",
                     "impl<T: Clone> std::error::Error for Wrapper<T> where "
                     "for<'workaround> Wrapper<T>: ::core::fmt::Debug, {}",
                     "impl<T: Clone> ::core::fmt::Display for Wrapper<T>"},
        FallbackCase{
            "pub struct W<'a, T: 'a + ?Sized, const N: usize> where T: Send, &'a T: Sync "
            "{ x: &'a T }",
            "impl<'a, T: 'a + ?Sized, const N: usize> std::error::Error for W<'a, T, N> "
            "where T: Send, &'a T: Sync, for<'workaround> W<'a, T, N>: ::core::fmt::Debug, "
            "{}",
            "impl<'a, T: 'a + ?Sized, const N: usize> ::core::fmt::Display for "
            "W<'a, T, N> where T: Send, &'a T: Sync"},
        // Kind, variants and fields are not looked at.
        FallbackCase{"#[error(\"x\")] union U { a: u32, b: f32 }",
                     "impl std::error::Error for U where for<'workaround> U: "
                     "::core::fmt::Debug, {}",
                     "impl ::core::fmt::Display for U"},
        FallbackCase{"enum E<T> { #[error(\"{0}\")] A(T), B }",
                     "impl<T> std::error::Error for E<T> where "
                     "for<'workaround> E<T>: ::core::fmt::Debug, {}",
                     "impl<T> ::core::fmt::Display for E<T>"}),
    testing_support::NamedBy<&FallbackCase::source>{});

// Generics and names copied from the definition must keep their positions, so that a later
// complaint about them lands on the user's text. Tokens the fallback adds have no such place and
// sit at the call site.
TEST(Fallback, KeepsTheUsersSpansAndPutsItsOwnAtTheCallSite) {
  const std::string_view source = "struct Wrapper<T>\nwhere T: Clone { x: T }";
  auto parsed = testing_support::parse(source);
  ASSERT_NE(parsed, nullptr);
  const syntax::Diagnostic d = syntax::error_over(parsed->input.tokens, "boom");
  const syntax::TokenStream out = mishapkit::fallback(parsed->input, d);
  const auto& spans = parsed->spans;

  // Nothing precedes the error; it spans the diagnostic's range.
  ASSERT_FALSE(out.empty());
  // The output opens with the path `::core::compile_error`, so its first token is a colon.
  EXPECT_TRUE(out.tokens.front().is_punct(':'));
  // The two ends of the range travel on different tokens: the first colon has the diagnostic's
  // start, the message literal its end.
  EXPECT_EQ(out.tokens.front().span, d.start);
  EXPECT_EQ(found(out, "\"boom\"").span, d.end);

  EXPECT_EQ(at(spans, found(out, "Wrapper", 0).span), "1:8");
  // Both of these are in the error impl: number 0 follows `for` in the header, number 1 is the
  // subject of the Debug predicate. They come from the one `Wrapper` at 1:8.
  EXPECT_EQ(at(spans, found(out, "Wrapper", 1).span), "1:8");
  EXPECT_EQ(at(spans, found(out, "T", 0).span), "1:16");  // impl<T>
  // The parameter list `<T>` has no bound, so the first `Clone` is the where clause's, at column
  // 10 of the second line.
  EXPECT_EQ(at(spans, found(out, "Clone", 0).span), "2:10");
  EXPECT_EQ(at(spans, found(out, "impl").span), "call-site");
  // The lifetime's apostrophe is a token apart, so the name is looked up without it.
  EXPECT_EQ(at(spans, found(out, "workaround").span), "call-site");
  EXPECT_EQ(at(spans, found(out, "unreachable").span), "call-site");
  // The lifetime is declared by the `for<...>` and used nowhere.
  EXPECT_EQ(find(out, "workaround", 1), nullptr);
}

// ---------------------------------------------------------------------------
// The driver: generated items for a valid definition, the compile error and
// the placeholders for a broken one.

std::string derive_text(std::string_view source) {
  // Each call parses afresh, so repeated calls with one source do not share a parsed tree.
  auto parsed = testing_support::parse(source);
  if (parsed == nullptr) return "";
  return syntax::to_string(mishapkit::derive(parsed->input));
}

// Calls the model and `impl_struct` by hand and expects `derive` to give the same text, which
// shows that the driver adds nothing around the generated items.
TEST(Derive, ValidStructGivesTheGeneratedItemsOnly) {
  const std::string_view source = "#[error(\"oops\")] struct Oops;";
  auto parsed = testing_support::parse(source);
  ASSERT_NE(parsed, nullptr);
  auto model = mishapkit::Input::from_syntax(parsed->input);
  // The model is read through `->` just below, so a failed build has to stop the test here.
  ASSERT_TRUE(model.ok());
  const std::string generated = syntax::to_string(mishapkit::impl_struct(model->struct_item));
  EXPECT_EQ(derive_text(source), generated);
  EXPECT_EQ(derive_text(source).find("compile_error"), std::string::npos);
  // The definition itself is not repeated.
  EXPECT_EQ(derive_text(source).find("struct"), std::string::npos);
}

// `covered` is the piece of source under the diagnostic, written as text instead of positions, so
// a case can be reworded without recounting columns.
struct FailureCase {
  const char* source;
  const char* message;
  const char* covered;  // the source text the compile error spans
};

class DeriveFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(DeriveFailure, GivesTheFirstDiagnosticThenTheFallback) {
  const FailureCase& c = GetParam();
  auto parsed = testing_support::parse(c.source);
  ASSERT_NE(parsed, nullptr);

  // `try_expand` hands back the diagnostic itself, where `derive` turns it into output. The test
  // takes the message and range from the first and then checks that the second was built from the
  // same error.
  auto expanded = mishapkit::try_expand(parsed->input);
  ASSERT_FALSE(expanded.ok());
  EXPECT_EQ(expanded.error().message, c.message);
  EXPECT_EQ(testing_support::covered(c.source, parsed->spans, expanded.error()), c.covered);

  const syntax::TokenStream out = mishapkit::derive(parsed->input);
  // Comparing with `fallback` on the same input avoids spelling out the placeholders again; their
  // exact form is pinned by FallbackForm.
  EXPECT_EQ(syntax::to_string(out),
            syntax::to_string(mishapkit::fallback(parsed->input, expanded.error())));
  // Checks the message in the output without relying on `fallback` for the expected text, and that
  // nothing comes before it.
  EXPECT_TRUE(syntax::to_string(out).starts_with(error_of(c.message)));
}

// The width of the reported range depends on the error: an unsupported union covers the whole
// definition, a duplicate or misplaced attribute covers that attribute with its brackets, and a
// malformed `#[error]` covers the word `error` alone.
INSTANTIATE_TEST_SUITE_P(
    Stages, DeriveFailure,
    testing::Values(
        FailureCase{"union U { a: u32 }", "union as errors are not supported",
                    "union U { a: u32 }"},
        FailureCase{"struct E { #[source] #[source] a: A }", "duplicate #[source] attribute",
                    "#[source]"},
        FailureCase{"#[from] struct E { a: A }",
                    "not expected here; the #[from] attribute belongs on a specific field",
                    "#[from]"},
        // The model is built before validation: the malformed attribute of
        // the second field wins over the misplaced one on the struct.
        FailureCase{"#[from] struct E { a: A, #[error] b: B }",
                    "expected attribute arguments in parentheses: #[error(...)]", "error"}),
    testing_support::NamedBy<&FailureCase::source>{});

}  // namespace fallback_test
