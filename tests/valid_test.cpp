// Validation: every rule with its message and the exact source it covers,
// which rule wins when several fail, and what passes.
#include "src/valid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/ast.h"
#include "syntax/parse.h"
#include "test_support/parse_type.h"
#include "tests/support.h"

namespace valid_test {

using mishapkit::Field;
using mishapkit::Input;
using mishapkit::Member;
using testing_support::Parsed;

// What `run` leaves behind, in three states: no `parsed` and no `status` when lexing or parsing
// failed, `parsed` alone when building the model failed, and both once validation gave a verdict.
struct Outcome {
  // Kept next to the verdict because a diagnostic holds spans, not positions: `covered` looks them
  // up in `parsed->spans`, so the table has to outlive `run`.
  std::unique_ptr<Parsed> parsed;
  // Empty means validation was never reached, which is different from a status that is ok. Check
  // `has_value()` before dereferencing.
  std::optional<syntax::Status> status;
};

// Takes Rust text through parsing, the model and validation, stopping at the first stage that
// fails. A failure before validation is recorded as a test failure here and leaves `status` empty,
// so a typo in a case's source cannot pass for a verdict. The model is a local and is gone on
// return; callers work from the status and the parsed spans.
Outcome run(std::string_view source) {
  Outcome out;
  out.parsed = testing_support::parse(source);
  if (out.parsed == nullptr) return out;
  auto input = Input::from_syntax(out.parsed->input);
  if (!input) {
    // `ADD_FAILURE` does not stop the test, so the early return with an empty status is what makes
    // the caller's `ASSERT_TRUE(out.status.has_value())` end it.
    ADD_FAILURE() << "model failed: " << input.error().message << "\n" << source;
    return out;
  }
  out.status = mishapkit::validate(*input);
  return out;
}

// The messages are compared whole, so rewording one in the validator means changing it here as
// well. This one and the next two serve structs, enums and variants alike.
constexpr const char* kFromOnItem =
    "not expected here; the #[from] attribute belongs on a specific field";
constexpr const char* kSourceOnItem =
    "not expected here; the #[source] attribute belongs on a specific field";
constexpr const char* kBacktraceOnItem =
    "not expected here; the #[backtrace] attribute belongs on a specific field";
// Reported over the display attribute whichever of the two comes first. An enum's own message
// counts too: `#[error("x")] enum E { #[error(transparent)] A(X) }` is reported at the enum's
// `#[error("x")]`.
constexpr const char* kBoth = "cannot have both #[error(transparent)] and a display attribute";
// One text for two shapes, told apart by what is covered: the attribute for a struct, the whole
// variant, with its attributes and any discriminant, for an enum. No fields and two fields both
// fail.
constexpr const char* kOneField = "#[error(transparent)] requires exactly one field";
constexpr const char* kTransparentStructSource = "transparent error struct can't contain #[source]";
constexpr const char* kTransparentVariantSource = "transparent variant can't contain #[source]";
constexpr const char* kDupFrom = "duplicate #[from] attribute";
constexpr const char* kDupSource = "duplicate #[source] attribute";
constexpr const char* kDupBacktrace = "duplicate #[backtrace] attribute";
// Covers the attribute on the field, even where the struct is itself transparent and the two
// attributes differ only in spacing.
constexpr const char* kTransparentOnField =
    "#[error(transparent)] needs to go outside the enum or struct, not on an individual field";
// Expected whenever `#[source]` sits on one field and `#[from]` on another, in either order; the
// covered text is the `#[from]`.
constexpr const char* kFromNotSource =
    "#[from] is only supported on the source field, not any other field";
// Beside the `#[from]` field at most a backtrace is accepted. `#[from] a: Inner, t:
// Option<Backtrace>` fails, while the same type marked `#[backtrace]` passes, and a plain
// `Backtrace` passes without the attribute.
constexpr const char* kFromFields =
    "deriving From requires no fields other than source and backtrace";
// Covers the field's whole type rather than the lifetime inside it: `x: Box<Thing<'_>>` is
// reported over `Box<Thing<'_>>`.
constexpr const char* kLifetime =
    "non-static lifetimes are not allowed in the source of an error, because std::error::Error "
    "requires the source is dyn Error + 'static";
constexpr const char* kDisplayOnField =
    "not expected here; the #[error(...)] attribute belongs on top of a struct or an enum variant";
// Expected for a variant without a message once another variant has one; an enum with no messages
// at all passes.
constexpr const char* kMissingDisplay = "missing #[error(\"...\")] display attribute";
// Covers the later field including its attribute. A variant without `#[from]` in between does not
// hide the clash.
constexpr const char* kSameFrom =
    "cannot derive From because another variant has the same source type";

// One input that must be rejected, with the diagnostic it must produce.
struct FailCase {
  // A complete derive input. It is also the text from which the test's name is made.
  const char* source;
  const char* message;
  // The source text the diagnostic covers. Where two attributes read the
  // same, the one expected is written with an extra space (`#[from ]`); the
  // tokens are the same, so only the covered text tells them apart.
  const char* covered;
};

// Validation reports a single diagnostic, so a row meant for one rule must not break an earlier
// one. For example, `#[error(transparent)] struct E(#[source] A, B);` breaks both the field count
// and the source rule, and the count is what is reported. A row's position leads its test name, so
// inserting one renumbers the tests after it.
const FailCase kFailCases[] = {
    // Attributes that belong on a field, on the item or a variant.
    {"#[from] struct E { a: A }", kFromOnItem, "#[from]"},
    {"#[source] struct E;", kSourceOnItem, "#[source]"},
    {"#[backtrace] struct E;", kBacktraceOnItem, "#[backtrace]"},
    {"#[from] enum E { #[error(\"a\")] A }", kFromOnItem, "#[from]"},
    {"enum E { #[source] A }", kSourceOnItem, "#[source]"},
    {"enum E { #[error(\"a\")] #[backtrace] A }", kBacktraceOnItem, "#[backtrace]"},
    // Display and transparent together: over the display attribute, whatever the order.
    {"#[error(\"x\")] #[error(transparent)] struct E(A);", kBoth, "#[error(\"x\")]"},
    {"#[error(transparent)] #[error(\"x\")] struct E(A);", kBoth, "#[error(\"x\")]"},
    {"enum E { #[error(transparent)] #[error(\"x\")] A(X) }", kBoth, "#[error(\"x\")]"},
    // The enum's message reaches a transparent variant and conflicts there.
    {"#[error(\"x\")] enum E { #[error(transparent)] A(X) }", kBoth, "#[error(\"x\")]"},

    // Transparent structs: over the attribute.
    {"#[error(transparent)] struct E;", kOneField, "#[error(transparent)]"},
    {"#[error(transparent)] struct E {}", kOneField, "#[error(transparent)]"},
    {"#[error(transparent)] struct E(A, B);", kOneField, "#[error(transparent)]"},
    {"#[error(transparent)] struct E(#[source] A);", kTransparentStructSource, "#[source]"},
    // Transparent variants: the count over the whole variant.
    {"enum E { #[error(transparent)] A(X, Y) }", kOneField, "#[error(transparent)] A(X, Y)"},
    {"enum E { #[error(transparent)] A }", kOneField, "#[error(transparent)] A"},
    {"enum E { #[error(transparent)] A = 1 }", kOneField, "#[error(transparent)] A = 1"},
    {"#[error(transparent)] enum E { A(X), B(X, Y) }", kOneField, "B(X, Y)"},
    {"enum E { #[error(transparent)] A { #[source] x: X } }", kTransparentVariantSource,
     "#[source]"},

    // Across one field list.
    {"struct E { #[from] a: A, #[from ] b: B }", kDupFrom, "#[from ]"},
    {"struct E { #[source] a: A, #[source ] b: B }", kDupSource, "#[source ]"},
    {"struct E { #[backtrace] a: Backtrace, #[backtrace ] b: Backtrace }", kDupBacktrace,
     "#[backtrace ]"},
    {"enum E { V(#[source] A, #[source ] B) }", kDupSource, "#[source ]"},
    {"struct E { #[error(transparent)] a: A }", kTransparentOnField, "#[error(transparent)]"},
    {"struct E { #[from] a: A, #[source] b: B }", kFromNotSource, "#[from]"},
    {"struct E { #[source] a: A, #[from] b: B }", kFromNotSource, "#[from]"},
    {"struct E(#[source] A, #[from] B);", kFromNotSource, "#[from]"},
    // The fields a `From` impl cannot fill.
    {"struct E { #[from] source: Inner, extra: u32 }", kFromFields, "#[from]"},
    {"struct E(#[from] Inner, u8);", kFromFields, "#[from]"},
    {"struct E { #[from] #[backtrace] source: Inner, other: Backtrace }", kFromFields, "#[from]"},
    {"struct E { #[from] a: Inner, #[backtrace] t: Option<Backtrace>, c: u8 }", kFromFields,
     "#[from]"},
    {"struct E { #[from] a: Inner, t: Backtrace, c: u8 }", kFromFields, "#[from]"},
    {"struct E { #[from] a: Inner, t: Option<Backtrace> }", kFromFields, "#[from]"},
    {"enum E { V { #[from] a: Inner, b: u8 } }", kFromFields, "#[from]"},
    // Lifetimes in an explicit source or from field: over the type.
    {"struct E<'a> { #[source] source: &'a str }", kLifetime, "&'a str"},
    {"struct E<'a> { #[from] x: Wrapper<'a> }", kLifetime, "Wrapper<'a>"},
    {"struct E { #[source] x: Box<Thing<'_>> }", kLifetime, "Box<Thing<'_>>"},
    {"struct E<'a> { #[source] x: &'a Inner }", kLifetime, "&'a Inner"},
    {"struct E<'a> { #[source] x: a::b::Thing<Vec<&'a str>> }", kLifetime,
     "a::b::Thing<Vec<&'a str>>"},
    {"struct E<'a> { #[source] x: Thing<'static, 'a> }", kLifetime, "Thing<'static, 'a>"},
    {"struct E<'a> { x: u8, #[from] #[source] y: Thing<'a> }", kFromFields, "#[from]"},
    {"enum E<'a> { V(#[from] &'a str) }", kLifetime, "&'a str"},

    // A message on a field.
    {"struct E { #[error(\"x\")] a: A }", kDisplayOnField, "#[error(\"x\")]"},
    {"enum E { #[error(\"v\")] V(#[error(\"x\")] A) }", kDisplayOnField, "#[error(\"x\")]"},

    // Enums: a variant without a message where others have one, over the variant.
    {"enum E { #[error(\"a\")] A, B }", kMissingDisplay, "B"},
    {"enum E { #[error(\"a\")] A, #[allow(dead_code)] B = 3 }", kMissingDisplay,
     "#[allow(dead_code)] B = 3"},
    {"enum E { #[error(\"a\")] A, #[error(transparent)] B(X), C { x: u8 } }", kMissingDisplay,
     "C { x: u8 }"},
    // Two conversions from one type, over the later whole field. Types match
    // by their tokens, not by how they are spaced.
    {"enum E { #[error(\"a\")] A(#[from] io::Error), #[error(\"b\")] B(#[from] io :: Error) }",
     kSameFrom, "#[from] io :: Error"},
    {"enum E { A { #[from] source: X }, B, C { #[from] inner: X } }", kSameFrom,
     "#[from] inner: X"},
    {"enum E { A(#[from] Option<X>), B(#[from] Option< X >) }", kSameFrom, "#[from] Option< X >"},

    // Order: the first failing rule is the one reported.
    {"#[from] #[error(transparent)] struct E(A, B);", kFromOnItem, "#[from]"},
    {"#[backtrace] #[source] #[from] struct E;", kFromOnItem, "#[from]"},
    {"#[backtrace] #[source] struct E;", kSourceOnItem, "#[source]"},
    {"#[error(transparent)] #[backtrace] #[error(\"x\")] struct E(A);", kBacktraceOnItem,
     "#[backtrace]"},
    {"#[error(transparent)] struct E(#[source] A, B);", kOneField, "#[error(transparent)]"},
    {"#[error(transparent)] struct E(#[source] #[from] A);", kTransparentStructSource, "#[source]"},
    {"#[error(transparent)] struct E(#[error( transparent )] A);", kTransparentOnField,
     "#[error( transparent )]"},
    // Within one field: from, source, backtrace, then transparent.
    {"struct E { #[from] #[source] a: A, #[source] #[from ] b: B }", kDupFrom, "#[from ]"},
    {"struct E { #[source] #[backtrace] a: A, #[backtrace] #[source ] b: B }", kDupSource,
     "#[source ]"},
    {"struct E { #[backtrace] a: A, #[error(transparent)] #[backtrace ] b: B }", kDupBacktrace,
     "#[backtrace ]"},
    // In-loop rules before the after-the-last-field ones, those in their order.
    {"struct E { #[from] a: A, #[source] b: B, #[source ] c: C }", kDupSource, "#[source ]"},
    {"struct E<'a> { #[from] x: &'a str, y: u8 }", kFromFields, "#[from]"},
    // List-wide rules before the field rule.
    {"struct E { #[error(\"x\")] a: A, #[source] b: B, #[source ] c: C }", kDupSource,
     "#[source ]"},
    {"struct E<'a> { #[error(\"x\")] #[source] a: &'a str }", kLifetime, "&'a str"},
    // Enums: the enum's own attributes, then each variant in order, then
    // the conversions.
    {"#[source] enum E { #[error(\"a\")] A, B }", kSourceOnItem, "#[source]"},
    {"enum E { #[error(\"a\")] A, #[source] B }", kSourceOnItem, "#[source]"},
    {"enum E { #[error(\"a\")] A, B, #[source] C }", kMissingDisplay, "B"},
    {"enum E { #[error(\"a\")] A(#[from] X), B, #[error(\"c\")] C(#[from] X) }", kMissingDisplay,
     "B"},
    {"enum E { A(#[from] X), B(#[from] X), C(#[source] Y, #[source ] Z) }", kDupSource,
     "#[source ]"},
};

class ValidateFailTest : public testing::TestWithParam<FailCase> {};

// The two ASSERTs come first because they guard the accesses below: the first the optional, the
// second the error, which is there to read only when validation failed.
TEST_P(ValidateFailTest, ReportsRuleOverItsTokens) {
  const FailCase& c = GetParam();
  Outcome out = run(c.source);
  ASSERT_TRUE(out.status.has_value());
  ASSERT_FALSE(out.status->ok()) << "passed: " << c.source;
  // A reference into `out`, valid while `out` lives.
  const syntax::Diagnostic& d = out.status->error();
  // An EXPECT, so that a wrong message still lets the covered text be checked and shown.
  EXPECT_EQ(d.message, c.message) << c.source;
  // Cuts the text between the diagnostic's two spans out of the source, so it must be given the
  // very string that was parsed. For `struct E { #[from] a: A, #[from ] b: B }` the second
  // attribute begins at offset 25 and ends at 33, giving the eight characters `#[from ]`; pointing
  // at the first would give `#[from]` and fail. A span missing from the table yields
  // `<call-site>`, which matches no row.
  EXPECT_EQ(testing_support::covered(c.source, out.parsed->spans, d), c.covered) << c.source;
}

// The first row, `#[from] struct E { a: A }`, is named `0_from_struct_E_a_A`. Longer texts are
// cut, and the leading index keeps them distinct.
INSTANTIATE_TEST_SUITE_P(Rules, ValidateFailTest, testing::ValuesIn(kFailCases),
                         testing_support::NamedBy<&FailCase::source>{});

// Many rows are near misses of the failing ones. `io::Error` and `std::io::Error` may both have
// `#[from]` because types are compared as written, without resolving paths; `#[source] X` in two
// variants passes because no conversion is derived; and a transparent variant counts as having its
// display. A row has to satisfy the whole set of rules, not just the one it illustrates.
const char* const kPassCases[] = {
    "struct E;",
    "struct E { a: A, b: B }",
    "#[error(\"x\")] struct E { #[source] a: A, b: B }",
    "#[error(transparent)] struct E(#[from] A);",
    "#[error(transparent)] struct E { inner: A }",
    // `From` may also fill a backtrace: by attribute or by type.
    "struct E { #[from] source: Inner, backtrace: Backtrace }",
    "struct E { #[from] source: Inner, #[backtrace] trace: Option<Backtrace> }",
    "struct E { #[from] #[backtrace] source: Inner }",
    "struct E(#[from] #[source] Inner, std::backtrace::Backtrace);",
    "struct E { #[from] source: Inner }",
    // A field named `source` is the source, but the lifetime rule needs an attribute.
    "struct E<'a> { source: &'a str }",
    // Places the lifetime walk does not look.
    "struct E<'a> { #[source] x: &'static Inner<'a> }",
    "struct E<'a> { #[source] x: Box<dyn Error + 'a> }",
    "struct E<'a> { #[source] x: (Inner<'a>,) }",
    "struct E<'a> { #[source] x: <T as Tr<'a>>::Out }",
    "struct E<'a> { #[source] x: a<'a>::B }",
    "struct E<'a> { #[source] x: Thing<Item = &'a str> }",
    "struct E<'a> { #[source] x: Box<dyn Fn(&'a str)> }",
    "struct E<'a> { #[source] x: [&'a str; 1] }",
    "struct E { #[source] x: Thing<'static> }",
    "struct E { #[source] x: &'static str }",
    // Enums.
    "enum E {}",
    "enum E { A, B }",
    "#[error(\"x\")] enum E { A, B(u8) }",
    "#[error(transparent)] enum E { A(X), B(Y) }",
    "enum E { #[error(\"a\")] A, #[error(transparent)] B(X) }",
    "enum E { #[error(\"a\")] A(#[from] io::Error), #[error(\"b\")] B(#[from] std::io::Error) }",
    "enum E { A(#[from] X), B(#[from] Option<X>) }",
    "enum E { A(#[source] X), B(#[source] X) }",
};

// The parameter is the source text itself, since passing has nothing further to compare.
class ValidatePassTest : public testing::TestWithParam<const char*> {};

TEST_P(ValidatePassTest, Passes) {
  Outcome out = run(GetParam());
  // Without this, an input that failed to parse would go on to dereference an empty optional.
  ASSERT_TRUE(out.status.has_value());
  // The streamed part is evaluated only when the expectation fails, so `error()` is not read from
  // an ok status.
  EXPECT_TRUE(out.status->ok()) << GetParam() << "\n  -> " << out.status->error().message;
}

// With no field given, `NamedBy` uses the parameter as the text: the first case is `0_struct_E`.
INSTANTIATE_TEST_SUITE_P(Rules, ValidatePassTest, testing::ValuesIn(kPassCases),
                         testing_support::NamedBy<>{});

// ---------------------------------------------------------------------------
// The lifetime walk on its own.

struct LifetimeCase {
  // A type alone, without an item around it.
  const char* type;
  // The answer expected from the walk; true means the type would be refused as a source.
  bool non_static;
};

// The walk checks a reference's own lifetime and goes down through the generic arguments of a
// path. `Map<u8, Vec<Wrapper<'x>>>` is true: `u8` has nothing, then `Vec` leads to `Wrapper` and
// to `'x`. It goes on past `'static`, so `Wrapper<'static, 'b>` is true, and `'_` counts as
// non-static. It does not enter what a reference points to (`&mut Inner<'a>`), tuples, slices,
// parentheses, trait bounds, `Item = ...` bindings or arguments on an earlier path segment
// (`Wrapper<'a>::Inner`). The `'a'` in `Thing<3, { 'a' }>` is a character literal.
const LifetimeCase kLifetimeCases[] = {
    {"&'a str", true},
    {"&'_ str", true},
    {"&'static str", false},
    {"&str", false},
    {"&mut Inner<'a>", false},
    {"Wrapper<'a>", true},
    {"Wrapper<'static>", false},
    {"Wrapper<'static, 'b>", true},
    {"Box<Thing<'_>>", true},
    {"Box<&'a str>", true},
    {"Vec<(Inner<'a>,)>", false},
    {"Map<u8, Vec<Wrapper<'x>>>", true},
    {"Thing<3, { 'a' }>", false},
    {"Thing<Item = &'a str>", false},
    {"Thing<Item: 'a>", false},
    {"Wrapper<'a>::Inner", false},
    {"<Wrapper<'a> as Tr>::Out", false},
    {"Fn(&'a str)", false},
    {"(Inner<'a>,)", false},
    {"[&'a str]", false},
    {"[&'a str; 2]", false},
    {"*const Inner<'a>", false},
    {"(Wrapper<'a>)", false},
    {"dyn Error + 'a", false},
    {"impl Error + 'a", false},
    {"fn(&'a str)", false},
    {"m!('a)", false},
    {"!", false},
    {"_", false},
};

class LifetimeTest : public testing::TestWithParam<LifetimeCase> {};

// Calls the walk directly, so types can be tried that in a whole input might be stopped by another
// rule first.
TEST_P(LifetimeTest, Walk) {
  const LifetimeCase& c = GetParam();
  // A lexing failure is recorded inside `tokens`, which then returns an empty stream, so the test
  // has failed whatever the parser makes of it.
  auto parsed = syntax::parse_type(testing_support::tokens(c.type));
  // Must stop the test on failure, because the next line reads the parsed type.
  ASSERT_TRUE(parsed.ok()) << c.type << ": " << parsed.error().message;
  EXPECT_EQ(mishapkit::contains_non_static_lifetime(parsed->type), c.non_static) << c.type;
}

// `Wrapper<'a>` and `(Wrapper<'a>)` both reduce to `Wrapper_a`; the index separates them as
// `5_Wrapper_a` and `22_Wrapper_a`. The rows of punctuation alone are spelled out: `!` becomes
// `27_bang` and `_` becomes `28_x5F`.
INSTANTIATE_TEST_SUITE_P(Types, LifetimeTest, testing::ValuesIn(kLifetimeCases),
                         testing_support::NamedBy<&LifetimeCase::type>{});

// ---------------------------------------------------------------------------

Field named(const char* name, syntax::Span span) {
  // Fills in the member alone; the rest of the field keeps its initial state, as the comparison
  // under test is about members.
  Field f;
  f.member.kind = Member::Kind::Named;
  f.member.ident.kind = syntax::TokenKind::Ident;
  f.member.ident.text = name;
  // A named member carries its span on the identifier, an unnamed one on the member itself.
  f.member.ident.span = span;
  return f;
}

// The tuple-field counterpart of `named`: identified by its index, with no identifier set.
Field unnamed(std::uint32_t index, syntax::Span span) {
  Field f;
  f.member.kind = Member::Kind::Unnamed;
  f.member.index = index;
  f.member.span = span;
  return f;
}

// Equal members get different spans and different members get the same span, so a comparison that
// looked at spans would fail in one direction or the other.
TEST(SameMember, ComparesNamesOrIndicesNotSpans) {
  EXPECT_TRUE(mishapkit::same_member(named("a", syntax::Span{1}), named("a", syntax::Span{2})));
  EXPECT_FALSE(mishapkit::same_member(named("a", syntax::Span{1}), named("b", syntax::Span{1})));
  // The same pairing for tuple fields: index 1 at two places is one member, while 0 and 1 at one
  // place are two.
  EXPECT_TRUE(mishapkit::same_member(unnamed(1, syntax::Span{1}), unnamed(1, syntax::Span{2})));
  EXPECT_FALSE(mishapkit::same_member(unnamed(0, syntax::Span{1}), unnamed(1, syntax::Span{1})));
}

TEST(SameMember, MixedPairIsInternalError) {
  // The fields of one list are all named or all unnamed; a mixed pair means
  // the model itself is broken.
  EXPECT_THROW(mishapkit::same_member(named("a", {}), unnamed(0, {})), base::InternalError);
  // The reverse order as well, so that the check cannot depend on the kind of the first argument
  // alone.
  EXPECT_THROW(mishapkit::same_member(unnamed(0, {}), named("a", {})), base::InternalError);
}

}  // namespace valid_test
