// The small pieces both generators build from: field patterns, the display
// adapter import, `From` initialisers and the option-type tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/expand.h"
#include "syntax/parse.h"
#include "test_support/parse_type.h"
#include "tests/expand_support.h"
#include "tests/support.h"

namespace expand_helpers_test {

using expand_testing::build;
using expand_testing::found;
using mishapkit::Bindings;
using mishapkit::Field;
using syntax::Span;
using testing_support::canon;

// The reference points into the model, so the model must outlive it. `input` is dereferenced
// without a check, which is why the tests assert it first, and `struct_item` is read whatever was
// parsed, so the source must be a struct.
const base::Vec<Field>& struct_fields(const expand_testing::Model& m) {
  return m.input->struct_item.fields;
}

// ---------------------------------------------------------------------------
// fields_pat

struct PatCase {
  const char* source;
  const char* pattern;
};

// Parameterised cases are registered under the instantiation prefix, as `Forms/FieldsPat`, so the
// plain tests below can use the suite name `FieldsPat` without a fixture clash.
class FieldsPat : public testing::TestWithParam<PatCase> {};

TEST_P(FieldsPat, BindsEveryFieldUnderItsLocalName) {
  const auto m = build(GetParam().source);
  ASSERT_TRUE(m.input);
  // Both modes must print the same text. They differ only in the spans of the bindings, which
  // printing does not show and the next test compares.
  for (const auto bindings : {Bindings::ForMessage, Bindings::AsWritten}) {
    EXPECT_EQ(syntax::to_string(mishapkit::fields_pat(struct_fields(m), bindings)),
              canon(GetParam().pattern));
  }
}

// Unit, empty-brace and empty-parenthesis structs share the pattern `{}`, since Rust accepts
// braces for a struct of any form. Positional fields get an underscore and their index, and a raw
// identifier keeps its `r#`.
INSTANTIATE_TEST_SUITE_P(
    Forms, FieldsPat,
    testing::Values(PatCase{"struct E;", "{}"}, PatCase{"struct E {}", "{}"},
                    PatCase{"struct E();", "{}"}, PatCase{"struct E(A, B);", "(_0, _1)"},
                    PatCase{"struct E { inner: A }", "{ inner }"},
                    PatCase{"struct E { code: u32, r#type: String }", "{ code, r#type }"}),
    testing_support::NamedBy<&PatCase::source>{});

// Bindings for a message are located at their members (with call-site
// hygiene, as the message's references to them); as written, they are the
// members' own spans.
TEST(FieldsPat, BindingsPointAtTheMembers) {
  const auto tuple = build("#[error(\"{0}\")]\nstruct E(A, B);");
  ASSERT_TRUE(tuple.input);
  const auto named = build("struct E {\n  code: u32,\n  detail: String }");
  ASSERT_TRUE(named.input);
  const Field& code = struct_fields(named)[0];
  for (const auto bindings : {Bindings::ForMessage, Bindings::AsWritten}) {
    SCOPED_TRACE(bindings == Bindings::ForMessage ? "for a message" : "as written");
    // Gives the span expected for a member in the current mode: relocated for a message, untouched
    // as written.
    const auto located = [&](Span s) {
      return bindings == Bindings::ForMessage ? Span::located_at(s) : s;
    };
    const auto pat = mishapkit::fields_pat(struct_fields(tuple), bindings);
    ASSERT_FALSE(pat.empty());
    // Positional bindings carry the span of the member, here the message literal.
    const Span literal = struct_fields(tuple)[0].member.span;
    EXPECT_EQ(testing_support::at(tuple.parsed->spans, literal), "1:9");
    EXPECT_EQ(found(pat, "_0").span, located(literal));
    EXPECT_EQ(found(pat, "_1").span, located(literal));
    // The opening parenthesis belongs to no member, so it stays at the call site in both modes.
    EXPECT_TRUE(pat.tokens.front().span.is_call_site());

    const auto named_pat = mishapkit::fields_pat(struct_fields(named), bindings);
    // Relocating a span changes its hygiene but not its place, so these positions hold in both
    // modes; the equality check after them is what tells the modes apart.
    EXPECT_EQ(testing_support::at(named.parsed->spans, found(named_pat, "code").span), "2:3");
    EXPECT_EQ(testing_support::at(named.parsed->spans, found(named_pat, "detail").span), "3:3");
    EXPECT_EQ(found(named_pat, "code").span, located(code.member.ident.span));
  }
}

TEST(FieldsPat, ANamedMemberAmongUnnamedOnesIsAnInternalError) {
  const auto tuple = build("struct E(A, B);");
  const auto named = build("struct E { b: B }");
  ASSERT_TRUE(tuple.input && named.input);
  // Field 0 is positional and field 1 is named, a mix that neither a tuple pattern nor a brace
  // pattern can express. It is put together by hand from two structs because one Rust struct
  // cannot declare it.
  base::Vec<Field> mixed{struct_fields(tuple)[0], struct_fields(named)[0]};
  EXPECT_THROW(mishapkit::fields_pat(mixed, Bindings::ForMessage), base::InternalError);
}

// ---------------------------------------------------------------------------
// use_as_display

TEST(UseAsDisplay, ImportsTheAdapterOnlyWhenAMessageUsesIt) {
  EXPECT_TRUE(mishapkit::use_as_display(false).empty());
  const auto out = mishapkit::use_as_display(true);
  // `as _` brings the trait's methods into scope without adding a name that could collide with the
  // user's own.
  EXPECT_EQ(syntax::to_string(out), canon("use mishapkit::__private::AsDisplay as _;"));
  for (const auto& t : out) EXPECT_TRUE(t.span.is_call_site());
}

// ---------------------------------------------------------------------------
// from_initializer

struct InitializerCase {
  const char* source;
  int from;       // field positions
  int backtrace;  // -1: none given
  const char* initializer;
};

class FromInitializer : public testing::TestWithParam<InitializerCase> {};

TEST_P(FromInitializer, InitialisesTheFromAndBacktraceFields) {
  const InitializerCase& c = GetParam();
  const auto m = build(c.source);
  ASSERT_TRUE(m.input);
  const auto& fields = struct_fields(m);
  // A position of -1 becomes a null pointer, which stands for a struct without a backtrace field;
  // otherwise the pointer refers to a field inside the model.
  const Field* backtrace = c.backtrace < 0 ? nullptr : &fields[c.backtrace];
  EXPECT_EQ(syntax::to_string(mishapkit::from_initializer(fields[c.from], backtrace)),
            canon(c.initializer));
}

// The from field is written first even when declared second, as in the last case with positions 1
// and 0. An optional from field wraps `source` in `Some`. A plain backtrace goes through
// `From::from`, an optional one through `Some`. Tuple fields are named by index, which Rust allows
// inside braces.
INSTANTIATE_TEST_SUITE_P(
    Forms, FromInitializer,
    testing::Values(
        InitializerCase{"struct E { #[from] cause: io::Error }", 0, -1, "{ cause: source, }"},
        InitializerCase{"struct E(#[from] io::Error);", 0, -1, "{ 0: source, }"},
        InitializerCase{"struct E { #[from] cause: Option<io::Error> }", 0, -1,
                        "{ cause: ::core::option::Option::Some(source), }"},
        InitializerCase{"struct E { #[from] cause: io::Error, trace: Backtrace }", 0, 1,
                        "{ cause: source, trace: "
                        "::core::convert::From::from(std::backtrace::Backtrace::capture()), }"},
        InitializerCase{
            "struct E { #[from] cause: Option<io::Error>, #[backtrace] trace: Option<Backtrace> }",
            0, 1,
            "{ cause: ::core::option::Option::Some(source), trace: "
            "::core::option::Option::Some(std::backtrace::Backtrace::capture()), }"},
        InitializerCase{"struct E(Backtrace, #[from] io::Error);", 1, 0,
                        "{ 1: source, 0: "
                        "::core::convert::From::from(std::backtrace::Backtrace::capture()), }"}),
    testing_support::NamedBy<&InitializerCase::source>{});

TEST(FromInitializer, NamesTheFromFieldWithItsOwnSpan) {
  const auto m = build("struct E {\n  #[from] cause: io::Error }");
  ASSERT_TRUE(m.input);
  const auto out = mishapkit::from_initializer(struct_fields(m)[0], nullptr);
  // The attribute starts at column 3 and takes seven characters, so after one space the field name
  // is at column 11. `source` is a generated name and has no place in the input.
  EXPECT_EQ(testing_support::at(m.parsed->spans, found(out, "cause").span), "2:11");
  EXPECT_EQ(testing_support::at(m.parsed->spans, found(out, "source").span), "call-site");
}

// ---------------------------------------------------------------------------
// type_parameter_of_option, type_is_option, unoptional_type

struct TypeFixture {
  syntax::SpanTable spans;
  syntax::ParsedType parsed;
};

// Returns null after recording a failure, so callers must assert the pointer before using it. The
// fixture keeps the span table together with the parsed type, and has to stay alive while
// references into either are in use.
std::unique_ptr<TypeFixture> parse_type(std::string_view text) {
  auto f = std::make_unique<TypeFixture>();
  auto tokens = syntax::lex(text, &f->spans);
  if (!tokens) {
    ADD_FAILURE() << "lex failed: " << text;
    return nullptr;
  }
  auto parsed = syntax::parse_type(std::move(*tokens));
  if (!parsed) {
    ADD_FAILURE() << "parse failed: " << parsed.error().message << ": " << text;
    return nullptr;
  }
  f->parsed = std::move(*parsed);
  return f;
}

struct OptionCase {
  const char* type;
  const char* unoptional;  // nullptr: not an option type
};

class OptionType : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionType, RecognisesTheWrittenFormOnly) {
  const OptionCase& c = GetParam();
  const auto f = parse_type(c.type);
  ASSERT_NE(f, nullptr);
  const syntax::Type& type = f->parsed.type;
  const syntax::Type* inner = mishapkit::type_parameter_of_option(type);
  // A null `unoptional` doubles as the expected answer, so one table row checks that the three
  // helpers agree about a type.
  EXPECT_EQ(mishapkit::type_is_option(type), c.unoptional != nullptr);
  if (c.unoptional != nullptr) {
    ASSERT_NE(inner, nullptr);
    // A reference into the type, not a copy.
    EXPECT_GE(inner->tokens.data(), type.tokens.data());
    // Together with the lower bound this keeps the argument within the tokens of the outer type;
    // for `Option<T>` it ends before the closing `>`.
    EXPECT_LE(inner->tokens.data() + inner->tokens.size(), type.tokens.data() + type.tokens.size());
    EXPECT_EQ(syntax::to_string(mishapkit::unoptional_type(type)), canon(c.unoptional));
  } else {
    EXPECT_EQ(inner, nullptr);
    // A type that is not an option comes back whole, so callers can pass any type without testing
    // it first.
    EXPECT_EQ(syntax::to_string(mishapkit::unoptional_type(type)), canon(c.type));
  }
}

// The last path segment decides, so `other::Option<T>` counts and `Option<T>::Inner` does not. It
// needs exactly one argument, and that must be a type: a lifetime, a constant or an `Item = T`
// binding gives null. References, parentheses and slices around an option are not looked through,
// and only one layer is removed, so `Option<Option<E>>` gives `Option<E>`.
INSTANTIATE_TEST_SUITE_P(
    Types, OptionType,
    testing::Values(OptionCase{"Option<T>", "T"}, OptionCase{"std::option::Option<T>", "T"},
                    OptionCase{"::core::option::Option<Vec<u8>>", "Vec<u8>"},
                    OptionCase{"other::Option<T>", "T"}, OptionCase{"Option::<T>", "T"},
                    OptionCase{"<Self as Tr>::Option<T>", "T"},
                    OptionCase{"Option<Option<E>>", "Option<E>"},
                    OptionCase{"Option<&'a E>", "&'a E"}, OptionCase{"Option", nullptr},
                    OptionCase{"Option<>", nullptr}, OptionCase{"Option<T, U>", nullptr},
                    OptionCase{"Option<'a>", nullptr}, OptionCase{"Option<3>", nullptr},
                    OptionCase{"Option<Item = T>", nullptr}, OptionCase{"Option(T)", nullptr},
                    OptionCase{"Option<T>::Inner", nullptr}, OptionCase{"&Option<T>", nullptr},
                    OptionCase{"(Option<T>)", nullptr}, OptionCase{"[Option<T>]", nullptr},
                    OptionCase{"MaybeNone<T>", nullptr}, OptionCase{"Box<T>", nullptr}),
    testing_support::NamedBy<&OptionCase::type>{});

TEST(UnoptionalType, KeepsTheSpansOfTheUsersSource) {
  const auto f = parse_type("Option< io::Error >");
  ASSERT_NE(f, nullptr);
  const auto out = mishapkit::unoptional_type(f->parsed.type);
  // `Option<` fills columns 1 to 7 and a space column 8, so `io` starts at 9 and, after `::`,
  // `Error` at 13.
  EXPECT_EQ(testing_support::at(f->spans, found(out, "io").span), "1:9");
  EXPECT_EQ(testing_support::at(f->spans, found(out, "Error").span), "1:13");
}

TEST(TypeParameterOfOption, APathWithoutSegmentsIsAnInternalError) {
  // Built by hand as a path with no segments, so there is no last segment to inspect. It must
  // throw, because a null result would read as an ordinary type that is not an option.
  syntax::Type broken;
  broken.kind = syntax::Type::Kind::Path;
  EXPECT_THROW(mishapkit::type_parameter_of_option(broken), base::InternalError);
}

}  // namespace expand_helpers_test
